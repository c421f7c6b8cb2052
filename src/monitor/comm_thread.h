// The UART2 receive thread: reads packets from the monitor port during one check and
// decodes them. It touches no widget: the per-read text and the final report reach the GUI
// thread as queued signals, which never block the thread.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>

class TCommThread1 : public QThread {
  Q_OBJECT

 public:
  using QThread::QThread;

  // Makes what the loop wrote (buffer, counters, value) visible to the caller; call it after
  // the report signal arrived or after wait(). The thread publishes before either.
  void takeResults() const { (void)published_.load(std::memory_order_acquire); }

 signals:
  // "recv: N bytes..." after each read.
  void received(const QString& text);
  // The loop ended on request: the GUI thread runs MonitorReport.
  void endedOnRequest();

 protected:
  void run() override {
    Execute();
    publish();
  }

 private:
  void Execute();
  // Qt hands queued calls and the end of a thread over with its own locks; this states the
  // order in our code as well, where ThreadSanitizer sees it.
  void publish() { published_.store(true, std::memory_order_release); }

  std::atomic<bool> published_{false};
};

// The one receive thread of a check; null outside a check.
extern TCommThread1* CommThread1;
