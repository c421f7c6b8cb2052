// Modbus RTU master on a handle that initComPort opened. Every request takes, after its own
// arguments, the transmit buffer and its highest index, the receive buffer and its highest
// index, and the link record; the request and reply byte counts land in link.txCount and
// link.rxCount. Nothing else is reported: the codec judges the reply.
#pragma once

#include <cstdint>

#include "lib/device/crc16.h"
#include "lib/portlib/link_params.h"

void mbRead_registers(uint8_t function, uint16_t start, uint16_t count, uint8_t* tx, int txHigh,
                      uint8_t* rx, int rxHigh, LinkParams& link);
void mbWrite_HR_register(uint16_t start, uint16_t count, uint16_t value, uint8_t* tx, int txHigh,
                         uint8_t* rx, int rxHigh, LinkParams& link);
void mbWrite_holding_register(uint16_t start, uint16_t count, uint16_t value, uint8_t* tx,
                              int txHigh, uint8_t* rx, int rxHigh, LinkParams& link);
void mbWrite_holding_2registers(uint16_t start, uint16_t count, const uint16_t* values,
                                int valuesHigh, uint8_t* tx, int txHigh, uint8_t* rx, int rxHigh,
                                LinkParams& link);

// Times of the last exchange, kept only while a watcher asks for them, so that nothing is
// measured otherwise: from the request's first byte to the end of the reply or of the wait.
// Both are 0 when the last call sent nothing.
struct ExchangeTimes {
  int64_t sentUs = 0;
  int64_t doneUs = 0;
};
void KeepExchangeTimes(bool on);
ExchangeTimes LastExchangeTimes();

// CRC of the first byteCount bytes of a buffer whose highest index is high.
uint16_t CRC16n(const uint8_t* buffer, int high, uint8_t byteCount, int reserved);
