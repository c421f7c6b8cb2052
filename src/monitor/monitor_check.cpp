// The UART2 check on the page "параметры портов": its controls, the monitor port, the
// receive thread's start and end, and the check itself.
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "config/ports_page.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/frame.h"
#include "frame/port_lists.h"
#include "frame/search_hold.h"
#include "monitor/comm_thread.h"
#include "monitor/meter_decode.h"
#include "monitor/monitor_port.h"
#include "platform/message_box.h"
#include "platform/serial_handle.h"
#include "portlib/portlib.h"
#include "widgets/statusbar.h"

namespace {

constexpr int kCheckMs = 1000;

// The page's records of its checks, made with the first check.
MonitorRecords& RecordsOf(PortsPage& page) {
  if (!page.Uart2Records) page.Uart2Records.reset(new MonitorRecords);
  return *page.Uart2Records;
}

bool g_checkRunning = false;
uint32_t g_lastOpenCode = 0;  // why StartMonitor found no open port

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

QString DecimalPoint() { return QLocale::system().decimalPoint(); }

// The general floating-point text with the user's decimal separator.
QString FloatText(double value) {
  return Utf8(GeneralFloatText(value, '.')).replace(QLatin1Char('.'), DecimalPoint());
}

bool SameTimeouts(const PortTimeouts& a, const PortTimeouts& b) {
  return a.RIT == b.RIT && a.RTTM == b.RTTM && a.RTTC == b.RTTC && a.WTTM == b.WTTM &&
         a.WTTC == b.WTTC;
}

// Runs the event loop for a while: the window repaints and queued calls run.
void WaitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The page's port flag stays set once the port has opened.
uint32_t OpenMonitorPortOf(PortsPage& page) {
  const uint32_t code = OpenMonitorPort(page.frame.connection());
  if (code == 0) page.MonitorOpen = true;
  return code;
}

}  // namespace

void PortsPage::ChBox_1Click() {
  GB_R740_simulUart2->setVisible(ChBox_1->isChecked());
  RG_numCI_MI->setVisible(RGdeviceUart2->itemIndex() == 1);
  if (!ChBox_1->isChecked()) ChBox_2->setChecked(false);
}

void PortsPage::ChBox_2Click() { Panel_ThreadUart2->setVisible(ChBox_2->isChecked()); }

void PortsPage::CBscor_simulUart2Change() {
  const int index = CBscor_simulUart2->itemIndex();
  if (index < 0) return;
  frame.connection().MonitorSettings.baud = CBscor_simulUart2->itemText(index).toUInt();
  frame.connection().MonitorSettings.speedCode = static_cast<uint8_t>(index + 1);
  ApplyMonitorLine();
}

void PortsPage::CBparity_simulUart2Change() {
  const int index = CBparity_simulUart2->itemIndex();
  if (index < 0) return;
  frame.connection().MonitorSettings.parity = static_cast<uint8_t>(index);
  ApplyMonitorLine();
}

void PortsPage::CBstopbit_simulUart2Change() {
  const int index = CBstopbit_simulUart2->itemIndex();
  if (index < 0) return;
  frame.connection().MonitorSettings.stopBits = static_cast<uint8_t>(index + 1);
  ApplyMonitorLine();
}

void PortsPage::Esysnum_simulUart2Change() {
  bool ok = false;
  const int value = Esysnum_simulUart2->text().trimmed().toInt(&ok, 10);
  // A number being typed may pass through values out of range: those are not taken.
  if (!ok || value < UpDown_adr_simulUart2->min() || value > UpDown_adr_simulUart2->max()) return;
  frame.connection().MonitorSettings.address = static_cast<uint8_t>(value);
  UpDown_adr_simulUart2->setPosition(value);
  ApplyMonitorLine();
}

void PortsPage::UpDown_adr_simulUart2ChangingEx(bool& allowChange, int newValue, int) {
  allowChange = true;
  if (newValue < UpDown_adr_simulUart2->min() || newValue > UpDown_adr_simulUart2->max()) return;
  frame.connection().MonitorSettings.address = static_cast<uint8_t>(newValue);
  Esysnum_simulUart2->setText(QString::number(newValue));
  ApplyMonitorLine();
}

void PortsPage::ApplyMonitorLine() {
  frame.connection().MonitorLink.baud = frame.connection().MonitorSettings.baud;
  frame.connection().MonitorLink.speedCode = frame.connection().MonitorSettings.speedCode;
  frame.connection().MonitorLink.parity = frame.connection().MonitorSettings.parity;
  frame.connection().MonitorLink.stopBits = frame.connection().MonitorSettings.stopBits;
  frame.connection().MonitorLink.address = frame.connection().MonitorSettings.address;
  // A port held open keeps its old line settings: it is opened again with the new ones.
  if (g_checkRunning || frame.connection().MonitorLink.handle == -1) return;
  ComputeMonitorTimeouts(frame.connection(),
                         MonitorPacketLength(frame.connection().Image.deviceUart2),
                         frame.connection().MonitorLink.timeouts);
  const uint32_t code = OpenMonitorPortOf(*this);
  if (code != 0) ShowMessage(MonitorOpenErrorText(frame.connection(), code));
}

