// The device's name and version fields.
#include "lib/devicecodec/devicecodec.h"
#include "lib/modbuslib/modbuslib.h"
#include "link/link.h"
#include "link/register_map.h"
#include "shell/tfmain.h"

namespace {

// Reads one text block on the open link; true when the image now holds it.
bool ReadTextBlock(TFmain& w, uint16_t start) {
  mbRead_registers(reg::kReadInput, start, reg::kTextRegisters, TxBuffer, kLinkBufferHigh, RxBuffer,
                   kLinkBufferHigh, MainLink);
  w.ShowPacket();
  return obrab_buf_readIR_R740(MainLink, RxBuffer, kLinkBufferHigh, start, reg::kTextRegisters,
                               Image) == 0;
}

// The start-up connection reads with its port open; a click at any other time finds the
// port closed and opens it around the read.
template <class Show>
void ReadDeviceText(TFmain& w, Edit* edit, uint16_t start, Show show) {
  const bool ownOpening = MainLink.handle < 0;
  if (ownOpening && OpenLink() != 0) return;
  if (ReadTextBlock(w, start)) edit->setText(show());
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
