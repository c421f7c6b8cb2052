/*
 * Sends one register read over MainLink through TxBuffer and RxBuffer, shows the exchange when
 * asked, and decodes the reply into Image. It then reports the exchange to NoteExchange and
 * returns the decoder's status, 0 on success.
 */
#include "readout/read_registers.h"

#include "lib/devicecodec/devicecodec.h"
#include "lib/modbuslib/modbuslib.h"
#include "link/exchange_watch.h"
#include "link/link.h"
#include "lib/device/register_map.h"
#include "shell/tfmain.h"

uint16_t ReadRegisters(TFmain& window, uint8_t function, uint16_t start, uint16_t count,
                       bool showPacket) {
  mbRead_registers(function, start, count, TxBuffer, kLinkBufferHigh, RxBuffer, kLinkBufferHigh,
                   MainLink);
  if (showPacket) window.ShowPacket();
  // Any function other than reg::kReadInput is decoded as a holding-register reply.
  const uint16_t status =
      function == reg::kReadInput
          ? obrab_buf_readIR_R740(MainLink, RxBuffer, kLinkBufferHigh, start, count, Image)
          : obrab_buf_readHR_R740(MainLink, RxBuffer, kLinkBufferHigh, start, count, Image);
  NoteExchange(function, start, count, status);
  return status;
}
