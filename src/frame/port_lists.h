// The port lists ("ПОРТ:" and the UART2 monitor's): the serial ports present, the gateways,
// and the port in use marked as absent when it is neither, so that its name is kept.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "frame/gateways.h"

class DropDownList;
struct LineSettings;

// The ports the window offers: fGetComPorts (the serial ports, then the published ones), or
// what a lister put in by SetPortLister gives.
std::vector<std::string> ListPorts();
// Replaces the listing (tests give the window the ports they control, whatever the machine
// has in /dev); an empty function restores fGetComPorts.
void SetPortLister(std::function<std::vector<std::string>()> lister);

// The text of a port that is not present now.
QString AbsentPortText(const QString& name);
// The port name an item stands for (its text for a plain serial port).
QString PortOfItem(const DropDownList* list, int index);

// Fills list with the serial ports and the gateways and selects the item of wanted: the
// same name, else a serial port on the same device (a name from Windows, "COM3", for what is
// listed here as /dev/ttyS2), else an added item for wanted marked absent. An empty wanted
// selects nothing. Returns the port name selected (empty for none).
QString FillPortList(DropDownList* list, const std::vector<std::string>& serial,
                     const std::vector<Gateway>& gateways, const QString& wanted);

// The line settings in the speed, parity and stop-bit lists; a stored value without an item
// selects nothing.
void ShowLineSettings(const LineSettings& rec, DropDownList* speed, DropDownList* parity,
                      DropDownList* stopBits);
