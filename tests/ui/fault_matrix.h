// Every operation that talks to the device against every line fault the simulator can make:
// the operation ends within its time-outs, reports the failure as the window does for it,
// keeps the device image and the page's values, and sends no write the user did not ask for.
#pragma once

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "device/register_map.h"
#include "device/speed_table.h"
#include "frame/tfmsg.h"
#include "monitor/meter_decode.h"
#include "platform/sleep.h"
#include "shell/polling.h"
#include "shell/search.h"
#include "widgets/boxes.h"
#include "widgets/dropdownlist.h"
#include "widgets/edit.h"
#include "widgets/radiogroup.h"
#include "widgets/statusbar.h"
#include "widgets/updown.h"
#include "window_fixture.h"

namespace matrix {

inline QString U(const char* text) { return QString::fromUtf8(text); }

// One simulator fault on every request of the operation, with the status text the window
// shows for it. The port vanishing has no rule: the simulator stops while the tool waits for
// the reply to the operation's first request.
struct FaultCase {
  const char* name;
  const char* rule;  // nullptr: no fault; "": the port vanishes
  int status;
  const char* words;
  // Only some of the operation's requests fail, or a reply comes just past the time-out (a
  // loaded machine may still take it in time): the report may be missing; what counts is that
  // no failed or foreign reply reaches a value.
  bool partial = false;
};

const FaultCase kFaults[] = {
    {"no fault", nullptr, 0, ""},
    {"silent", "silent", 65535, " нет ответа "},
    {"bad CRC", "badcrc", 6, " неверная контрольная сумма "},
    {"other address", "otheraddr", 7, " неверный системный номер "},
    {"exception 1", "exception:1", 1, " \"недопустимая функция \" "},
    {"exception 2", "exception:2", 2, " \"недопустимый адрес \" "},
    {"exception 3", "exception:3", 3, " \"недопустимое значение\" "},
    {"exception 4", "exception:4", 4, " \"специфическая ошибка\" "},
    {"exception 5", "exception:5", 5, " занят, отвечу позже "},
    {"exception 11", "exception:11", 267, " шлюз: прибор не ответил шлюзу "},
    {"cut reply", "truncate", 10, " ошибка таймаута "},
    // Long after the operation has closed the port: lost, never a later request's answer.
    {"late reply", "late:2500", 65535, " нет ответа "},
    // The noise and the reply read as one frame that fails its CRC.
    {"noise before the reply", "noise", 6, " неверная контрольная сумма "},
    {"port vanishes", "", 0, ""},
};

inline bool IsVanish(const FaultCase& f) { return f.rule && !*f.rule; }
// Faults after which the device answers at once: a loaded machine must not turn the answer
// into silence, so the time-outs get a margin. Without an answer, or with one that must come
// just past the time-out, they stay as the line's speed gives them.
inline bool AnswersAtOnce(const FaultCase& f) {
  if (!f.rule || f.partial) return true;  // the other requests must be answered
  const QByteArray rule(f.rule);
  return !rule.isEmpty() && !rule.startsWith("silent") && !rule.startsWith("late");
}
constexpr uint32_t kLoadMarginMs = 100;
// Setting a cell up sees only prompt answers, so its margin costs nothing.
constexpr uint32_t kSetUpMarginMs = 1000;

inline bool IsException(const FaultCase& f) {
  return f.rule && QByteArray(f.rule).startsWith("exception");
}

// A vanished port fails an exchange as silence or as a failed read or write.
inline bool VanishWords(const QString& line) {
  return line.contains(U(" нет ответа ")) || line.contains(U(" ошибка при  чтении порта ")) ||
         line.contains(U(" ошибка при  записи в порт "));
}

// How an operation reports a failed exchange.
enum class Report {
  Lines,         // status lines in the information list, no box
  Box,           // the status line in a message box
  OwnLine,       // "w=" and the status
  None,          // nothing at all
  Startup,       // the status line, no confirmed link
  PollTick,      // the silent-device line, back to the on-request mode
  NumberSearch,  // no device: the box naming the speed
  SpeedSearch,   // no speed found: log lines only
  DeviceSearch,  // a summary with no device
  AnswerCheck,   // " нет ответа " and a box with the status number
  Uart2Check,    // the check does not use the main link
};

struct Op {
  const char* name;
  Report report;
  int lines = 1;  // status lines of a failed Lines operation
  // Sets the window up for the operation (may talk to the device; no fault yet).
  std::function<void(TFmain&, sim::Simulator&)> prepare;
  std::function<void(TFmain&)> act;
  // Controls that show the user's own choice after a failed operation.
  QStringList userControls = {};
  int vanishAfterMs = 0;  // 0: the port vanishes at the operation's first request
  // The head of its status lines, for the requests that note themselves.
  const char* head = nullptr;
};

// The values the pages show, by control name; the information list, the packet view, the
// status bar, the clock and the UART2 check's listing are reports, not values.
inline std::map<QString, QString> PageValues(TFmain& w) {
  std::map<QString, QString> out;
  QList<QWidget*> skip = {w.ListBox1,     w.LBtuda,        w.LBsuda,       w.StatusBar1,
                          w.ports->Memo1, w.Edit_cur_date, w.Edit_cur_time};
  if (Fmsg) skip << Fmsg;  // the search's wait box
  for (QWidget* c : w.findChildren<QWidget*>()) {
    bool skipped = false;
    for (QWidget* s : skip) skipped = skipped || c == s || s->isAncestorOf(c);
    const QString name = c->objectName();
    if (skipped || name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    if (auto* le = qobject_cast<LabeledEdit*>(c)) {
      out[name] = le->text();
    } else if (auto* e = qobject_cast<Edit*>(c)) {
      out[name] = e->text();
    } else if (auto* g = qobject_cast<RadioGroup*>(c)) {
      out[name] = QString::number(g->itemIndex());
    } else if (auto* d = qobject_cast<DropDownList*>(c)) {
      out[name] = QString::number(d->itemIndex());
    } else if (auto* b = qobject_cast<QCheckBox*>(c)) {
      out[name] = b->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    } else if (auto* u = qobject_cast<UpDown*>(c)) {
      out[name] = QString::number(u->position()) + " " + QString::number(u->min()) + ".." +
                  QString::number(u->max());
    } else if (auto* l = qobject_cast<QLabel*>(c)) {
      out[name] = l->text();
    }
  }
  return out;
}

inline QString ValueChanges(const std::map<QString, QString>& before,
                            const std::map<QString, QString>& after, const QStringList& allowed) {
  QString text;
  for (const auto& [name, value] : before) {
    if (allowed.contains(name)) continue;
    const auto it = after.find(name);
    const QString now = it == after.end() ? QStringLiteral("<gone>") : it->second;
    if (now != value) text += QStringLiteral("%1: '%2' -> '%3'; ").arg(name, value, now);
  }
  return text;
}

// The holding registers of device 1 that the map knows.
inline std::map<int, uint16_t> Registers(sim::Simulator& s) {
  std::map<int, uint16_t> out;
  for (int r = 0; r < 2100; ++r) {
    uint16_t v = 0;
    if (s.getRegister(1, static_cast<uint16_t>(r), &v)) out[r] = v;
  }
  return out;
}

// Stops the simulator once the operation's first request has arrived (or after a while):
// the adapter pulled out while the tool waits for the reply.
class Vanish {
 public:
  Vanish(sim::Simulator& s, int afterMs) {
    thread_ = std::thread([this, &s, afterMs] {
      QElapsedTimer clock;
      clock.start();
      while (!done_) {
        if (afterMs > 0 ? clock.elapsed() >= afterMs : s.waitForRequests(1, 5)) {
          s.stop();
          return;
        }
        if (afterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Vanish() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Write {
  int function, start;
  std::vector<uint16_t> values;
  bool operator<(const Write& o) const {
    return std::tie(function, start, values) < std::tie(o.function, o.start, o.values);
  }
};

inline bool IsWrite(const sim::RequestRecord& r) { return r.function == 6 || r.function == 16; }

// After a reply went missing, the master reads the device's name or address block before a
// request whose reply would look like the missing one, to know the line is in step again.
inline bool IsStepRead(const sim::RequestRecord& r) {
  return (r.function == 4 && r.start == 512 && r.count >= 1 && r.count <= 5) ||
         (r.function == 3 && r.start == 2048 && r.count >= 1 && r.count <= 4);
}

// The requests of the operation without a fault, by operation name.
inline std::map<std::string, std::vector<sim::RequestRecord>>& Baselines() {
  static std::map<std::string, std::vector<sim::RequestRecord>> baselines;
  return baselines;
}

// The device at 115200 baud keeps time-outs short; searches look at address 1 alone.
constexpr int kSearchLast = 1;

class Cell : public WindowFixture {
 public:
  explicit Cell(const Op& op, uint32_t baud = 115200) : op_(op) {
    SetSleepFunction([](uint32_t) {});  // the program's fixed pauses change nothing here
    SetReplyLatencyAllowance(kSetUpMarginMs);
    SetSearchLastAddress(kSearchLast);
    sim::Simulator::Options options;
    options.devices = {{1, baud}};
    const QString speed = QStringLiteral("СКОРОСТЬ=%1\n").arg(baud);
    if (op.report == Report::Startup) {
      startSimulator(options);
      writeSettingsForSimulator(speed);
      createWindow();
    } else {
      ConnectedWindow(*this, options, speed);
    }
    wait_ = std::make_unique<TFmsg>(&window());
    Fmsg = wait_.get();
    if (op.prepare) op.prepare(window(), simulator());
    simulator().clearRequests();
    window().ListBox1->clear();
    boxes().clear();
  }
  ~Cell() {
    SetSleepFunction({});
    SetReplyLatencyAllowance(0);
    SetSearchLastAddress(247);
    Fmsg = nullptr;
  }

  void run(const FaultCase& fault) {
    TFmain& w = window();
    sim::Simulator& s = simulator();
    const DeviceImage image = w.connection().Image;
    const LineSettings link = w.connection().LinkSettings;
    const std::map<QString, QString> values = PageValues(w);
    const std::map<int, uint16_t> registers = Registers(s);
    SetReplyLatencyAllowance(AnswersAtOnce(fault) ? kLoadMarginMs : 0);
    if (fault.rule) {
      std::string error;
      QVERIFY2(s.addFault(*fault.rule ? fault.rule : "silent", &error), error.c_str());
    }
    QElapsedTimer clock;
    clock.start();
    {
      std::unique_ptr<Vanish> vanish;
      if (IsVanish(fault)) vanish = std::make_unique<Vanish>(s, op_.vanishAfterMs);
      op_.act(w);
      // A hang guard, far beyond any operation's time-outs; not a speed target.
      QVERIFY2(clock.elapsed() < 60000, "the operation hung");
    }
    const std::vector<sim::RequestRecord> log = s.requests();
    if (!fault.rule) {
      checkSuccess(log);
      return;
    }
    checkReport(fault);
    if (QTest::currentTestFailed()) return;
    checkRequests(log);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(std::memcmp(&w.connection().Image, &image, sizeof w.connection().Image) == 0,
             "the device image changed");
    if (op_.report != Report::Uart2Check) {  // a check that works shows what it received
      const QString changes = ValueChanges(values, PageValues(w), op_.userControls);
      QVERIFY2(changes.isEmpty(), qPrintable(changes));
    }
    if (op_.report != Report::SpeedSearch && op_.report != Report::DeviceSearch) {
      QCOMPARE(w.connection().LinkSettings.baud, link.baud);
      QCOMPARE(w.connection().LinkSettings.speedCode, link.speedCode);
    }
    QCOMPARE(w.connection().LinkSettings.address, link.address);
    QCOMPARE(w.connection().MainLink.address, link.address);
    if (IsException(fault) && !fault.partial)
      QVERIFY2(Registers(s) == registers, "a refused write was carried out");
    QCOMPARE(w.connection().MainLink.handle, intptr_t(-1));
  }

 private:
  void checkSuccess(const std::vector<sim::RequestRecord>& log) {
    TFmain& w = window();
    Baselines()[op_.name] = log;
    if (op_.report != Report::Uart2Check) QVERIFY2(!log.empty(), "the operation sent nothing");
    switch (op_.report) {
      case Report::Startup:
        QVERIFY(w.LinkConfirmed);
        break;
      case Report::NumberSearch:
      case Report::SpeedSearch:
      case Report::DeviceSearch:
        QVERIFY(boxes().texts().isEmpty());
        QCOMPARE(w.connection().LinkSettings.address, uint8_t{1});
        QCOMPARE(w.connection().LinkSettings.baud, 115200u);
        break;
      case Report::AnswerCheck:
        QVERIFY(w.ListBox1->lines().value(0).endsWith(QString::fromUtf8(": ответил")));
        QVERIFY(boxes().texts().isEmpty());
        break;
      case Report::Uart2Check:
        QVERIFY2(boxes().texts().isEmpty(), qPrintable(boxes().texts().join('|')));
        break;
      case Report::PollTick:
        QVERIFY(w.ListBox1->lines().isEmpty());
        QCOMPARE(w.config->RGtyp_opros->itemIndex(), 0);
        break;
      default:
        QVERIFY2(w.ListBox1->lines().isEmpty(), qPrintable(w.ListBox1->lines().join('|')));
        QVERIFY2(boxes().texts().isEmpty(), qPrintable(boxes().texts().join('|')));
    }
  }

  // One line holding the fault's status text; a vanished port may also report nothing.
  void checkStatusLines(const QStringList& lines, int expected, const FaultCase& fault) {
    const QString all = lines.join(QLatin1Char('|'));
    if (fault.partial) {
      QVERIFY2(lines.size() <= expected, qPrintable(all));
      for (const QString& line : lines) QVERIFY2(line.contains(U(fault.words)), qPrintable(line));
      return;
    }
    if (IsVanish(fault)) {
      QVERIFY2(lines.size() <= expected, qPrintable(all));
      for (const QString& line : lines) QVERIFY2(VanishWords(line), qPrintable(line));
      return;
    }
    QVERIFY2(lines.size() == expected, qPrintable(all));
    for (const QString& line : lines) {
      QVERIFY2(line.contains(U(fault.words)), qPrintable(line));
      if (op_.head) QVERIFY2(line.startsWith(U(op_.head)), qPrintable(line));
      if (fault.status == 65535) QVERIFY2(line.endsWith(U(" нет ответа 0:")), qPrintable(line));
    }
  }

  void checkReport(const FaultCase& fault) {
    TFmain& w = window();
    const QStringList lines = w.ListBox1->lines();
    const QStringList texts = boxes().texts();
    switch (op_.report) {
      case Report::Lines:
        checkStatusLines(lines, op_.lines, fault);
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        break;
      case Report::Box:
        checkStatusLines(texts, 1, fault);
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('|')));
        break;
      case Report::OwnLine:
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        if (IsVanish(fault)) {
          QVERIFY2(lines.size() <= 1, qPrintable(lines.join('|')));
        } else {
          QCOMPARE(lines, QStringList{QStringLiteral("w=%1").arg(fault.status)});
        }
        break;
      case Report::None:
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('|')));
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        break;
      case Report::Startup:
        QVERIFY(!w.LinkConfirmed);
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        checkStatusLines(lines, 1, fault);
        break;
      case Report::PollTick: {
        const QString lost = U("прибор с адресом 1 перестал отвечать на скорости ") +
                             QString::number(w.connection().LinkSettings.baud) + U(" бод");
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        // A tick that stops polling leaves the list in view with its reason.
        QCOMPARE(w.ListBox1->isHidden(), bool(fault.partial));
        if (fault.partial) {  // the probe answered: the tick goes on, the values are kept
          QVERIFY2(lines.isEmpty(), qPrintable(lines.join('|')));
          QCOMPARE(w.config->RGtyp_opros->itemIndex(), 0);
          break;
        }
        if (IsVanish(fault) && lines.isEmpty()) break;  // gone before the tick opened it
        if (IsVanish(fault) && lines.size() == 1 && lines[0].startsWith(U("связь с адаптером "))) {
          // The port failed, not the device: polling goes on trying.
          QVERIFY2(lines[0].contains(U(" потеряна: ")), qPrintable(lines[0]));
          QCOMPARE(w.config->RGtyp_opros->itemIndex(), 0);
          break;
        }
        QCOMPARE(lines, QStringList{lost});
        QCOMPARE(w.config->RGtyp_opros->itemIndex(), 1);
        QVERIFY(!w.Timer_opros->isActive());
        break;
      }
      case Report::NumberSearch:
        QCOMPARE(texts, QStringList{U("на скорости 115200 не отвечает ни один номер из 1..247")});
        for (int a = 1; a <= kSearchLast; ++a)
          QCOMPARE(w.connection().AddressSpeedTable[a], uint8_t{0});
        break;
      case Report::SpeedSearch:
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].startsWith(U(" конец в: ")));
        QCOMPARE(w.connection().AddressSpeedTable[1], uint8_t{0});
        QCOMPARE(w.connection().LinkSettings.speedCode, uint8_t{6});
        break;
      case Report::DeviceSearch:
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        QVERIFY2(lines.value(lines.size() - 2) == U("Ответило приборов: 0"),
                 qPrintable(lines.join('|')));
        for (int a = 1; a <= kSearchLast; ++a)
          QCOMPARE(w.connection().AddressSpeedTable[a], uint8_t{0});
        break;
      case Report::AnswerCheck:
        if (IsVanish(fault) && lines.isEmpty()) {
          QVERIFY(texts.isEmpty());
          break;
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(U(": нет ответа")), qPrintable(lines[0]));
        QCOMPARE(texts.size(), 1);
        if (!IsVanish(fault)) {
          // The status number with its meaning beside it.
          const QString meaning = QString::fromUtf8(StatusTexts(fault.status).c_str()).trimmed();
          QCOMPARE(texts[0], QString::number(fault.status) +
                                 (meaning.isEmpty() ? QString() : U(": ") + meaning));
        }
        break;
      case Report::Uart2Check:
        // Faults of the main link do not reach UART2; a vanished simulator may end the
        // check without data.
        if (IsVanish(fault)) {
          QVERIFY2(texts.isEmpty() || texts == QStringList{U("не поступали данные по Uart2")},
                   qPrintable(texts.join('|')));
        } else {
          QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
        }
        break;
    }
  }

  // Only the operation's own requests, and writes only of the values it sends without a fault.
  void checkRequests(const std::vector<sim::RequestRecord>& log) {
    auto it = Baselines().find(op_.name);
    QVERIFY2(it != Baselines().end(), "run the fault-free row first");
    std::set<Req> reads;
    std::set<Write> writes;
    for (const sim::RequestRecord& r : it->second) {
      if (IsWrite(r)) {
        writes.insert({r.function, r.start, r.values});
      } else {
        reads.insert({r.function, r.start, r.count});
      }
    }
    for (const sim::RequestRecord& r : log) {
      if (IsWrite(r)) {
        QVERIFY2(writes.count({r.function, r.start, r.values}),
                 qPrintable(QStringLiteral("unasked write to %1").arg(r.start)));
      } else if (!IsStepRead(r)) {
        QVERIFY2(reads.count({r.function, r.start, r.count}),
                 qPrintable(QStringLiteral("unexpected read %1 %2 %3")
                                .arg(r.function)
                                .arg(r.start)
                                .arg(r.count)));
      }
    }
  }

  const Op& op_;
  std::unique_ptr<TFmsg> wait_;
};

// One row of the matrix: an operation against a fault, at a line speed. What it must show
// follows from the operation's report and the fault's status.
struct Row {
  const char* part;  // the group of operations whose test function runs it
  const Op* op;
  FaultCase fault;
  uint32_t baud = 115200;
};

// The operation against the fault, after its fault-free row has given the requests it may
// send.
inline void RunRow(const Row& row) {
  if (row.fault.rule && !Baselines().count(row.op->name)) {
    Cell clean(*row.op);
    clean.run(kFaults[0]);
    if (QTest::currentTestFailed()) return;
  }
  Cell cell(*row.op, row.baud);
  cell.run(row.fault);
}

}  // namespace matrix
