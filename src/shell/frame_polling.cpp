// Poll modes and periodic polling of the measured values.
#include <QTimer>

#include "config/config_page.h"
#include "devicecodec/devicecodec.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/gateways.h"
#include "portlib/portlib.h"
#include "shell/polling.h"
#include "shell/tfmain.h"

uint8_t KnownSpeedOf(const Connection& c, uint8_t address) {
  if (address < 1 || address >= sizeof c.AddressSpeedTable) return 0;
  return c.AddressSpeedTable[address];
}

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }

const char kStartHint[] = " Для запуска периодического опроса нажмите кнопку ПУСК";
const char kRequestHint[] = " Для обновления информации нажмите кнопку \"запрос\" ";

// A reason that goes after a colon: its first letter in lower case, its blanks tidied.
QString Reason(const std::string& text) {
  QString reason = QString::fromStdString(text).simplified();
  if (!reason.isEmpty()) reason[0] = reason[0].toLower();
  return reason;
}

bool IsPortFailure(uint16_t status) {
  return status == kStatusWriteFailed || status == kStatusReadFailed;
}

}  // namespace

QString TFmain::LinkName() const {
  if (const Gateway* gateway = GatewayInUse()) {
    return Utf8("шлюзом ") + GatewayItemText(*gateway);
  }
  const QString port = QString::fromStdString(connection().LinkSettings.port);
  return (IsGatewayPortName(connection().LinkSettings.port) ? Utf8("шлюзом ")
                                                            : Utf8("адаптером ")) +
         port;
}

QString TFmain::PortFailureReason(uint16_t status) const {
  std::string failure = connection().MainLink.portFailure(status);
  // The port library names the port first; the line names it already.
  const std::string prefix = std::string(connection().MainLink.portName) + ": ";
  if (failure.compare(0, prefix.size(), prefix) == 0) failure.erase(0, prefix.size());
  return Reason(failure.empty() ? StatusTexts(status) : failure);
}

void TFmain::ChoosePollMode(bool periodic) {
  PollStopShown = false;  // both modes put their own hint in its place
  if (periodic) {
    PeriodicMode = 1;
    StatusBar1->setPanelText(5, Utf8(kStartHint));
  } else {
    StatusBar1->setPanelText(5, Utf8(kRequestHint));
    PeriodicMode = 0;
    PollingRunning = 0;
    Timer_opros->stop();
    ToolButton_Pusk->setPushed(false);
    ApplyStartButton();
  }
}

void TFmain::ToolButton_PuskClick() {
  if (PeriodicMode == 1) {
    ApplyStartButton();
  } else {
    ToolButton_Pusk->setPushed(false);
  }
}

void TFmain::ApplyStartButton() {
  if (ToolButton_Pusk->down()) {
    ToolButton_Pusk->setText(Utf8("стоп"));
    ToolButton_Pusk->setImageIndex(1);
    Timer_opros->start(1000);
    PollingRunning = 1;
    LinkLost = false;  // a new start says again what it finds
  } else {
    ToolButton_Pusk->setText(Utf8("пуск"));
    ToolButton_Pusk->setImageIndex(0);
    Timer_opros->stop();
    PollingRunning = 0;
    // "Being retried" is no longer true.
    if (LinkLost) StatusBar1->setPanelText(5, Utf8(kStartHint));
    LinkLost = false;
  }
  ToolButton_Pusk->repaint();
}

void TFmain::CBtime_oprosChange() {
  PollPeriodIndex = static_cast<uint8_t>(CBtime_opros->itemIndex());
  PollPeriod = CBtime_opros->currentText().toUInt();
  // A running timer starts its count anew; a stopped one stays stopped.
  Timer_opros->setInterval(static_cast<int>(PollPeriod * 1000));
}

void TFmain::StopPolling(const QString& reason) {
  ListBox1->show();
  ListBox1->addLine(reason);
  LinkLost = false;
  config->SelectRequestPolling();  // runs ChoosePollMode: the on-request mode
  Timer_opros->stop();
  // The status bar keeps the reason in view beside the information list.
  StatusBar1->setPanelText(5, Utf8(" Опрос остановлен: ") + reason);
  PollStopShown = true;
  MarkValuesStale();
}

