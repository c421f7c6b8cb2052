// Network gateways in the window, the port lists' absent and late ports, and the UART2
// check's line settings, against the simulator (its gateways on loopback TCP).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "device/register_map.h"
#include "frame/gateways.h"
#include "frame/search_hold.h"
#include "frame/tfmsg.h"
#include "platform/ini_file.h"
#include "shell/gateway_dialog.h"
#include "shell/search.h"
#include "window_fixture.h"

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The simulator with both gateways on loopback, devices as given.
sim::Simulator::Options GatewayOptions(std::vector<sim::DeviceConfig> devices = {}) {
  sim::Simulator::Options options;
  options.devices = std::move(devices);
  options.tcp = "127.0.0.1:0";
  options.rtuTcp = "127.0.0.1:0";
  return options;
}

// Adds the gateways through the dialog of "сетевой шлюз...", as the user fills it in.
void AddInDialog(TFmain& w, const std::vector<Gateway>& gateways) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<GatewayDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    for (const Gateway& g : gateways) {
      dialog->nameEdit->setText(g.name);
      dialog->hostEdit->setText(g.host);
      dialog->portEdit->setValue(g.port);
      dialog->kindList->setCurrentIndex(g.rtuOverTcp ? 1 : 0);
      dialog->addButton->click();
    }
    dialog->okButton->click();
  });
  w.N_gateways->trigger();
  QVERIFY(seen);
}

void Pick(DropDownList* list, int item) {
  list->setCurrentIndex(item);
  emit list->activated(item);  // as the user's pick reports it
}

int ItemOf(DropDownList* list, const QString& text) {
  return list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Drops a port list down and closes it again.
void DropDown(DropDownList* list) {
  list->showPopup();
  list->hidePopup();
}

QString Port(const QString& section) {
  return IniFile(SettingsFilePath()).ReadString(section, U("ПОРТ"), QString());
}

// A loopback TCP port free now, so that a restarted simulator listens where it did before.
uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  if (port == 0) qFatal("no free loopback port");
  return port;
}

}  // namespace

class GatewayTest : public QObject {
  Q_OBJECT

 private slots:
  // A gateway of each kind added in the dialog: kept in the settings file, listed after the
  // serial ports, and a full read-out through it reaches the device; the status bar names it.
  void readOutThroughGateway_data() {
    QTest::addColumn<bool>("rtuOverTcp");
    QTest::newRow("Modbus TCP") << false;
    QTest::newRow("RTU over TCP") << true;
  }
  void readOutThroughGateway() {
    QFETCH(bool, rtuOverTcp);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f, GatewayOptions());
    sim::Simulator& s = f.simulator();
    const Gateway tcp{U("щит 1"), QStringLiteral("127.0.0.1"), s.tcpPort(), false};
    const Gateway rtu{U("щит 2"), QStringLiteral("127.0.0.1"), s.rtuTcpPort(), true};
    AddInDialog(w, {tcp, rtu});

    const std::vector<Gateway> kept = ReadGateways(IniFile(SettingsFilePath()));
    QCOMPARE(kept.size(), size_t{2});
    QCOMPARE(GatewayPortName(kept[0]), QStringLiteral("tcp://127.0.0.1:%1").arg(s.tcpPort()));
    QCOMPARE(GatewayPortName(kept[1]),
             QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(s.rtuTcpPort()));
    QCOMPARE(kept[1].name, U("щит 2"));
    const QStringList items = ItemsOf(w.CBports);
    const int serial = static_cast<int>(w.PortList.size());
    QCOMPARE(items.mid(serial, 2), QStringList({U("щит 1 (127.0.0.1:%1)").arg(s.tcpPort()),
                                                U("щит 2 (127.0.0.1:%1)").arg(s.rtuTcpPort())}));
    // The port in use stays selected.
    QCOMPARE(w.CBports->currentText(), QString::fromStdString(s.rs485Name()));

    const Gateway& g = rtuOverTcp ? rtu : tcp;
    Pick(w.CBports, ItemOf(w.CBports, GatewayItemText(g)));
    QCOMPARE(QString::fromStdString(w.connection().LinkSettings.port), GatewayPortName(g));
    QCOMPARE(QString::fromUtf8(w.connection().MainLink.portName), GatewayPortName(g));
    w.ListBox1->clear();
    s.clearRequests();
    w.BzaprosClick();
    QCOMPARE(f.requests(FullReadout().size()), FullReadout());
    QCOMPARE(w.ListBox1->lines(), QStringList());
    QCOMPARE(f.boxes().texts(), QStringList());

