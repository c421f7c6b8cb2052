// What a page may use of the main window around it: the connection to the device, the
// information list, the packet view, the status bar, the link controls, the timers, and the
// activation handler that a search hold defers. The main window is the one frame of the program.
#pragma once

#include <cstdint>

class Connection;
class DropDownList;
class Edit;
class IniFile;
class ListBox;
class QString;
class QTimer;
class QWidget;
class RadioGroup;
class StatusBar;
class TabSheet;
class UpDown;

class Frame {
 public:
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The frame as a window.
  virtual QWidget* frameWidget() = 0;
  // What runs when the frame becomes the active window.
  virtual void FormActivate() = 0;
  // Reads the configuration into the pages that show it.
  virtual void ReadConfiguration() = 0;
  // Reads the device into the pages: everything when full, else the measured values.
  virtual void ReadDevice(bool full) = 0;
  // Shows a stored input calibration point (the 0 % one when zero) wherever the frame
  // shows it besides the calibration page.
  virtual void ShowStoredInputPoint(bool zero, const QString& text) = 0;
  // Shows a confirmed write of count registers from start in every control that shows them,
  // and greys the values it made stale until they are read again.
  virtual void ShowWritten(uint16_t start, uint16_t count) = 0;
  // The window's connection to the device: its links, their settings and the device image.
  virtual Connection& connection() = 0;
  // The settings file the window keeps in memory and writes back; null when there is none.
  // Whatever a page keeps there goes through this one copy, so that no write is lost.
  virtual IniFile* settingsFile() = 0;
  // A read-out asked for on a page: everything when full, else the measured values.
  virtual void ReadOnRequest(bool full) = 0;
  // The poll mode chosen on the configuration page: periodic, else on request.
  virtual void ChoosePollMode(bool periodic) = 0;
  // Lists the ports present now in every port list (the link's and the UART2 monitor's).
  virtual void RefreshPortLists() = 0;

  // The last exchange of the main link into the packet view.
  void ShowPacket();
  // Sets a selector from the device while writes are held, so that its click writes nothing.
  void ShowDeviceItem(RadioGroup* group, int item);

  ListBox* ListBox1 = nullptr;  // the information list
  ListBox* LBtuda = nullptr;    // the packet view: request
  ListBox* LBsuda = nullptr;    // the packet view: reply
  StatusBar* StatusBar1 = nullptr;

  // The link controls: the address, speed, parity and stop bits the main link uses.
  DropDownList* CBscor = nullptr;
  DropDownList* CBparity = nullptr;
  DropDownList* CBstopbit = nullptr;
  Edit* Esysnum = nullptr;
  UpDown* UpDown_adr = nullptr;

  QTimer* Timer_opros = nullptr;   // periodic polling
  QTimer* Timer_system = nullptr;  // the clock

  // 1: a selector click is the user's and its handler writes to the device; 0 while the
  // program sets selectors from device values.
  uint8_t WritesArmed = 0;

 protected:
  ~Frame() = default;
};