void PortsPage::Memo1DblClick() { Memo1->clear(); }

void PortsPage::CBports_simulUart2Change() {
  if (g_checkRunning) return;  // the thread reads the port that this would close
  const QString name = PortOfItem(CBports_simulUart2, CBports_simulUart2->itemIndex());
  frame.connection().MonitorSettings.port = name.toStdString();
  SetLinkPortName(frame.connection().MonitorLink, frame.connection().MonitorSettings.port);
  if ((name.contains(QStringLiteral("COM")) || name.contains(QStringLiteral("com"))) &&
      name.size() > 3) {
    bool ok = false;
    const int number = name.mid(3).toInt(&ok, 10);
    if (ok) {
      frame.connection().MonitorLink.portNumber = static_cast<uint8_t>(number);
    } else {
      ShowMessage("ошибка номера порта");
    }
  }
  edComPort->setText(name);
  ComputeMonitorTimeouts(frame.connection(),
                         MonitorPacketLength(frame.connection().Image.deviceUart2),
                         frame.connection().MonitorLink.timeouts);
  const uint32_t code = OpenMonitorPortOf(*this);
  if (code != 0) ShowMessage(MonitorOpenErrorText(frame.connection(), code));
}

void PortsPage::RecordsDeleter::operator()(MonitorRecords* records) const { delete records; }

void PortsPage::OpenMonitorAtActivation() {
  if (MonitorOpen) return;
  ComputeMonitorTimeouts(frame.connection(),
                         MonitorPacketLength(frame.connection().Image.deviceUart2),
                         frame.connection().MonitorLink.timeouts);
  const uint32_t code = OpenMonitorPortOf(*this);
  if (code != 0) frame.ListBox1->addLine(Utf8(MonitorOpenErrorText(frame.connection(), code)));
}

bool PortsPage::StartMonitor() {
  MonitorRecords& records = RecordsOf(*this);
  records.ReceivedCount = 0;
  records.Uart2DataReceived = 0;
  const uint8_t meterMode = frame.connection().Image.deviceUart2;
  // Reads are bounded for the mode's packets at the port's speed; a port opened for the
  // other mode is opened again.
  PortTimeouts wanted;
  ComputeMonitorTimeouts(frame.connection(), MonitorPacketLength(meterMode), wanted);
  // A held handle whose adapter was pulled out stays dead; the port may be back under its
  // name, so it counts as none.
  PortTimeouts held;
  uint32_t lines = 0;
  if (frame.connection().MonitorLink.handle == -1 ||
      !HandleTimeouts(frame.connection().MonitorLink.handle, held) || !SameTimeouts(held, wanted) ||
      !GetCommModemStatus(frame.connection().MonitorLink.handle, &lines)) {
    frame.connection().MonitorLink.timeouts = wanted;
    g_lastOpenCode = OpenMonitorPortOf(*this);
    if (g_lastOpenCode != 0) return false;
  }
  // The thread gets its own copy of all it reads.
  MonitorJob job;
  job.handle = frame.connection().MonitorLink.handle;
  job.timeouts = wanted;
  job.meterMode = meterMode;
  job.address = frame.connection().MonitorLink.address;
  job.valueChoice = static_cast<uint8_t>(RG_numCI_MI->itemIndex());
  job.kind = MeterKindOf(frame.connection().Image);
  job.records = records;

  CommThread1 = new TCommThread1(job);
  connect(CommThread1, &TCommThread1::received, LbRecv, &QLabel::setText, Qt::QueuedConnection);
  CommThread1->start();
  Memo1->appendPlainText(QStringLiteral("pusk: StartService1  started... "));
  return true;
}

void PortsPage::StopMonitor() {
  if (!CommThread1) return;
  CommThread1->requestInterruption();
  // The loop ends after its current read. Meanwhile the event loop runs, so that the read
  // texts it queued are shown.
  if (!CommThread1->isFinished()) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, &loop, [&loop] {
      if (CommThread1->isFinished()) loop.quit();
    });
    poll.start();
    loop.exec();
  }
  CommThread1->wait();
  const MonitorOutcome outcome = CommThread1->outcome();
  // What the thread queued in its last moments.
  QCoreApplication::sendPostedEvents(LbRecv, QEvent::MetaCall);
  delete CommThread1;
  CommThread1 = nullptr;

  MonitorRecords& records = RecordsOf(*this);
  records = outcome.records;
  if (records.ReceivedCount > 0) {
    frame.connection().MonitorLink.rxCount = static_cast<uint8_t>(records.ReceivedCount);
  }
  if (outcome.end == MonitorEnd::kRequested) MonitorReport();
}

