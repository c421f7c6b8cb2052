// The UART2 receive thread: reads packets from the monitor port during one check and
// decodes them. It touches no widget: the per-read text and the final report reach the GUI
// thread as queued signals, which never block the thread.
#pragma once

#include <QString>
#include <QThread>

class TCommThread1 : public QThread {
  Q_OBJECT

 public:
  using QThread::QThread;

 signals:
  // "recv: N bytes..." after each read.
  void received(const QString& text);
  // The loop ended on request: the GUI thread runs MonitorReport.
  void endedOnRequest();

 protected:
  void run() override { Execute(); }

 private:
  void Execute();
};

// The one receive thread of a check; null outside a check.
extern TCommThread1* CommThread1;
