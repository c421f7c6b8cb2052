// Keeps a window within the screen it opens on.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The window's frame position and client size: the wanted ones, shrunk and moved so that
// the frame lies within the available area, but never below the minimum size (a window
// larger than the area keeps its top left corner, with the title bar, on the screen).
struct ScreenPlace {
  QPoint framePos;
  QSize size;
};
ScreenPlace FitWithin(QPoint wantedFramePos, QSize wantedSize, QSize minimumSize,
                      const QMargins& frame, const QRect& available);

// Applies FitWithin to a top-level window on the screen under its top left corner (one
// that was never moved: over the window that opened it, on that one's screen), with
// the frame margins known so far (before the window system has framed it, those of the
// window that opened it).
void FitToScreen(QWidget* window);
