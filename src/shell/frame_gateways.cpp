// Network gateways in the window: the dialog that keeps them, the port lists that offer them
// (rebuilt whenever one drops down, so that a port plugged in later is offered), and the
// status bar's port panel.
#include "config/ports_page.h"
#include "frame/connection.h"
#include "frame/port_lists.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "shell/gateway_dialog.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"

void TFmain::N_gatewaysClick() {
  GatewayDialog dialog(Gateways, this);
  if (dialog.exec() != QDialog::Accepted) return;
  Gateways = dialog.gateways();
  if (IniFile* ini = settingsFile()) {
    WriteGateways(*ini, Gateways);
    QString error;
    if (!ini->UpdateFile(&error)) {
      ShowMessage(QStringLiteral("Не удаётся записать файл настроек: ") + error);
    }
  }
  RefreshPortLists();
}

IniFile* TFmain::settingsFile() { return FMsetup ? &FMsetup->SettingsFile() : nullptr; }

void TFmain::RefreshPortLists() {
  PortList = ListPorts();
  FillPortList(CBports, PortList, Gateways, QString::fromStdString(connection().LinkSettings.port));
  ports->ListMonitorPorts(PortList, QString::fromStdString(connection().MonitorSettings.port));
}

const Gateway* TFmain::GatewayInUse() const {
  return FindGateway(Gateways, connection().LinkSettings.port);
}

QString TFmain::PortPanelText() const {
  const QString prefix = QString::fromUtf8(" Порт: ");
  if (const Gateway* gateway = GatewayInUse()) {
    return prefix + QString::fromUtf8("шлюз ") + gateway->name + QStringLiteral(", ") +
           GatewayAddress(*gateway);
  }
  return prefix + QString::fromStdString(connection().LinkSettings.port);
}

void TFmain::ConnectGatewayHandlers() {
  connect(N_gateways, &QAction::triggered, this, &TFmain::N_gatewaysClick);
  connect(CBports, &DropDownList::dropDown, this, &TFmain::RefreshPortLists);
}
