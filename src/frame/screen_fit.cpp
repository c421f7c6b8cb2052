#include "frame/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

ScreenPlace FitWithin(QPoint wantedFramePos, QSize wantedSize, QSize minimumSize,
                      const QMargins& frame, const QRect& available) {
  const QSize room = available.size().shrunkBy(frame);
  const QSize size = wantedSize.boundedTo(room).expandedTo(minimumSize);
  const QSize outer = size.grownBy(frame);
  // Right and bottom edges first, so that when nothing fits the top left stays visible.
  int x = std::min(wantedFramePos.x(), available.x() + available.width() - outer.width());
  int y = std::min(wantedFramePos.y(), available.y() + available.height() - outer.height());
  x = std::max(x, available.x());
  y = std::max(y, available.y());
  return {QPoint(x, y), size};
}

void FitToScreen(QWidget* window) {
  const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  QPoint wanted = window->pos();
  QScreen* screen = nullptr;
  // A window nobody placed opens over the window that opened it, on that one's screen.
  if (!window->testAttribute(Qt::WA_Moved) && owner && owner->isVisible()) {
    const QRect over = owner->frameGeometry();
    wanted = over.center() - QPoint(window->width() / 2, window->height() / 2);
    screen = owner->screen();
  }
  if (!screen) screen = QGuiApplication::screenAt(wanted);
  if (!screen) screen = window->screen();
  if (!screen) return;
  const auto marginsOf = [](const QWidget* w) {
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
  };
  QMargins margins = marginsOf(window);
  // Before the window system has framed it, a window's frame is that of the window that
  // opened it; without it the title bar would push the bottom off the screen.
  if (margins.isNull() && owner && owner->isVisible()) margins = marginsOf(owner);
  const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
  const ScreenPlace place =
      FitWithin(wanted, window->size(), minimum, margins, screen->availableGeometry());
  window->resize(place.size);
  window->move(place.framePos);
}
