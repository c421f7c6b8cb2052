#include "platform/window_title.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>
#include <algorithm>

int TitleBarWidth(const QString& title) {
  // Title bars commonly use a bold font a little larger than the application's.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.15);
  const QFontMetrics metrics(font);
  // Icon, close, minimise and maximise buttons, and the gaps at both ends.
  const int buttons = 4 * (metrics.height() + 12) + 24;
  return metrics.horizontalAdvance(title) + buttons;
}

void KeepTitleWhole(QWidget* window) {
  window->setMinimumWidth(std::max(window->minimumWidth(), TitleBarWidth(window->windowTitle())));
}