void PortsPage::MonitorReport() {
  const MonitorRecords& r = RecordsOf(*this);
  Memo1->appendPlainText(QStringLiteral(" 1UpdateData:: ReceiveBytes=") +
                         QString::number(r.ReceivedCount));
  Memo1->appendPlainText(QStringLiteral(" zn_flUart2=") + FloatText(r.Uart2Value));
  if (r.ReceivedCount == 0) {
    Memo1->appendPlainText(QString::fromUtf8("нету данных"));
  } else {
    QString bytes;
    const uint32_t n = std::min<uint32_t>(r.ReceivedCount, kReceiveBufferSize);
    for (uint32_t i = 0; i < n; ++i) {
      bytes += QStringLiteral("%1 ").arg(r.ReceiveBuffer[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    Memo1->appendPlainText(bytes);
  }
  Memo1->repaint();
}

void PortsPage::B_prov_simulUart2Click() {
  // One check at a time, and none during a search.
  if (g_checkRunning || SearchRunning()) return;
  g_checkRunning = true;
  B_prov_simulUart2->setEnabled(false);
  Ed_dataUart2->setText(QString());
  Ed_dataUart2->repaint();

  bool started = false;
  {
    // Only the thread's texts run meanwhile: input is swallowed and the timers are held, so
    // nothing closes the port the thread reads.
    SearchHold hold(frame);
    started = StartMonitor();
    WaitMs(kCheckMs);
    StopMonitor();
  }
  if (!started) {
    const std::string why = MonitorOpenErrorText(frame.connection(), g_lastOpenCode);
    frame.ListBox1->addLine(g_lastOpenCode == kMonitorOnMainPort
                                ? Utf8(why)
                                : QString::fromUtf8("порт Uart2 не открыт: ") + Utf8(why));
  }

  const MonitorRecords& records = RecordsOf(*this);
  if (records.Uart2DataReceived) {
    Ed_dataUart2->setText(FloatText(records.Uart2Value));
  } else {
    ShowMessage("не поступали данные по Uart2");
  }
  for (const std::string& line : MeterListingLines(records, '.')) {
    frame.ListBox1->addLine(Utf8(line).replace(QLatin1Char('.'), DecimalPoint()));
  }
  B_prov_simulUart2->setEnabled(true);
  g_checkRunning = false;
}

void PortsPage::AddMonitorPort(const QString& name) { CBports_simulUart2->addItem(name); }

QString PortsPage::ListMonitorPorts(const std::vector<std::string>& serial, const QString& wanted) {
  return FillPortList(CBports_simulUart2, serial, {}, wanted);
}

void PortsPage::ShowMonitorSettings() {
  ShowLineSettings(frame.connection().MonitorSettings, CBscor_simulUart2, CBparity_simulUart2,
                   CBstopbit_simulUart2);
  Esysnum_simulUart2->setText(QString::number(frame.connection().MonitorSettings.address));
  UpDown_adr_simulUart2->setPosition(frame.connection().MonitorSettings.address);
  ShowMonitorPortName(QString::fromStdString(frame.connection().MonitorSettings.port));
}

void PortsPage::ShowMonitorPortName(const QString& name) { edComPort->setText(name); }

void PortsPage::ConnectMonitorHandlers() {
  connect(ChBox_1, &CheckBox::click, this, &PortsPage::ChBox_1Click);
  connect(ChBox_2, &CheckBox::click, this, &PortsPage::ChBox_2Click);
  connect(CBports_simulUart2, &DropDownList::change, this, &PortsPage::CBports_simulUart2Change);
  // The list offers the ports present when it drops down.
  connect(CBports_simulUart2, &DropDownList::dropDown, this, [this] { frame.RefreshPortLists(); });
  connect(CBscor_simulUart2, &DropDownList::change, this, &PortsPage::CBscor_simulUart2Change);
  connect(CBparity_simulUart2, &DropDownList::change, this, &PortsPage::CBparity_simulUart2Change);
  connect(CBstopbit_simulUart2, &DropDownList::change, this,
          &PortsPage::CBstopbit_simulUart2Change);
  connect(Esysnum_simulUart2, &Edit::change, this, &PortsPage::Esysnum_simulUart2Change);
  UpDown_adr_simulUart2->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_adr_simulUart2ChangingEx(allow, value, direction);
  };
  connect(Memo1, &Memo::dblClick, this, &PortsPage::Memo1DblClick);
  connect(B_prov_simulUart2, &QPushButton::clicked, this, &PortsPage::B_prov_simulUart2Click);
}
