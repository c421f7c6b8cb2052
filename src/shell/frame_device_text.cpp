// The device's name and version fields.
#include "link/link.h"
#include "link/register_map.h"
#include "readout/read_registers.h"
#include "shell/tfmain.h"

namespace {

// The start-up connection reads with its port open; a click at any other time finds the
// port closed and opens it around the read.
template <class Show>
void ReadDeviceText(TFmain& w, Edit* edit, uint16_t start, Show show) {
  const bool ownOpening = MainLink.handle < 0;
  if (ownOpening && OpenLink() != 0) return;
  if (ReadRegisters(w, reg::kReadInput, start, reg::kTextRegisters) == 0) edit->setText(show());
  edit->repaint();
  if (ownOpening) CloseLink();
}

}  // namespace

void TFmain::Ed_nameClick() {
  ReadDeviceText(*this, Ed_name, reg::IR_name,
                 [] { return QString::fromStdString(DeviceText(Image.name)); });
}

void TFmain::Ed_versionClick() {
  ReadDeviceText(*this, Ed_version, reg::IR_version,
                 [] { return QString::fromStdString(DeviceText(Image.version)); });
}
