/*
 * Sends file-name questions to a function installed with SetFileDialogAnswer, or else to Qt's open
 * and save dialogs. The function is a function-local static, built on first use and shared by all
 * callers.
 */
#include "platform/file_dialog.h"

#include <QFileDialog>

namespace {

std::function<QString(FileDialogKind, const QString&, const QString&)>& Answer() {
  static std::function<QString(FileDialogKind, const QString&, const QString&)> answer;
  return answer;
}

}  // namespace

QString AskFileName(QWidget* parent, FileDialogKind kind, const QString& title,
                    const QString& suggested, const QString& filter) {
  // The installed answer never receives parent or filter.
  if (Answer()) return Answer()(kind, title, suggested);
  return kind == FileDialogKind::Open
             ? QFileDialog::getOpenFileName(parent, title, suggested, filter)
             : QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void SetFileDialogAnswer(
    std::function<QString(FileDialogKind kind, const QString& title, const QString& suggested)>
        answer) {
  Answer() = std::move(answer);
}
