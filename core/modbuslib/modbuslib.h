// Modbus RTU master on a handle that initComPort opened. Every request takes, after its own
// arguments, the transmit buffer and its highest index, the receive buffer and its highest
// index, and the link record; the request and reply byte counts land in link.txCount and
// link.rxCount. Nothing else is reported: the codec judges the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/crc16.h"
#include "portlib/link_params.h"

void mbRead_registers(uint8_t function, uint16_t start, uint16_t count, uint8_t* tx, int txHigh,
                      uint8_t* rx, int rxHigh, LinkParams& link);
// The same read as a search probe: the wait for its first byte is what this line's answered
// exchanges showed it needs (never more than the handle's time-outs give), since the wait for
// a silent address is the whole cost of a search. Ordinary exchanges always wait in full.
void mbProbe_registers(uint8_t function, uint16_t start, uint16_t count, uint8_t* tx, int txHigh,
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

// An exchange the master made on its own within the last request call: the synchronising read
// sent before a request whose good reply could be taken for a late one, or the first copy of a
// request sent again after a late reply ran into its wait. Kept only while times are kept.
struct SideExchange {
  uint8_t address = 0;
  uint8_t function = 0;
  uint16_t start = 0;
  uint16_t count = 0;
  uint8_t tx[64] = {};
  uint8_t txCount = 0;
  uint8_t rx[64] = {};
  uint8_t rxCount = 0;
  uint8_t io = 0;  // kIo... as in the link record
  ExchangeTimes times;
};
const std::vector<SideExchange>& LastSideExchanges();

// Requests on the line of an open link whose replies may still come (the line is known by
// its device and settings, and outlives a close and reopen with the same settings).
size_t PendingReplies(const LinkParams& link);
// The time after a request's last byte within which this line's answers begin, as learned
// from its answered exchanges (µs); -1 while too few are known.
int64_t LearnedReplyAllowanceUs(const LinkParams& link);

// CRC of the first byteCount bytes of a buffer whose highest index is high.
uint16_t CRC16n(const uint8_t* buffer, int high, uint8_t byteCount, int reserved);