void TFmain::LinkFailed(const QString& reason) {
  const QString text = Utf8("связь с ") + LinkName() + Utf8(" потеряна: ") + reason;
  // One line when the link goes, not one per tick while it stays away.
  if (!LinkLost) {
    ListBox1->show();
    ListBox1->addLine(text);
    LinkLost = true;
  }
  StatusBar1->setPanelText(
      5, QStringLiteral(" ") + text + Utf8("; повтор каждые ") + QString::number(PollPeriod) + "c");
  MarkValuesStale();
}

void TFmain::ClearPollStop() {
  if (!PollStopShown) return;
  PollStopShown = false;
  StatusBar1->setPanelText(5, Utf8(PeriodicMode == 1 ? kStartHint : kRequestHint));
}

void TFmain::Timer_oprosTimer() {
  if (!TakeTypedAddress(true)) return;
  const uint8_t address = connection().LinkSettings.address;
  if (KnownSpeedOf(connection(), address) != 0) {
    LostSpeedCount = 0;
    const uint32_t code = connection().OpenLink();
    if (code == 0) {
      const uint16_t status = connection().ProbeAddress(address);
      if (status == 0) {
        const bool back = LinkLost;
        if (back) {
          LinkLost = false;
          ListBox1->addLine(Utf8("связь с ") + LinkName() + Utf8(" восстановлена"));
        }
        ReadDevice(false);
        StatusBar1->setPanelText(
            5, Utf8(" Запущен ПЕРИОДИЧЕСКИЙ опрос (Т= ") + QString::number(PollPeriod) + "c)");
        PollStopShown = false;
        // The tick that found the link again leaves the list in view with that line.
        if (!back) ListBox1->hide();
      } else if (IsPortFailure(status)) {
        // The port or the connection failed, not the device: the next tick tries again, and
        // the exchange then opens or connects anew.
        LinkFailed(PortFailureReason(status));
      } else {
        StopPolling(Utf8("прибор с адресом ") + QString::number(address) +
                    Utf8(" перестал отвечать на скорости ") +
                    QString::number(connection().LinkSettings.baud) + Utf8(" бод"));
      }
      connection().CloseLink();
    } else {
      // An adapter pulled out, or a port another program took: it may come back.
      LinkFailed(Reason(err_initPort(code)));
    }
  } else {
    ++LostSpeedCount;
    ListBox1->addLine(QString::number(LostSpeedCount) + Utf8(": скорость адреса ") +
                      QString::number(address) + Utf8(" неизвестна"));
    StatusBar1->setPanelText(5, Utf8("  сброшен ПЕРИОДИЧЕСКИЙ опрос (перестал отвечать ) "));
    if (LostSpeedCount > 10) Timer_opros->stop();
  }
  // Changing the interval of a stopped timer does not start it.
  Timer_opros->setInterval(static_cast<int>(PollPeriod * 1000));
}

void TFmain::TabSheet1Show() {
  StatusBar1->setPanelText(5, Utf8(kRequestHint));
  if (PollingRunning == 1) {
    Timer_opros->start();
    StatusBar1->setPanelText(
        5, Utf8(" Идет периодический опрос каждые ") + QString::number(PollPeriod) + "c");
  } else {
    Timer_opros->stop();
  }
  if (KnownSpeedOf(connection(), connection().LinkSettings.address) != 0 && LinkConfirmed) {
    if (connection().OpenLink() == 0) {
      ReadDevice(false);
      connection().CloseLink();
    }
  }
}

void TFmain::TabSheet1Hide() { Timer_opros->stop(); }

void TFmain::ConnectPollingHandlers() {
  connect(ToolButton_Pusk, &QToolButton::clicked, this, &TFmain::ToolButton_PuskClick);
  connect(CBtime_opros, &DropDownList::change, this, &TFmain::CBtime_oprosChange);
  connect(Timer_opros, &QTimer::timeout, this, &TFmain::Timer_oprosTimer);
  connect(TabSheet1, &TabSheet::pageShow, this, &TFmain::TabSheet1Show);
  connect(TabSheet1, &TabSheet::pageHide, this, &TFmain::TabSheet1Hide);
}
