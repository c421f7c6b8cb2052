// Window creation, the start-up connection on every activation, and closing.
#include <QTimer>
#include <QToolBar>

#include "config/ports_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "devicecodec/devicecodec.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/gateways.h"
#include "frame/port_lists.h"
#include "platform/config_dir.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"

namespace {

// Closing a box that the start-up connection showed activates the window again, while the
// box is still unwinding or just after; that activation must not run the connection (and show
// the same box) once more. The guard is up from before the box is shown until one activation
// has taken it, or, when none comes, for a short while after the box has closed.
bool g_skipActivationAfterBox = false;
unsigned g_boxSerial = 0;  // tells a stale expiry of the guard from the current one
constexpr int kActivationAfterBoxMs = 1000;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

void TFmain::FormCreate() {
  PortList = ListPorts();
  for (const std::string& name : PortList) {
    CBports->addItem(QString::fromStdString(name));
    ports->AddMonitorPort(QString::fromStdString(name));
  }
  // Without a port the window stays: a gateway can be added, and a port that appears later is
  // listed when the list drops down. A box to dismiss would tell no more than this line.
  if (PortList.empty() && ReadGateways(IniFile(SettingsFilePath())).empty()) {
    ListBox1->addLine(
        Utf8("список портов пуст: подключите адаптер, запустите симулятор или добавьте шлюз "
             "(«НАСТРОЙКИ» → «сетевой шлюз...»)"));
  }
  move(10, 10);
  connection().MainLink.txCount = 8;
  connection().MainLink.rxCount = 9;
  connection().MainLink.libParam = 20;
  PageControl1->setActivePage(TabSheet1);
  LinkConfirmed = false;
  connection().LinkSettings = LineSettings{};
  connection().MonitorSettings = LineSettings{};
  ports->ShowMonitorPortName(QStringLiteral("COM1"));
  PollPeriodIndex = 1;
  PollPeriod = PollPeriods[PollPeriodIndex];
  Timer_opros->stop();
  PeriodicMode = 0;
  PollingRunning = 0;
  Esysnum->setText(QString::number(connection().LinkSettings.address));
  WritesArmed = 0;
  connection().ExchangeNoted = [this](uint8_t) { ShowLinkStatus(); };
}

void TFmain::FormActivate() {
  if (g_skipActivationAfterBox) {
    g_skipActivationAfterBox = false;
    return;
  }
  TakeTypedAddress(false);  // a number still being typed when a dialog took the focus
  // The address probed below is the one the reads after it go to.
  connection().SetAddress(connection().LinkSettings.address);
  Esysnum->setText(QString::number(connection().LinkSettings.address));
  Esysnum->repaint();

  if (!LinkConfirmed) {
    ComputeTimeouts(connection().LinkSettings.speedCode, 32, connection().MainLink.timeouts);
    const uint32_t code = connection().OpenLink();
    if (code != 0) {
      ListBox1->addLine(Utf8(err_initPort(code)));
    } else {
      const uint16_t status = connection().ProbeAddress(connection().LinkSettings.address);
      if (status == 0) {
        LinkConfirmed = true;
      } else {
        ListBox1->addLine(QString::fromStdString(connection().StatusText(status)));
      }
      connection().CloseLink();
    }
  }
  if (!LinkConfirmed) return;

  CBtime_opros->setItemIndex(PollPeriodIndex);
  CBtime_opros->repaint();
  ComputeTimeouts(connection().LinkSettings.speedCode, 32, connection().MainLink.timeouts);
  const uint32_t code = connection().OpenLink();
  if (code != 0) {
    const QString text = Utf8("ошибка инициализации порта:") + Utf8(err_initPort(code));
    const unsigned serial = ++g_boxSerial;
    g_skipActivationAfterBox = true;
    ShowMessage(text);
    if (g_skipActivationAfterBox) {
      if (!MessageBoxShowsWindow()) {
        g_skipActivationAfterBox = false;  // no window closed, so no activation follows
      } else {
        // The window system may bring the activation only now; if it never comes, the next
        // real activation must run the connection.
        QTimer::singleShot(kActivationAfterBoxMs, this, [serial] {
          if (serial == g_boxSerial) g_skipActivationAfterBox = false;
        });
      }
    }
  } else {
    if (connection().ProbeAddress(connection().LinkSettings.address) == 0) {
      // The table has entries for 1..247 only; the program may hold another address.
      if (connection().LinkSettings.address < sizeof connection().AddressSpeedTable) {
        connection().AddressSpeedTable[connection().LinkSettings.address] =
            connection().LinkSettings.speedCode;
      }
      ReadDevice(true);
      Ed_nameClick();
      Ed_versionClick();
      ToolBar1->show();
    }
    connection().CloseLink();
  }

  ShowLinkStatus();
  Timer_opros->setInterval(1000);

  // Never on the main link's port; the reason goes to ListBox1.
  ports->OpenMonitorAtActivation();

  // Polling that a dialog or message box held runs again.
  if (PollingRunning == 1 && PeriodicMode == 1) Timer_opros->start();
}

void TFmain::FormDeactivate() { Timer_opros->stop(); }

void TFmain::OfferWorkingMode() {
  const uint8_t mode = connection().Image.st_main;
  if (mode == 0) return;
  const regtable::Field& field = regtable::FieldOf(reg::HR_st_main);
  const regtable::Item* item = regtable::FindItem(field, mode);
  const QString name = item ? QString::fromUtf8(item->text).trimmed() : QString::number(mode);
  const QString working = QString::fromUtf8(regtable::FindItem(field, 0)->text);
  // A test mode holds an output at a fixed current: the plant would go on seeing it.
  if (!AskYesNo(Utf8("Прибор в испытательном режиме «") + name +
                Utf8("»: выход держит постоянный ток. Вернуть прибор в режим «") + working +
                Utf8("» перед выходом?"))) {
    return;
  }
  const WriteResult result = WriteRegister(*this, reg::HR_st_main, 0);
  if (result.confirmed()) return;
  const QString reason = result.opened
                             ? QString::fromStdString(CodecStatusText(result.status)).trimmed()
                             : Utf8("порт не открылся");
  ShowMessage(Utf8("Прибор не вернулся в режим «") + working + Utf8("» (") + reason +
              Utf8("): выход по-прежнему держит постоянный ток."));
}

void TFmain::FormClose() {
  // The device in a test mode is the one the values came from, not a newly typed address.
  OfferWorkingMode();
  TakeTypedAddress(false);  // a typed address is kept, as Enter would have
  if (FMsetup) {
    QString error;
    if (!FMsetup->SaveSettings(false, &error)) {
      ShowMessage(Utf8("Не удаётся сохранить настройки: ") + error);
    }
  }
}
