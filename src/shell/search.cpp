// Address, speed and device search, and the answer check of the configured address.
#include "shell/search.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include "device/register_table.h"
#include "device/speed_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/gateways.h"
#include "frame/search_hold.h"
#include "frame/tfmsg.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "shell/tfmain.h"
#include "shell/time_text.h"

namespace {

// g_lastAddress bounds address scans and starts at the table's last address. The summary after a
// scan and the lowest-address lookup still read the whole table up to kLastAddress, so entries
// from an earlier, wider scan are counted too.
constexpr uint8_t kLastAddress = regtable::kLastAddress;
uint8_t g_lastAddress = kLastAddress;

QString Utf8(const char* text) { return QString::fromUtf8(text); }
QString Num(int64_t value) { return QString::number(value); }

// What a probe found at one address: the speed it answered at, or silence.
QString AnswerText(uint8_t speedCode) {
  // A code that maps to no baud is reported like silence.
  const uint32_t baud = speedCode != 0 ? BaudOfCode(speedCode) : 0;
  return baud != 0 ? Utf8("ответил на ") + Num(baud) : Utf8("нет ответа");
}

// Every probe of a search opens the main link through openAsSet, not through OpenLink.
uint32_t OpenForSearch(Connection& c) { return c.MainLink.openAsSet(); }

// The bauds in force before a search, put back when it found no speed, with the
// time-outs of the window's own exchanges at that speed.
struct SavedBaud {
  // Both bauds are captured when the object is built, so it must be made before FindSpeed or
  // SearchDevices changes them.
  explicit SavedBaud(Connection& connection)
      : c(connection), settings(c.LinkSettings.baud), link(c.MainLink.baud) {}

  Connection& c;
  uint32_t settings;
  uint32_t link;

