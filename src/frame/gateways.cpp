/*
 * Turns gateways into port names and list texts, and reads and writes them as numbered keys in one
 * settings section. ReadGateways drops entries that cannot be opened. FindGateway maps a port name
 * chosen in the list back to its gateway.
 */
#include "frame/gateways.h"

#include "platform/ini_file.h"
#include "portlib/net_port.h"
#include "settings/settings_schema.h"

namespace {

using settings::kGateway;
// This is checked at compile time: the schema's default port is the Modbus TCP port, so an entry
// without a port key gets that port.
static_assert(kGateway.port.value == kModbusTcpPort, "a gateway's port defaults to Modbus TCP's");

QString Name(const char* text) { return QString::fromUtf8(text); }

const QString kSection = Name(settings::kGatewaysSection);
const QString kCount = Name(kGateway.count.name);
const QString kName = Name(kGateway.name.name);
const QString kHost = Name(kGateway.host.name);
const QString kPort = Name(kGateway.port.name);
const QString kKind = Name(kGateway.kind.name);
const QString kRtu = Name(kGateway.rtuKind);
const QString kTcp = Name(kGateway.tcpKind);

// Keys are numbered from 1: Key(kHost, 2) is the host key name followed by "2".
QString Key(const QString& key, int number) { return key + QString::number(number); }

}  // namespace

QString GatewayPortName(const Gateway& gateway) {
  return (gateway.rtuOverTcp ? QStringLiteral("rtu+tcp://") : QStringLiteral("tcp://")) +
         GatewayAddress(gateway);
}

QString GatewayAddress(const Gateway& gateway) {
  return gateway.host + QLatin1Char(':') + QString::number(gateway.port);
}

QString GatewayItemText(const Gateway& gateway) {
  return gateway.name + QStringLiteral(" (") + GatewayAddress(gateway) + QLatin1Char(')');
}

bool IsGatewayPortName(const std::string& portName) { return IsNetPortName(portName.c_str()); }

const Gateway* FindGateway(const std::vector<Gateway>& gateways, const std::string& portName) {
  for (const Gateway& gateway : gateways) {
    // The whole port name is compared, so two entries with the same address but different kinds
    // stay apart.
    if (GatewayPortName(gateway).toStdString() == portName) return &gateway;
  }
  return nullptr;
}

std::vector<Gateway> ReadGateways(const IniFile& ini) {
  std::vector<Gateway> out;
  const int count = ini.ReadInteger(kSection, kCount, kGateway.count.Integer());
  // Entries past the schema's maximum are ignored even when the stored count is larger.
  for (int i = 1; i <= count && i <= kGateway.maxCount; ++i) {
    Gateway gateway;
    gateway.name = ini.ReadString(kSection, Key(kName, i), Name(kGateway.name.text));
    gateway.host = ini.ReadString(kSection, Key(kHost, i), Name(kGateway.host.text));
    gateway.port = ini.ReadInteger(kSection, Key(kPort, i), kGateway.port.Integer());
    // Any kind but the RTU word, compared without regard to case, means Modbus TCP.
    gateway.rtuOverTcp = ini.ReadString(kSection, Key(kKind, i), Name(kGateway.kind.text))
                             .compare(kRtu, Qt::CaseInsensitive) == 0;
    // An entry without a host or with a port out of range cannot be opened.
    if (gateway.host.isEmpty() || !kGateway.port.Takes(gateway.port)) continue;
    // A blank name falls back to the host, so every list item has a name.
    if (gateway.name.isEmpty()) gateway.name = gateway.host;
    out.push_back(gateway);
  }
  return out;
}

void WriteGateways(IniFile& ini, const std::vector<Gateway>& gateways) {
  // Entries past the count are left in the file and ignored; the reader stops at the count.
  ini.WriteInteger(kSection, kCount, static_cast<int>(gateways.size()));
  int i = 0;
  for (const Gateway& gateway : gateways) {
    // Numbers are rewritten from 1 in vector order, so entries skipped on reading leave no gap
    // after the next write.
    ++i;
    ini.WriteString(kSection, Key(kName, i), gateway.name);
    ini.WriteString(kSection, Key(kHost, i), gateway.host);
    ini.WriteInteger(kSection, Key(kPort, i), gateway.port);
    ini.WriteString(kSection, Key(kKind, i), gateway.rtuOverTcp ? kRtu : kTcp);
  }
}
