#include "platform/open_document.h"

#include <QCoreApplication>
#include <QProcess>

namespace {
std::function<bool(const QString&)>& Opener() {
  static std::function<bool(const QString&)> opener;
  return opener;
}

QString& OpenerProgram() {
  static QString program;
  return program;
}
}  // namespace

void OpenDocument(const QString& path, std::function<void()> failed) {
  if (Opener()) {
    if (!Opener()(path) && failed) failed();
    return;
  }
  // xdg-open starts whenever it is installed and only its exit status tells whether a viewer
  // took the document, so it runs without blocking the window and is judged when it ends.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(OpenerProgram().isEmpty() ? QStringLiteral("xdg-open") : OpenerProgram());
  process->setArguments({path});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, failed](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     if (failed) failed();
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::finished, process,
                   [process, failed](int code, QProcess::ExitStatus status) {
                     if ((status != QProcess::NormalExit || code != 0) && failed) failed();
                     process->deleteLater();
                   });
  process->start();
}

void SetDocumentOpener(std::function<bool(const QString&)> opener) { Opener() = std::move(opener); }

void SetDocumentOpenerProgram(const QString& program) { OpenerProgram() = program; }
