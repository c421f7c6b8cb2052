#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace {

std::function<void(const QString&)>& Handler() {
  static std::function<void(const QString&)> handler;
  return handler;
}

void ShowRealBox(const QString& text) {
  QWidget* owner = QApplication::activeWindow();
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace

void ShowMessage(const QString& text) {
  if (Handler()) {
    Handler()(text);
    return;
  }
  ShowRealBox(text);
}

void ShowMessage(const std::string& utf8Text) { ShowMessage(QString::fromStdString(utf8Text)); }

void ShowMessage(const char* utf8Text) { ShowMessage(QString::fromUtf8(utf8Text)); }

void SetMessageBoxHandler(std::function<void(const QString&)> handler) {
  Handler() = std::move(handler);
}

bool MessageBoxShowsWindow() { return !Handler(); }

MessageBoxRecorder::MessageBoxRecorder() {
  SetMessageBoxHandler([this](const QString& text) {
    texts_.append(text);
    if (whileShown_) whileShown_();
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHandler({}); }
