// The UART2 receive thread: reads packets from the monitor port during one check and
// decodes them. It owns its data: what it needs is given to it by value when it is made, the
// per-read text reaches the GUI thread as a queued signal, and what it produced is taken
// from it once it has finished. It touches no widget and no program-wide record.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>

#include "monitor/meter_decode.h"
#include "portlib/link_params.h"

// What one check's thread is given.
struct MonitorJob {
  intptr_t handle = -1;     // the monitor port, open with these time-outs
  PortTimeouts timeouts;    // bound each read
  uint8_t meterMode = 0;    // 0: display-board packets, else meter packets
  uint8_t address = 0;      // the monitor link's address, which a meter packet must carry
  uint8_t valueChoice = 0;  // which meter value becomes the check's value (item of RG_numCI_MI)
  MeterKind kind;           // from the device image
  MonitorRecords records;   // the window's records as the check begins
};

enum class MonitorEnd {
  kPortFailed,  // the port failed or vanished: no report
  kRequested,   // stopped at the end of the check: the report follows
};

// What the thread produced: the records carried on from the job's, and why it ended.
struct MonitorOutcome {
  MonitorRecords records;
  MonitorEnd end = MonitorEnd::kPortFailed;
};

class TCommThread1 : public QThread {
  Q_OBJECT

 public:
  explicit TCommThread1(const MonitorJob& job, QObject* parent = nullptr);

  // What the loop produced; call it after wait().
  MonitorOutcome outcome() const {
    (void)published_.load(std::memory_order_acquire);
    return outcome_;
  }

 signals:
  // "recv: N bytes..." after each read.
  void received(const QString& text);

 protected:
  void run() override {
    Execute();
    publish();
  }

 private:
  void Execute();
  // Qt hands the end of a thread over with its own locks; this states the order in our code
  // as well, where ThreadSanitizer sees it.
  void publish() { published_.store(true, std::memory_order_release); }

  const MonitorJob job_;
  MonitorOutcome outcome_;  // written by the thread only
  std::atomic<bool> published_{false};
};

// The one receive thread of a check; null outside a check. The GUI thread's own.
extern TCommThread1* CommThread1;
