// What holds the window while a search runs: an application-wide filter that swallows
// the user's input except the Q key and the wait box, the program's timers held, the main window's
// activation handlers kept from running; and the Q key's pressed-since-the-last-check state.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QTimer;
class Frame;

// Installs the filter on the application once; it records Q presses for the life of the
// program and acts on other input only while a search holds the window.
void WatchQKey();
// True when Q was pressed since the previous call (the first call clears an old press).
bool QPressedSinceLastCheck();
// Asks the running search to stop at its next check, as a Q press does.
void AskSearchStop();
// True while a search holds the window.
bool SearchRunning();

// Holds the window while it lives. The main window's activation changes that arrive
// meanwhile do not run its handlers; if the window ends up activated, FormActivate runs
// once from the event loop after the hold ends.
class SearchHold {
 public:
  explicit SearchHold(Frame& window);
  ~SearchHold();
  SearchHold(const SearchHold&) = delete;
  SearchHold& operator=(const SearchHold&) = delete;

  // Lets the window repaint and a Q press be seen; other input is swallowed.
  static void ProcessEvents();

 private:
  Frame& window_;
  QList<QPointer<QTimer>> held_;
  QList<bool> wasBlocked_;
};
