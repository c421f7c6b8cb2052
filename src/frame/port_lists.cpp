/*
 * Fills a port drop-down with serial port names followed by gateway items, and finds the item that
 * stands for a remembered port name. Gateway items carry their port name as item data and serial
 * items carry none, so PortOfItem reads the data first and falls back to the text. ListPorts goes
 * through a replaceable lister held in a function-local static, which SetPortLister swaps for
 * every later call.
 */
#include "frame/port_lists.h"

#include <QSignalBlocker>
#include <cstdlib>
#include <utility>

#include "link/link.h"
#include "portlib/portlib.h"
#include "widgets/dropdownlist.h"

namespace {

// The device a port name stands for: the path it resolves to, and that path with its
// symbolic links followed when the device exists (empty otherwise).
struct PortDevice {
  std::string path;
  std::string real;
};

PortDevice DeviceOfPort(const QString& name) {
  PortDevice device;
  device.path = ResolvePortName(name.toStdString());
  // realpath given nullptr allocates its result, which is freed with std::free. It returns null
  // when the path does not resolve, which leaves real empty.
  if (char* real = realpath(device.path.c_str(), nullptr)) {
    device.real = real;
    std::free(real);
  }
  return device;
}

bool SameDevice(const PortDevice& a, const PortDevice& b) {
  // Real paths decide only when both are known; otherwise the resolved names must match exactly.
  if (!a.real.empty() && !b.real.empty()) return a.real == b.real;
  return a.path == b.path;
}

std::function<std::vector<std::string>()>& Lister() {
  static std::function<std::vector<std::string>()> lister;
  return lister;
}

}  // namespace

std::vector<std::string> ListPorts() { return Lister() ? Lister()() : fGetComPorts(); }

void SetPortLister(std::function<std::vector<std::string>()> lister) {
  Lister() = std::move(lister);
}

QString AbsentPortText(const QString& name) { return name + QStringLiteral(" (нет)"); }

QString PortOfItem(const DropDownList* list, int index) {
  if (index < 0 || index >= list->count()) return QString();
  const QVariant data = list->itemData(index);
  return data.isValid() ? data.toString() : list->itemText(index);
}

QString FillPortList(DropDownList* list, const std::vector<std::string>& serial,
                     const std::vector<Gateway>& gateways, const QString& wanted) {
  // The list's signals stay blocked for the whole rebuild, so listeners see none of the
  // intermediate states.
  const QSignalBlocker block(list);
  list->clear();
  for (const std::string& name : serial) list->addItem(QString::fromStdString(name));
  for (const Gateway& gateway : gateways) {
    list->addItem(GatewayItemText(gateway), GatewayPortName(gateway));
  }
  int index = -1;
  if (!wanted.isEmpty()) {
    for (int i = 0; i < list->count() && index < 0; ++i) {
      if (PortOfItem(list, i) == wanted) index = i;
    }
    // Gateway names stand for no device, so only a serial name is matched by device. Only the
    // first serial.size() items are serial ports, so a gateway item is never taken here.
    if (index < 0 && !IsGatewayPortName(wanted.toStdString())) {
      const PortDevice device = DeviceOfPort(wanted);
      for (int i = 0; i < static_cast<int>(serial.size()) && index < 0; ++i) {
        if (SameDevice(DeviceOfPort(list->itemText(i)), device)) index = i;
      }
    }
    if (index < 0) {
      const Gateway* gateway = FindGateway(gateways, wanted.toStdString());
      // For example, wanted "/dev/ttyUSB0" with no such item adds "/dev/ttyUSB0 (нет)" with the
      // name as data, so PortOfItem still returns "/dev/ttyUSB0".
      list->addItem(AbsentPortText(gateway ? GatewayItemText(*gateway) : wanted), wanted);
      index = list->count() - 1;
    }
  }
  list->setItemIndex(index);
  return PortOfItem(list, index);
}

void ShowLineSettings(const LineSettings& rec, DropDownList* speed, DropDownList* parity,
                      DropDownList* stopBits) {
  auto select = [](DropDownList* list, int index) {
    // A stored code outside the list selects nothing. A speedCode of 1 selects item 0, while a
    // speedCode of 0 gives -1.
    list->setItemIndex(index >= 0 && index < list->count() ? index : -1);
  };
  select(speed, rec.speedCode - 1);
  select(parity, rec.parity);
  select(stopBits, rec.stopBits - 1);
}
