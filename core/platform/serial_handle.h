// Stand-ins for the Windows calls on a port handle (a file descriptor here).
#pragma once

#include <termios.h>

#include <cstdint>

#include "platform/port_timeouts.h"

// Closes a handle that initComPort opened, restoring the line settings it had before.
// Any other value (a closed handle, -1, 0) is left alone and gives false.
bool CloseHandle(intptr_t handle);

// Reads up to size bytes, bounded by the handle's time-outs (gap between bytes and total).
bool ReadFile(intptr_t handle, void* buffer, uint32_t size, uint32_t* bytesRead);
// The same bounded by the given time-outs, for a reader on another thread that was handed
// them with the handle.
bool ReadFile(intptr_t handle, const PortTimeouts& timeouts, void* buffer, uint32_t size,
              uint32_t* bytesRead);

// Modem lines; pseudo-terminals have none, which counts as success. False for a closed or
// vanished device.
bool GetCommModemStatus(intptr_t handle, uint32_t* status);

// The registry of open port handles, shared by the port library and the calls above.
// saved may be null when there is nothing to restore at close.
void RegisterSerialHandle(int fd, const PortTimeouts& timeouts, const termios* saved);
// The time-outs kept with a registered handle; false for any other value.
bool SerialHandleTimeouts(intptr_t handle, PortTimeouts& timeouts);

// Serial driver flags to put back at close (the low-latency request); -1 for none.
void SetSerialHandleDriverFlags(intptr_t handle, int flags);

// Called with the handle just before CloseHandle closes it, for a port kind that keeps its own
// record of the handle (a network connection).
void SetSerialHandleCloseHook(intptr_t handle, void (*hook)(intptr_t));