  void restore() const {
    c.LinkSettings.baud = settings;
    c.MainLink.baud = link;
    // The time-outs follow the restored link baud; when that baud has no speed code, the code from
    // the settings is used. Here 32 is passed where probes pass 8.
    uint8_t code = SpeedToCode(c.MainLink.baud);
    if (code == 0) code = c.LinkSettings.speedCode;
    ComputeTimeouts(code, 32, c.MainLink.timeouts);
  }
};

constexpr const char* kGatewaySearchNotice =
    "Скорость линии за сетевым шлюзом задаётся на самом шлюзе: ищутся только адреса, на "
    "выбранной скорости.";

QString ParityText(uint8_t parity) {
  // The modulo keeps any stored parity value inside the table.
  return Utf8(regtable::kParities[parity % regtable::kParityCount].text);
}

QString LineSettingsText(const Connection& c) {
  return Utf8("  [ паритет: ") + ParityText(c.LinkSettings.parity) + Utf8(", стопбит: ") +
         Num(c.LinkSettings.stopBits) + Utf8(" ]");
}

// Hiding the wait box gives the activation back to the window, and the activation rewrites
// the status bar; the address panel gets the search's result back after it. Only an
// activation that follows at once counts. Owned by the window.
class AddressPanelKeeper : public QObject {
 public:
  // Parented to the window, so it is destroyed with it. The single shot deletes it after two
  // seconds if no activation has come.
  AddressPanelKeeper(TFmain& window, QString text)
      : QObject(&window), window_(window), text_(std::move(text)) {
    window.installEventFilter(this);
    QTimer::singleShot(kFollowsAtOnceMs, this, &QObject::deleteLater);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == &window_ && e->type() == QEvent::WindowActivate) {
      // Copies go into the queued call instead of this, because deleteLater below may destroy the
      // keeper before that call runs.
      TFmain* window = &window_;
      const QString text = text_;
      // Queued: the activation's handler runs within this event, before the call.
      QMetaObject::invokeMethod(
          window, [window, text] { window->StatusBar1->setPanelText(1, text); },
          Qt::QueuedConnection);
      // Only the first activation is handled because the filter removes itself. Returning false
      // lets the activation still reach the window as usual.
      window_.removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  static constexpr int kFollowsAtOnceMs = 2000;
  TFmain& window_;
  QString text_;
};

}  // namespace

void SetSearchLastAddress(uint8_t last) {
  // Clamps into 1..kLastAddress: 0 becomes 1, and anything above the table's last address becomes
  // that address.
  g_lastAddress = last < 1 ? 1 : (last > kLastAddress ? kLastAddress : last);
}
uint8_t SearchLastAddress() { return g_lastAddress; }

uint8_t ProbeAtSpeed(Connection& c, uint8_t address, uint32_t baud) {
  const uint8_t code = SpeedToCode(baud);
  // Time-outs are set for the probed baud and are left at these values when the probe returns.
  ComputeTimeouts(code, 8, c.MainLink.timeouts);
  // The link is opened at the baud the result is recorded for, whatever MainLink held.
  const uint32_t linkBaud = c.MainLink.baud;
  c.MainLink.baud = baud;
  // On an open failure the baud is put back and the port-closed result is returned without
  // probing.
  if (OpenForSearch(c) != 0) {
    c.MainLink.baud = linkBaud;
    return kProbePortClosed;
  }
  uint8_t result;
  const uint16_t status = c.ProbeAddress(address, ProbeWait::Learned);
  if (status == 0) {
    result = kProbeAnswered;
  } else if (status == 10) {
    result = c.ProbeAddress(address, ProbeWait::Learned) == 0 ? kProbeAnsweredOnRetry
                                                              : kProbeNoAnswerOnRetry;
  } else {
    result = kProbeFailed;
  }
  c.CloseLink();
  c.MainLink.baud = linkBaud;
  return result;
}

// Returns the selected speed's code when the address answered, on the first probe or the retry,
// and 0 otherwise. Without a valid selected speed it shows a box and probes nothing.
uint8_t ProbeCurrentSpeed(Connection& c, uint8_t address) {
  const uint8_t code = SpeedToCode(c.LinkSettings.baud);
  if (code == 0) {
    ShowMessage("выберите скорость ");
    return 0;
  }
  const uint8_t result = ProbeAtSpeed(c, address, c.LinkSettings.baud);
  return result == kProbeAnswered || result == kProbeAnsweredOnRetry ? code : 0;
}

// Speeds are tried from code 1 to 6 and the first that answers wins; a device at code 3 costs two
// silent probes first. SetBaud leaves the last tried speed in the connection, code 6 when nothing
// answers, which is why callers keep a SavedBaud. A port that will not open skips that speed.
uint8_t FindSpeed(Connection& c, uint8_t address) {
  for (uint8_t code = 1; code <= 6; ++code) {
    c.SetBaud(SpeedTable[code]);
    ComputeTimeouts(code, 8, c.MainLink.timeouts);
    if (OpenForSearch(c) != 0) continue;
    const uint16_t status = c.ProbeAddress(address, ProbeWait::Learned);
    c.CloseLink();
    if (status == 0) return code;
    // Between speeds pending events are handled, but only while a search is running.
    if (SearchRunning()) SearchHold::ProcessEvents();
  }
  return 0;
}

// Each address from 1 to g_lastAddress is probed and its result written to AddressSpeedTable, 0
// for silence, overwriting what an earlier search left. With currentSpeedOnly only the selected
// speed is tried; otherwise FindSpeed tries all six. The configured address is put back after the
// scan, but the summary then selects each answering address in turn. The connection therefore ends
// at the highest such address with its speed. Returns how many table entries hold a speed.
int TFmain::SearchDevices(bool currentSpeedOnly) {
  ListBox1->addLine(Utf8(" Поиск отвечающих приборов "));
  ListBox1->addLine(Utf8(" начало: ") + TimeOfDayText() + Utf8(" ..."));
  ListBox1->repaint();
  QString progress = QStringLiteral(".");

  const int64_t t0 = QDateTime::currentMSecsSinceEpoch();
  int64_t tPrev = t0;
  StatusBar1->setPanelText(1, Utf8(" Номер: ") + Num(connection().LinkSettings.address));
  StatusBar1->setPanelText(5, Utf8(" идет поиск прибора"));
  StatusBar1->repaint();
  const uint8_t rememberedAddress = connection().LinkSettings.address;
  QPressedSinceLastCheck();  // a press from before the search does not count

  bool progressLineOpen = false;
  int stoppedAt = 0;
  for (int i = 1; i <= g_lastAddress; ++i) {
    const auto address = static_cast<uint8_t>(i);
    connection().LinkSettings.address = address;
    if (currentSpeedOnly) {
      progress += QLatin1Char('.');
      const uint8_t entry = ProbeCurrentSpeed(connection(), address);
      connection().AddressSpeedTable[i] = entry;
      StatusBar1->setPanelText(5, Utf8(" адрес ") + Num(i) + Utf8(": ") + AnswerText(entry));
      StatusBar1->repaint();
      if (entry != 0) progress += Num(i) + QLatin1Char(' ');
      // The progress line is rewritten in place. The count check matters because ProcessEvents can
      // let a click on the list clear it, and the line is then added anew. With address 3
      // answering, the line reads "....3 " after the third probe.
      if (progressLineOpen && ListBox1->count() > 0) {
        ListBox1->item(ListBox1->count() - 1)->setText(progress);
      } else {
        ListBox1->addLine(progress);
        progressLineOpen = true;
      }
      // A fresh line starts after addresses 75, 150 and 225, so no line grows past about 75 dots
      // plus the numbers found.
      if (i == 75 || i == 150 || i == 225) {
        progress = QStringLiteral(" ");
        progressLineOpen = false;
      }
    } else {
      const uint8_t entry = FindSpeed(connection(), address);
      connection().AddressSpeedTable[i] = entry;
      const QDateTime now = QDateTime::currentDateTime();
      const int64_t t = now.toMSecsSinceEpoch();
      // Three times are shown per address: the time of day, the time since the previous address
      // and the total since the search began.
      const QString timing =
          FormatTimeMs(QStringLiteral(" h:nn:ss.zzz  "), now.time().msecsSinceStartOfDay()) +
          FormatTimeMs(Utf8(" \"(\"s:zzz мс\")\""), t - tPrev) +
          FormatTimeMs(Utf8(" \" всего:\" n:ss.zzz "), t - t0);
      ListBox1->addLine(Utf8(" адрес ") + Num(i) + Utf8(": ") + AnswerText(entry) + Utf8(" ... ") +
                        timing);
      tPrev = t;
      ListBox1->setCurrentRow(ListBox1->count() - 1);
      ListBox1->repaint();
    }
    // Pending events are handled after each address; the check below can then end the scan at this
    // address.
    SearchHold::ProcessEvents();
    if (QPressedSinceLastCheck()) {
      ListBox1->addLine(Utf8("прерван поиск на ") + Num(i) + Utf8(" номере"));
      stoppedAt = i;
      break;
    }
  }

  ListBox1->addLine(
      QStringLiteral(" ") + TimeOfDayText() + Utf8(" прошло  ") +
      FormatTimeMs(Utf8("  hh:nn:ss.zzz мс "), QDateTime::currentMSecsSinceEpoch() - t0));
  connection().LinkSettings.address = rememberedAddress;
  QString found = QStringLiteral(" ");
  int count = 0;
  for (int j = 1; j <= kLastAddress; ++j) {
    const uint8_t entry = connection().AddressSpeedTable[j];
    if (entry < 1 || entry > 6) continue;
    connection().SetAddress(static_cast<uint8_t>(j));
    ++count;
    found += Num(j) + QLatin1Char(' ');
    connection().SetSpeed(entry);
    // Each answering address's link is opened once at its speed to check the port, and a failure
    // is listed with the address.
    const uint32_t code = connection().OpenLink();
    if (code == 0) {
      connection().CloseLink();
    } else {
      ListBox1->addLine(Num(j) + QLatin1Char(':') + Utf8(err_initPort(code)));
    }
    StatusBar1->setPanelText(1, Utf8(" Номер: ") + Num(j));
    StatusBar1->setPanelText(2, Utf8(" Скорость Обмена: ") + Num(connection().LinkSettings.baud));
    // The combo index is the speed code minus one, so code 1 is index 0.
    CBscor->setItemIndex(entry - 1);
  }
  // Two short lines: one long line was cut at the list's edge.
  ListBox1->addLine(Utf8("Ответило приборов: ") + Num(count) +
                    (count != 0 ? Utf8(", адреса:") + found : QString()));
  ListBox1->addLine(Utf8(" паритет: ") + ParityText(connection().LinkSettings.parity) +
                    Utf8(", стопбит: ") + Num(connection().LinkSettings.stopBits));
  ListBox1->setCurrentRow(ListBox1->count() - 1);
  ListBox1->repaint();
  // The status bar keeps how the search ended, not its progress.
  if (stoppedAt != 0) {
    StatusBar1->setPanelText(5, Utf8(" поиск прерван на №") + Num(stoppedAt));
  } else if (count != 0) {
    StatusBar1->setPanelText(5, Utf8(" найдено приборов: ") + Num(count));
  } else {
    StatusBar1->setPanelText(5, Utf8(" приборы не найдены"));
  }
  StatusBar1->repaint();
  return count;
}

// Every caller stops the poll timer first; this starts it again only in periodic mode.
void TFmain::EndSearch() {
  if (PeriodicMode == 1) {
    Timer_opros->start();
  } else {
    Timer_opros->stop();
  }
}

void TFmain::N_poisk_numClick() {
  if (SearchRunning()) return;
  // Polling stops so that timer ticks, which can run during the scan's event handling, do not use
  // the port.
  Timer_opros->stop();
  if (SpeedToCode(connection().LinkSettings.baud) == 0) {
    // Without a speed no address can answer: one message, no search.
    ShowMessage("выберите скорость ");
    EndSearch();
    return;
  }
  {
    // The hold lasts only for the scan and ends before the result is adopted.
    SearchHold hold(*this);
    // The activation state is taken before the wait box can take the activation away.
    const bool wasActive = isActiveWindow();
    if (Fmsg) {
      Fmsg->Label1->setText(Utf8("Подождите!... Идет ПОИСК НОМЕРОВ, отвечающих на скорость ") +
                            Num(connection().LinkSettings.baud) + Utf8(" ..."));
      Fmsg->show();
      Fmsg->repaint();
    }
    ListBox1->show();
    ListBox1->clear();
    ListBox1->addLine(Utf8(" ищем отвечающий № на скорости ") +
                      Num(connection().LinkSettings.baud) + LineSettingsText(connection()));
    ListBox1->addLine(Utf8(" начало в: ") + TimeOfDayText() + Utf8(" ..."));
    ListBox1->addLine(QStringLiteral(" "));
    ListBox1->repaint();
    SearchDevices(true);
    if (Fmsg) Fmsg->hide();
    // Hiding the box gives the activation back to the window, as it was before.
    if (wasActive) activateWindow();
  }

  // The lowest address with a speed code in the table wins: with 5 and 12 answering, address 5 is
  // adopted.
  int lowest = 0;
  for (int n = 1; n <= kLastAddress && lowest == 0; ++n) {
    if (connection().AddressSpeedTable[n] >= 1 && connection().AddressSpeedTable[n] <= 6)
      lowest = n;
  }
  if (lowest != 0) {
    // The lowest address may be an entry of an earlier search at another speed.
    const uint8_t entry = connection().AddressSpeedTable[lowest];
    connection().SetAddress(static_cast<uint8_t>(lowest));
    connection().SetSpeed(entry);
    CBscor->setItemIndex(entry - 1);
    const QString adopted = Utf8(" Номер: ") + Num(lowest);
    StatusBar1->setPanelText(1, adopted);
    StatusBar1->setPanelText(2, Utf8(" Скорость Обмена: ") + Num(connection().LinkSettings.baud));
    // The keeper owns itself through its parent, so the pointer is not kept here.
    new AddressPanelKeeper(*this, adopted);
    ListBox1->addLine(Utf8("на скорости ") + Num(SpeedTable[entry]) + Utf8(" отозвался №") +
                      Num(lowest) + LineSettingsText(connection()));
  } else {
    ShowMessage(Utf8("на скорости ") + Num(connection().LinkSettings.baud) +
                Utf8(" не отвечает ни один номер из 1..247"));
  }
  EndSearch();
  Edit_cur_date->setFocus();
}

void TFmain::N_poisk_scorClick() {
  if (SearchRunning()) return;
  // A gateway's line speed is set on the gateway: only addresses can be searched.
  if (IsGatewayPortName(connection().LinkSettings.port)) return N_poisk_priborClick();
  const uint8_t a = connection().LinkSettings.address;
  Timer_opros->stop();
  // The address is a uint8_t, so this check catches 0 and 248..255.
  if (a < 1 || a > kLastAddress) {
    // The address table holds 1..247 only.
    ShowMessage(Utf8("номер ") + Num(a) + Utf8(" вне диапазона 1..247"));
    EndSearch();
    return;
  }
  ListBox1->show();
  ListBox1->clear();
  Edit_cur_date->setFocus();
  ListBox1->addLine(Utf8(" ищем скорость для №=") + Num(a) + LineSettingsText(connection()));
  ListBox1->addLine(Utf8(" начало в: ") + TimeOfDayText() + Utf8(" ..."));
  ListBox1->repaint();
  StatusBar1->setPanelText(5, Utf8("№") + Num(a) + Utf8(" ищет скорость "));
  StatusBar1->repaint();

  // Saved before FindSpeed, which leaves the last speed it tried in the connection.
  const SavedBaud saved(connection());
  uint8_t entry;
  {
    SearchHold hold(*this);
    entry = FindSpeed(connection(), a);
  }
  // The entry is written even when no speed answered, so any earlier entry for this address
  // becomes 0.
  connection().AddressSpeedTable[a] = entry;
  ListBox1->addLine(Utf8(" конец в: ") + TimeOfDayText());
  if (entry != 0) {
    connection().SetSpeed(entry);
    CBscor->setItemIndex(entry - 1);
    StatusBar1->setPanelText(
        5, Utf8(" Ответил на Скорость Обмена: ") + Num(connection().LinkSettings.baud));
    ListBox1->addLine(Utf8("№") + Num(a) + Utf8(" ответил на ") +
                      Num(connection().LinkSettings.baud) + LineSettingsText(connection()));
  } else {
    saved.restore();
    StatusBar1->setPanelText(5, Utf8("№") + Num(a) + Utf8(" не ответил ни на одной скорости"));
  }
  EndSearch();
}

void TFmain::N_poisk_priborClick() {
  if (SearchRunning()) return;
  // Through a gateway only the selected speed is tried per address; otherwise every speed is. The
  // list text turns red for the search and gets its own palette back afterwards.
  const bool gateway = IsGatewayPortName(connection().LinkSettings.port);
  if (gateway) ShowMessage(kGatewaySearchNotice);
  Timer_opros->stop();
  LBtuda->clear();
  LBsuda->clear();
  ListBox1->show();
  const QPalette listPalette = ListBox1->palette();

  const SavedBaud saved(connection());
  int count;
  {
    SearchHold hold(*this);
    const bool wasActive = isActiveWindow();
    if (Fmsg) {
      Fmsg->Label1->setText(
          Utf8("Подождите!... Идет ПОИСК приборов, отвечающих на наш запрос....."));
      Fmsg->show();
      Fmsg->repaint();
    }
    QPalette red = listPalette;
    red.setColor(QPalette::Text, Qt::red);
    ListBox1->setPalette(red);
    count = SearchDevices(gateway);
    if (Fmsg) Fmsg->hide();
    ListBox1->setPalette(listPalette);
    if (wasActive) activateWindow();
  }
  // The bauds come back only when no device answered. Otherwise the connection stays at the
  // highest answering address and its speed, as the search summary left it.
  if (count == 0) saved.restore();
  EndSearch();
  Edit_cur_date->setFocus();
}

void TFmain::N_yes_otvetClick() {
  if (SearchRunning()) return;
  ListBox1->show();
  QString line = Utf8(" №") + Num(connection().LinkSettings.address) + Utf8(", ") +
                 Num(connection().LinkSettings.baud) + Utf8(" бод, паритет: ") +
                 ParityText(connection().LinkSettings.parity) + Utf8(", стопбит: ") +
                 Num(connection().LinkSettings.stopBits) + Utf8(": ");
  // When the link does not open, the method returns without listing the line it built.
  if (connection().OpenLink() != 0) return;
  const uint16_t status = connection().ProbeAddress(connection().LinkSettings.address);
  // Closed before the box: an activation while the box is up must find the port free.
  connection().CloseLink();
  // An answer records the current speed for this address, as a search would.
  if (status == 0) RememberLinkSpeed();
  line += status == 0 ? Utf8("ответил") : Utf8("нет ответа");
  ListBox1->addLine(line);
  ListBox1->setCurrentRow(ListBox1->count() - 1);
  if (status != 0) {
    // The number alone tells the user nothing; its meaning goes beside it.
    const QString meaning = Utf8(StatusTexts(status).c_str()).trimmed();
    ShowMessage(meaning.isEmpty() ? Num(status) : Num(status) + Utf8(": ") + meaning);
  }
}

void TFmain::ConnectSearchHandlers() {
  WatchQKey();
  connect(N_poisk_pribor, &QAction::triggered, this, &TFmain::N_poisk_priborClick);
  connect(N_poisk_num, &QAction::triggered, this, &TFmain::N_poisk_numClick);
  connect(N_poisk_scor, &QAction::triggered, this, &TFmain::N_poisk_scorClick);
  connect(N_yes_otvet, &QAction::triggered, this, &TFmain::N_yes_otvetClick);
}
