// Stand-ins for the Windows calls on a port handle (a file descriptor here).
#pragma once

#include <cstdint>

// Closes a handle that initComPort opened, restoring the line settings it had before.
bool CloseHandle(intptr_t handle);

// Reads up to size bytes, bounded by the handle's time-outs (gap between bytes and total).
bool ReadFile(intptr_t handle, void* buffer, uint32_t size, uint32_t* bytesRead);

// Modem lines; pseudo-terminals have none, which counts as success. False for a closed or
// vanished device.
bool GetCommModemStatus(intptr_t handle, uint32_t* status);
