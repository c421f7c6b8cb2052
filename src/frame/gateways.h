// The network gateways the user has added: kept in the settings file in a section of their
// own and offered in the port list after the serial ports.
#pragma once

#include <QString>
#include <string>
#include <vector>

class IniFile;

struct Gateway {
  QString name;
  QString host;
  int port = 502;
  bool rtuOverTcp = false;  // RTU frames through a transparent gateway, else Modbus TCP
};

// The port name the link opens: "tcp://HOST:PORT" or "rtu+tcp://HOST:PORT".
QString GatewayPortName(const Gateway& gateway);
// "HOST:PORT".
QString GatewayAddress(const Gateway& gateway);
// The gateway's item in the port list: "NAME (HOST:PORT)".
QString GatewayItemText(const Gateway& gateway);
// True for a network port name.
bool IsGatewayPortName(const std::string& portName);
// The gateway with that port name; null when there is none.
const Gateway* FindGateway(const std::vector<Gateway>& gateways, const std::string& portName);

std::vector<Gateway> ReadGateways(const IniFile& ini);
void WriteGateways(IniFile& ini, const std::vector<Gateway>& gateways);
