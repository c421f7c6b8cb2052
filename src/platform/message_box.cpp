/*
 * Shows messages and yes/no questions, or passes them to test hooks. Handler and Answerer are
 * function-local statics holding the installed hooks. ShowMessage uses Handler when one is set,
 * else a real QMessageBox. MessageBoxRecorder installs a handler that records each text for its
 * lifetime and clears it in its destructor. QuestionAnswerer does the same for AskYesNo with a
 * fixed answer.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "platform/window_title.h"

namespace {

std::function<void(const QString&)>& Handler() {
  static std::function<void(const QString&)> handler;
  return handler;
}

std::function<bool(const QString&)>& Answerer() {
  static std::function<bool(const QString&)> answerer;
  return answerer;
}

void ShowRealBox(const QString& text) {
  QWidget* owner = QApplication::activeWindow();
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok, owner);
  // A message box sizes itself to its text; a short text would cut the title.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    // A new bottom row spanning all columns, as wide as the title bar needs, keeps the box at
    // least that wide.
    grid->addItem(new QSpacerItem(TitleBarWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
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

// False while a handler is installed, since then no window would appear.
bool MessageBoxShowsWindow() { return !Handler(); }

MessageBoxRecorder::MessageBoxRecorder() {
  SetMessageBoxHandler([this](const QString& text) {
    texts_.append(text);
    // whileShown_ runs after the text is recorded, at the point where a real box would be on
    // screen.
    if (whileShown_) whileShown_();
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHandler({}); }

bool AskYesNo(const QString& text) {
  if (Answerer()) return Answerer()(text);
  // With a message handler but no answerer, the question shows no window and answers No.
  if (Handler()) return false;
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                  QMessageBox::NoButton, QApplication::activeWindow());
  QAbstractButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
  box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
  box.setDefaultButton(static_cast<QPushButton*>(yes));
  box.exec();
  // Closing the box without pressing "Да" also counts as No.
  return box.clickedButton() == yes;
}

QuestionAnswerer::QuestionAnswerer(bool answer) {
  Answerer() = [this, answer](const QString& text) {
    texts_.append(text);
    return answer;
  };
}

QuestionAnswerer::~QuestionAnswerer() { Answerer() = {}; }
