#include "frame/read_registers.h"

#include "device/register_map.h"
#include "frame/connection.h"
#include "frame/frame.h"

uint16_t ReadRegisters(Frame& window, uint8_t function, uint16_t start, uint16_t count,
                       bool showPacket) {
  Connection& c = window.connection();
  const uint16_t status = c.MainLink.readOnce(function, start, count);
  c.NoteExchange(c.MainLink.address, status);
  if (showPacket) window.ShowPacket();
  return status;
}

uint16_t ReadCalibrationBlock(Frame& window) {
  using namespace reg;
  // The first failure ends the block: its status and its reply are what the caller reports,
  // and no later success can pass the block's values off as fresh.
  uint16_t status = ReadRegisters(window, kReadHolding, HR_MinFreq, 4, false);
  if (status == 0) status = ReadRegisters(window, kReadHolding, HR_typ_transformer, 5, false);
  if (status == 0) status = ReadRegisters(window, kReadHolding, HR_minSCL, 4, false);
  return status;
}

uint16_t ReadPwmDuties(Frame& window, int channel) {
  const uint16_t offset = static_cast<uint16_t>(6 * (channel - 1));
  // The first failure ends the pair, so the status line shows the reply that failed.
  const uint16_t lower = ReadRegisters(window, reg::kReadHolding, reg::HR_PWML1 + offset, 1);
  if (lower != 0) return lower;
  return ReadRegisters(window, reg::kReadHolding, reg::HR_PWMH1 + offset, 1);
}
