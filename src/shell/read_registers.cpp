/*
 * Runs one read on MainLink and refreshes the window's packet view unless showPacket is false,
 * then returns the read's status.
 */
#include "shell/read_registers.h"

#include "link/main_link.h"
#include "shell/tfmain.h"

uint16_t ReadRegisters(TFmain& window, uint8_t function, uint16_t start, uint16_t count,
                       bool showPacket) {
  const uint16_t status = MainLink.readOnce(function, start, count);
  if (showPacket) window.ShowPacket();
  return status;
}