    w.LinkConfirmed = false;
    w.FormActivate();
    QVERIFY(w.LinkConfirmed);
    QCOMPARE(w.StatusBar1->panelText(0),
             U(" Порт: шлюз ") + g.name + U(", 127.0.0.1:") + QString::number(g.port));
    // Closing writes the gateway as the port, and the list offers it at the next start.
    w.FormClose();
    QCOMPARE(Port(U("связь")), GatewayPortName(g));
  }

  // Polling through a gateway that goes away and comes back: one line says the link to it is
  // lost, the timer keeps trying at the poll period, one line says it is back, and the values
  // are read again, all without the user.
  void pollingResumesAfterGatewayReturns_data() {
    QTest::addColumn<bool>("rtuOverTcp");
    QTest::newRow("Modbus TCP") << false;
    QTest::newRow("RTU over TCP") << true;
  }
  void pollingResumesAfterGatewayReturns() {
    QFETCH(bool, rtuOverTcp);
    WindowFixture f;
    sim::Simulator::Options options = GatewayOptions();
    const uint16_t port = FreeLoopbackPort();
    (rtuOverTcp ? options.rtuTcp : options.tcp) = "127.0.0.1:" + std::to_string(port);
    (rtuOverTcp ? options.tcp : options.rtuTcp).clear();
    TFmain& w = ConnectedWindow(f, options);
    sim::Simulator& s = f.simulator();
    const Gateway g{U("щит"), QStringLiteral("127.0.0.1"), port, rtuOverTcp};
    AddInDialog(w, {g});
    Pick(w.CBports, ItemOf(w.CBports, GatewayItemText(g)));
    QCOMPARE(QString::fromUtf8(w.connection().MainLink.portName), GatewayPortName(g));
    w.CBtime_opros->setItemIndex(0);  // 1 s
    w.CBtime_oprosChange();
    w.config->RGtyp_opros->setItemIndex(0);
    w.ListBox1->clear();
    s.clearRequests();
    int ticks = 0;
    QObject::connect(w.Timer_opros, &QTimer::timeout, [&ticks] { ++ticks; });
    w.ToolButton_Pusk->click();
    const QString running = U(" Запущен ПЕРИОДИЧЕСКИЙ опрос (Т= 1c)");
    QTRY_COMPARE_WITH_TIMEOUT(w.StatusBar1->panelText(5), running, 10000);
    QVERIFY(!w.config->LEcurrent->property("stale").toBool());

    s.stop();
    const QString name = U("связь с шлюзом щит (127.0.0.1:%1)").arg(port);
    QTRY_COMPARE_WITH_TIMEOUT(w.ListBox1->lines().size(), 1, 10000);
    const QString lost = w.ListBox1->lines()[0];
    QVERIFY2(lost.startsWith(name + U(" потеряна: ")), qPrintable(lost));
    QVERIFY2(lost.size() > name.size() + 11, qPrintable(lost));  // a reason follows
    QVERIFY2(w.StatusBar1->panelText(5).contains(lost), qPrintable(w.StatusBar1->panelText(5)));
    QVERIFY(w.config->LEcurrent->property("stale").toBool());
    // Another tick on the lost link adds nothing (the counter runs after the window's tick).
    const int lostAt = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks > lostAt, 10000);
    QCOMPARE(w.ListBox1->lines(), QStringList{lost});
    QVERIFY(w.Timer_opros->isActive());
    QCOMPARE(w.config->RGtyp_opros->itemIndex(), 0);

    std::string error;
    QVERIFY2(s.start(&error), error.c_str());
    QTRY_COMPARE_WITH_TIMEOUT(w.ListBox1->lines(), QStringList({lost, name + U(" восстановлена")}),
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(w.StatusBar1->panelText(5), running, 10000);
    QVERIFY(!w.config->LEcurrent->property("stale").toBool());
    QVERIFY(w.Timer_opros->isActive());
    QCOMPARE(w.ToolButton_Pusk->text(), U("стоп"));
    QVERIFY(f.settle());
    QVERIFY(!Requests(s).empty());
    w.ToolButton_Pusk->click();
  }

  // Gateways from the settings file are listed and the stored one selected; a machine with
  // no serial port still starts when it has gateways.
  void gatewaysFromSettingsFile() {
    WindowFixture f;
    f.writeSettings(
        U("[шлюзы]\nЧИСЛО=2\nИМЯ1=щит\nУЗЕЛ1=10.0.0.5\nПОРТ1=502\nВИД1=TCP\n"
          "ИМЯ2=цех\nУЗЕЛ2=10.0.0.6\nПОРТ2=4001\nВИД2=RTU\n"
          "[связь]\nПОРТ=rtu+tcp://10.0.0.6:4001\n"));
    TFmain& w = f.createWindow();
    QCOMPARE(f.boxes().texts(), QStringList());
    QCOMPARE(w.ListBox1->lines(), QStringList());
    const int serial = static_cast<int>(w.PortList.size());
    QCOMPARE(ItemsOf(w.CBports).mid(serial),
             QStringList({U("щит (10.0.0.5:502)"), U("цех (10.0.0.6:4001)")}));
    QCOMPARE(w.CBports->currentText(), U("цех (10.0.0.6:4001)"));
    QCOMPARE(QString::fromUtf8(w.connection().MainLink.portName),
             QStringLiteral("rtu+tcp://10.0.0.6:4001"));
    QCOMPARE(w.PortPanelText(), U(" Порт: шлюз цех, 10.0.0.6:4001"));
  }

  // A machine with no port and no gateway yet: no box to dismiss, the information list says
  // what to do, and the window goes on, so that a gateway added then reaches the device.
  void noPortAtAllThenAGateway() {
    WindowFixture f;
    TFmain& w = f.createWindow();
    QVERIFY(w.PortList.empty());
    QCOMPARE(f.boxes().texts(), QStringList());
    QCOMPARE(w.ListBox1->lines(),
             QStringList{U("список портов пуст: подключите адаптер, запустите симулятор или "
                           "добавьте шлюз («НАСТРОЙКИ» → «сетевой шлюз...»)")});

    sim::Simulator& s = f.startSimulator(GatewayOptions());
    AddInDialog(w, {{U("шлюз"), QStringLiteral("127.0.0.1"), s.tcpPort(), false}});
    Pick(w.CBports, ItemOf(w.CBports, U("шлюз (127.0.0.1:%1)").arg(s.tcpPort())));
    w.FormActivate();
    QVERIFY(w.LinkConfirmed);
    QCOMPARE(f.boxes().texts(), QStringList());
  }

  // Both searches on a gateway say why and probe each address once, at the selected speed.
  void searchesOnGatewayProbeAddressesOnly_data() {
    QTest::addColumn<int>("search");  // 1 "поиск скорости", 2 "поиск прибора"
    QTest::newRow("speed search") << 1;
    QTest::newRow("device search") << 2;
  }
  void searchesOnGatewayProbeAddressesOnly() {
    QFETCH(int, search);
    WindowFixture f;
    TFmain& w = ConnectedWindow(f, GatewayOptions({{1, 9600}, {3, 9600}}));
    sim::Simulator& s = f.simulator();
    TFmsg wait(&w);
    Fmsg = &wait;
    AddInDialog(w, {{U("шлюз"), QStringLiteral("127.0.0.1"), s.rtuTcpPort(), true}});
    Pick(w.CBports, static_cast<int>(w.PortList.size()));
    SetSearchLastAddress(4);
    s.clearRequests();
    f.boxes().clear();
    if (search == 1) w.N_poisk_scorClick();
    if (search == 2) w.N_poisk_priborClick();
    SetSearchLastAddress(247);
    Fmsg = nullptr;

    QCOMPARE(f.boxes().texts(),
             QStringList({U("Скорость линии за сетевым шлюзом задаётся на самом шлюзе: ищутся "
                            "только адреса, на выбранной скорости.")}));
    QVERIFY(f.settle());
    std::vector<int> addresses;
    for (const sim::RequestRecord& r : s.requests()) {
      if (marker::IsMarker(r)) continue;
      addresses.push_back(r.address);
      QCOMPARE(r.baud, 9600u);
    }
    QCOMPARE(addresses, std::vector<int>({1, 2, 3, 4}));
    QCOMPARE(w.connection().LinkSettings.baud, 9600u);
    QCOMPARE(w.connection().LinkSettings.address, uint8_t{3});
    QCOMPARE(QString::fromStdString(w.connection().LinkSettings.port),
             QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(s.rtuTcpPort()));
  }

  // A stored port that is absent at start-up is listed as absent and kept in the file; once
  // it appears, dropping the list down offers it and the link reaches the device. Both the
  // main list and the UART2 monitor's.
  void absentPortKeptAndOfferedLater() {
    WindowFixture f;
    sim::Simulator& s = f.startSimulator();
    const QString main = QStringLiteral("later-rs485");
    const QString monitor = QStringLiteral("later-uart2");
    f.writeSettings(U("[связь]\nПОРТ=%1\n[Uart2]\nПОРТ=%2\n").arg(main, monitor));
    TFmain& w = f.createWindow();
    w.FormActivate();
    QVERIFY(!w.LinkConfirmed);
    QCOMPARE(w.CBports->currentText(), main + U(" (нет)"));
    QCOMPARE(w.ports->CBports_simulUart2->currentText(), monitor + U(" (нет)"));
    QCOMPARE(QString::fromStdString(w.connection().LinkSettings.port), main);
    w.FormClose();
    QCOMPARE(Port(U("связь")), main);
    QCOMPARE(Port(U("Uart2")), monitor);

    // The ports appear under the stored names.
    const std::string dir = PortDirectory() + "/";
    QCOMPARE(symlink(s.rs485Path().c_str(), (dir + main.toStdString()).c_str()), 0);
    QCOMPARE(symlink(ResolvePortName(s.uart2Name()).c_str(), (dir + monitor.toStdString()).c_str()),
             0);
    DropDown(w.CBports);
    QCOMPARE(w.CBports->currentText(), main);
    QCOMPARE(w.ports->CBports_simulUart2->currentText(), monitor);
    QVERIFY(ItemOf(w.CBports, main + U(" (нет)")) < 0);
    w.FormActivate();
    QVERIFY(w.LinkConfirmed);

    // A port picked by the user is what closing writes.
    const int other = ItemOf(w.CBports, QString::fromStdString(s.rs485Name()));
    QVERIFY(other >= 0);
    Pick(w.CBports, other);
    w.FormClose();
    QCOMPARE(Port(U("связь")), QString::fromStdString(s.rs485Name()));
  }

  // The UART2 check uses the speed, stop bits and address set on the page, and saving keeps
  // them in [Uart2]: at the device's UART2 speed the packet arrives, at another it does not.
  void uart2CheckUsesPageSettings_data() {
    QTest::addColumn<int>("speedItem");  // 0 = 4800, 1 = 9600, ...
    QTest::addColumn<bool>("received");
    QTest::newRow("device's speed") << 2 << true;
    QTest::newRow("another speed") << 1 << false;
  }
  void uart2CheckUsesPageSettings() {
    QFETCH(int, speedItem);
    QFETCH(bool, received);
    WindowFixture f;
    sim::Simulator& s = f.startSimulator();
    s.setRegister(1, reg::HR_uart2_scor, 3);  // 19200
    s.setRegister(1, reg::HR_uart2_tUart, 200);
    s.setRegister(1, reg::HR_Uart2Packet, 0);
    s.setRegister(1, reg::HR_enableUart2, 1);
    // The file names another speed and stop bits than the device's.
    f.writeSettings(
        U("[связь]\nПОРТ=%1\n[Uart2]\nПОРТ=%2\nСКОРОСТЬ=4800\nСТОПБИТ=2\nНОМЕР=1\n")
            .arg(QString::fromStdString(s.rs485Name()), QString::fromStdString(s.uart2Name())));
    TFmain& w = f.createWindow();
    w.connection().Image.deviceUart2 = 0;
    w.connection().Image.packetUart2 = 0;
    w.connection().Image.enableUart2 = 1;
    w.FormActivate();
    QVERIFY(w.LinkConfirmed);
    QCOMPARE(w.ports->CBscor_simulUart2->currentText(), QStringLiteral("4800"));
    w.ports->ChBox_1->setChecked(true);

    Pick(w.ports->CBscor_simulUart2, speedItem);
    Pick(w.ports->CBstopbit_simulUart2, 0);
    w.ports->Esysnum_simulUart2->setText(QStringLiteral("5"));
    QCOMPARE(w.connection().MonitorLink.baud, w.ports->CBscor_simulUart2->currentText().toUInt());
    QCOMPARE(w.connection().MonitorLink.stopBits, uint8_t{1});
    QCOMPARE(w.connection().MonitorLink.address, uint8_t{5});
    w.ports->B_prov_simulUart2->click();
    QCOMPARE(f.boxes().texts().contains(U("не поступали данные по Uart2")), !received);
    QCOMPARE(!w.ports->Ed_dataUart2->text().isEmpty(), received);

    w.FormClose();
    const IniFile ini(SettingsFilePath());
    QCOMPARE(ini.ReadInteger(U("Uart2"), U("СКОРОСТЬ"), 0),
             static_cast<int>(w.ports->CBscor_simulUart2->currentText().toUInt()));
    QCOMPARE(ini.ReadInteger(U("Uart2"), U("СТОПБИТ"), 0), 1);
    QCOMPARE(ini.ReadInteger(U("Uart2"), U("НОМЕР"), 0), 5);
  }
};

QTEST_MAIN(GatewayTest)
#include "gateway_test.moc"
