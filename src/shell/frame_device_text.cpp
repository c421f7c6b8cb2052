// The device's name and version fields.
#include "device/register_map.h"
#include "frame/connection.h"
#include "frame/read_registers.h"
#include "shell/tfmain.h"

namespace {

// The start-up connection reads with its port open; a click at any other time finds the
// port closed and opens it around the read.
void ReadDeviceText(TFmain& w, Edit* edit, uint16_t start, const uint8_t (&field)[21]) {
  const bool ownOpening = w.connection().MainLink.handle < 0;
  if (ownOpening && w.connection().OpenLink() != 0) return;
  if (ReadRegisters(w, reg::kReadInput, start, reg::kTextRegisters) == 0) {
    edit->setText(QString::fromStdString(DeviceText(field)));
  }
  edit->repaint();
  if (ownOpening) w.connection().CloseLink();
}

}  // namespace

void TFmain::Ed_nameClick() {
  ReadDeviceText(*this, Ed_name, reg::IR_name, connection().Image.name);
}

void TFmain::Ed_versionClick() {
  ReadDeviceText(*this, Ed_version, reg::IR_version, connection().Image.version);
}
