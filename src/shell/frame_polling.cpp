// Poll modes and periodic polling of the measured values.
#include <QPushButton>
#include <QTimer>

#include "config/config_page.h"
#include "frame/app_state.h"
#include "lib/portlib/portlib.h"
#include "link/main_link.h"
#include "shell/polling.h"
#include "shell/tfmain.h"

uint8_t KnownSpeedOf(uint8_t address) {
  if (address < 1 || address >= sizeof AddressSpeedTable) return 0;
  return AddressSpeedTable[address];
}

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }

const char kStartHint[] = " Для запуска периодического опроса нажмите кнопку ПУСК";
const char kRequestHint[] = " Для обновления информации нажмите кнопку \"запрос\" ";

}  // namespace

void TFmain::RGtyp_oprosClick() {
  if (config->RGtyp_opros->itemIndex() == 0) {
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
  config->Bzapros->setVisible(PeriodicMode == 0);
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
  } else {
    ToolButton_Pusk->setText(Utf8("пуск"));
    ToolButton_Pusk->setImageIndex(0);
    Timer_opros->stop();
    PollingRunning = 0;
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
  ListBox1->addLine(reason);
  config->RGtyp_opros->setItemIndex(1);  // runs RGtyp_oprosClick: the on-request mode
  Timer_opros->stop();
  // The status bar keeps the reason in view beside the information list.
  StatusBar1->setPanelText(5, Utf8(" Опрос остановлен:") + reason);
  MarkValuesStale();
}

void TFmain::Timer_oprosTimer() {
  const uint8_t address = LinkSettings.address;
  if (KnownSpeedOf(address) != 0) {
    LostSpeedCount = 0;
    const uint32_t code = OpenLink();
    if (code == 0) {
      if (ProbeAddress(address) == 0) {
        ReadDevice(false);
        StatusBar1->setPanelText(
            5, Utf8(" Запущен ПЕРИОДИЧЕСКИЙ опрос (Т= ") + QString::number(PollPeriod) + "c)");
        ListBox1->hide();
      } else {
        StopPolling(Utf8("sys_num=") + QString::number(address) +
                    Utf8(" перестал отвечать на  scor=") + QString::number(LinkSettings.baud));
      }
      CloseLink();
    } else {
      // A vanished adapter stops polling as a silent device does, with its reason.
      StopPolling(Utf8(" ") + Utf8(err_initPort(code)));
    }
  } else {
    ++LostSpeedCount;
    ListBox1->addLine(QString::number(LostSpeedCount) + Utf8(" scor=0 (пропала скорость) "));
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
  if (KnownSpeedOf(LinkSettings.address) != 0 && LinkConfirmed) {
    if (OpenLink() == 0) {
      ReadDevice(false);
      CloseLink();
    }
  }
}

void TFmain::TabSheet1Hide() { Timer_opros->stop(); }

void TFmain::ConnectPollingHandlers() {
  connect(config->RGtyp_opros, &RadioGroup::click, this, &TFmain::RGtyp_oprosClick);
  connect(ToolButton_Pusk, &QToolButton::clicked, this, &TFmain::ToolButton_PuskClick);
  connect(CBtime_opros, &DropDownList::change, this, &TFmain::CBtime_oprosChange);
  connect(Timer_opros, &QTimer::timeout, this, &TFmain::Timer_oprosTimer);
  connect(TabSheet1, &TabSheet::pageShow, this, &TFmain::TabSheet1Show);
  connect(TabSheet1, &TabSheet::pageHide, this, &TFmain::TabSheet1Hide);
}
