/*
 * An event filter installed once on the application records every Q (or Й) press. While a
 * SearchHold names a held window, the filter also swallows user input everywhere except the
 * visible wait box, and keeps that window's activation events from its own handlers. SearchHold
 * sets the held window in the filter and blocks the signals of the polling, system and wait-box
 * timers. It restores each timer's earlier blocking state when it ends. QPressedSinceLastCheck
 * reads and clears the press flag, so each press is reported once.
 */
#include "frame/search_hold.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "frame/app_state.h"
#include "frame/frame.h"
#include "frame/tfmsg.h"

namespace {

bool IsQKey(const QKeyEvent* e) {
  // The same key gives "Й" under a Russian layout.
  constexpr int kCyrillicShortI = 0x0419;
  return e->key() == Qt::Key_Q || e->key() == kCyrillicShortI;
}

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// The wait box's "отмена" takes clicks and keys while a search runs: it stops the search as Q
// does.
bool ReachesWaitBox(QObject* receiver, QEvent::Type type) {
  // A Close is never let through, not even to the wait box, so the box cannot be closed that way
  // while a search runs.
  if (!Fmsg || type == QEvent::Close || !receiver->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(receiver);
  return Fmsg->isVisible() && widget->window() == Fmsg;
}

class InputFilter : public QObject {
 public:
  bool qPressed = false;
  QWidget* holding = nullptr;  // the held main window during a search
  // The last activation change of the held window that the filter kept from it.
  QEvent::Type keptActivation = QEvent::None;

 protected:
  bool eventFilter(QObject* receiver, QEvent* e) override {
    const QEvent::Type type = e->type();
    // The press is recorded before the hold is checked, so it counts even when the event is then
    // swallowed.
    if (type == QEvent::KeyPress && IsQKey(static_cast<QKeyEvent*>(e))) qPressed = true;
    if (!holding) return false;
    if (IsUserInput(type)) return !ReachesWaitBox(receiver, type);
    if ((type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) &&
        receiver == holding) {
      keptActivation = type;
      // The children still get the event and show their active state. The window's own handlers do
      // not run, because returning true drops the event for the window.
      PassActivationToChildren(e);
      return true;
    }
    return false;
  }

 private:
  // What the window's base class does with the event, without the window's handlers.
  void PassActivationToChildren(QEvent* e) {
    if (holding->isVisible()) holding->update();
    for (QObject* child : holding->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (w && w->isVisible() && !w->isWindow()) QCoreApplication::sendEvent(w, e);
    }
  }
};

InputFilter* Filter() {
  static InputFilter* filter = nullptr;
  if (!filter) {
    filter = new InputFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    // The filter is a child of qApp and dies with it. Resetting the pointer makes a later call
    // build a new filter instead of using a deleted one.
    QObject::connect(qApp, &QObject::destroyed, [] { filter = nullptr; });
  }
  return filter;
}

}  // namespace

void WatchQKey() { Filter(); }

bool QPressedSinceLastCheck() {
  InputFilter* f = Filter();
  const bool pressed = f->qPressed;
  f->qPressed = false;
  return pressed;
}

void AskSearchStop() { Filter()->qPressed = true; }

bool SearchRunning() { return Filter()->holding != nullptr; }

SearchHold::SearchHold(Frame& window) : window_(window) {
  InputFilter* f = Filter();
  f->holding = window.frameWidget();
  f->keptActivation = QEvent::None;
  QList<QTimer*> timers = {window.Timer_opros, window.Timer_system};
  if (Fmsg) timers.append(Fmsg->Timer1);
  for (QTimer* t : timers) {
    held_.append(t);
    // blockSignals returns the earlier state, which is kept in the same order as held_. The
    // destructor restores each timer's own state, and the QPointer skips a timer deleted
    // meanwhile.
    wasBlocked_.append(t->blockSignals(true));
  }
}

SearchHold::~SearchHold() {
  for (int i = 0; i < held_.size(); ++i) {
    if (held_[i]) held_[i]->blockSignals(wasBlocked_[i]);
  }
  InputFilter* f = Filter();
  f->holding = nullptr;
  if (f->keptActivation == QEvent::WindowActivate) {
    QWidget* widget = window_.frameWidget();
    QPointer<QWidget> w(widget);
    Frame* frame = &window_;
    // Queued, so FormActivate runs after the hold has ended, and only if the window still exists
    // and is still active.
    QMetaObject::invokeMethod(
        widget,
        [w, frame] {
          if (w && w->isActiveWindow()) frame->FormActivate();
        },
        Qt::QueuedConnection);
  }
}

void SearchHold::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
