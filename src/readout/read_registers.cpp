#include "readout/read_registers.h"

#include "lib/devicecodec/devicecodec.h"
#include "lib/modbuslib/modbuslib.h"
#include "link/link.h"
#include "lib/device/register_map.h"
#include "shell/tfmain.h"

uint16_t ReadRegisters(TFmain& window, uint8_t function, uint16_t start, uint16_t count,
                       bool showPacket) {
  mbRead_registers(function, start, count, TxBuffer, kLinkBufferHigh, RxBuffer, kLinkBufferHigh,
                   MainLink);
  if (showPacket) window.ShowPacket();
  if (function == reg::kReadInput) {
    return obrab_buf_readIR_R740(MainLink, RxBuffer, kLinkBufferHigh, start, count, Image);
  }
  return obrab_buf_readHR_R740(MainLink, RxBuffer, kLinkBufferHigh, start, count, Image);
}
