// Room for a window's title: the window manager cuts a title that is wider than the window.
#pragma once

#include <QString>

class QWidget;

// The width a window needs for its title bar to show title whole: the text in the title
// bar's font and the window manager's buttons beside it.
int TitleBarWidth(const QString& title);

// Keeps window at least as wide as its title bar needs (the title as it is now).
void KeepTitleWhole(QWidget* window);
