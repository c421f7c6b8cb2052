// r740tm-protocol-pdf JSON OUTPUT.pdf: what r740tm-cli verify runs, when it is built, to
// lay its protocol out as PDF without Qt of its own.
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

#include "accuracy/protocol_pdf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "вызов: r740tm-protocol-pdf ПРОТОКОЛ.json ВЫХОД.pdf\n"
                 "  раскладывает протокол проверки точности в PDF\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "r740tm-protocol-pdf: не читается %s\n", argv[1]);
    return 1;
  }
  QByteArray pdf;
  QString error;
  if (!ProtocolPdf(in.readAll(), &pdf, &error)) {
    std::fprintf(stderr, "r740tm-protocol-pdf: %s: %s\n", argv[1], qPrintable(error));
    return 1;
  }
  QSaveFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit()) {
    std::fprintf(stderr, "r740tm-protocol-pdf: не записывается %s\n", argv[2]);
    return 1;
  }
  return 0;
}
