// Every (checker, start, count) with which the tool judges a reply: the read blocks of the
// read-out, the pages, the searches and the command-line tool, and the writes of every page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

enum class Checker : uint8_t { ReadHolding, ReadInput, Write };

struct CodecCase {
  Checker checker;
  uint16_t start;
  uint16_t count;
};

// clang-format off
inline constexpr CodecCase kCodecCases[] = {
    // Holding-register reads: read-out, configuration, line settings, forwarding, calibration,
    // the probe of every search (HR 2048, 1 register) and r740tm-cli's backup blocks.
    {Checker::ReadHolding, 0, 5},     {Checker::ReadHolding, 5, 2},
    {Checker::ReadHolding, 8, 4},     {Checker::ReadHolding, 10, 1},
    {Checker::ReadHolding, 11, 1},    {Checker::ReadHolding, 12, 4},
    {Checker::ReadHolding, 16, 1},    {Checker::ReadHolding, 19, 1},
    {Checker::ReadHolding, 22, 1},    {Checker::ReadHolding, 25, 1},
    {Checker::ReadHolding, 16, 3},    {Checker::ReadHolding, 19, 3},
    {Checker::ReadHolding, 22, 3},    {Checker::ReadHolding, 25, 3},
    {Checker::ReadHolding, 16, 6},    {Checker::ReadHolding, 22, 6},
    {Checker::ReadHolding, 16, 12},   {Checker::ReadHolding, 28, 2},
    {Checker::ReadHolding, 30, 2},    {Checker::ReadHolding, 28, 4},
    {Checker::ReadHolding, 47, 1},    {Checker::ReadHolding, 48, 4},
    {Checker::ReadHolding, 52, 4},    {Checker::ReadHolding, 2048, 1},
    {Checker::ReadHolding, 2048, 4},  {Checker::ReadHolding, 2052, 5},
    // Input-register reads: measured values, calibration counts, name and version.
    {Checker::ReadInput, 0, 4},       {Checker::ReadInput, 2, 2},
    {Checker::ReadInput, 6, 8},       {Checker::ReadInput, 14, 3},
    {Checker::ReadInput, 21, 2},      {Checker::ReadInput, 23, 2},
    {Checker::ReadInput, 25, 2},      {Checker::ReadInput, 28, 14},
    {Checker::ReadInput, 44, 2},      {Checker::ReadInput, 512, 5},
    {Checker::ReadInput, 522, 5},
    // Writes of one register.
    {Checker::Write, 0, 1},   {Checker::Write, 1, 1},   {Checker::Write, 2, 1},
    {Checker::Write, 3, 1},   {Checker::Write, 4, 1},   {Checker::Write, 5, 1},
    {Checker::Write, 6, 1},   {Checker::Write, 7, 1},   {Checker::Write, 8, 1},
    {Checker::Write, 9, 1},   {Checker::Write, 10, 1},  {Checker::Write, 11, 1},
    {Checker::Write, 16, 1},  {Checker::Write, 17, 1},  {Checker::Write, 18, 1},
    {Checker::Write, 19, 1},  {Checker::Write, 20, 1},  {Checker::Write, 21, 1},
    {Checker::Write, 22, 1},  {Checker::Write, 23, 1},  {Checker::Write, 24, 1},
    {Checker::Write, 25, 1},  {Checker::Write, 26, 1},  {Checker::Write, 27, 1},
    {Checker::Write, 47, 1},  {Checker::Write, 48, 1},  {Checker::Write, 49, 1},
    {Checker::Write, 50, 1},  {Checker::Write, 51, 1},  {Checker::Write, 52, 1},
    {Checker::Write, 53, 1},  {Checker::Write, 54, 1},  {Checker::Write, 55, 1},
    {Checker::Write, 2048, 1}, {Checker::Write, 2049, 1}, {Checker::Write, 2050, 1},
    {Checker::Write, 2051, 1}, {Checker::Write, 2052, 1}, {Checker::Write, 2053, 1},
    {Checker::Write, 2054, 1}, {Checker::Write, 2055, 1}, {Checker::Write, 2056, 1},
    // Writes of a 32-bit value in two registers: calibration points, ordered-range limits.
    {Checker::Write, 12, 2},  {Checker::Write, 14, 2},  {Checker::Write, 28, 2},
    {Checker::Write, 30, 2},
};
// clang-format on

inline constexpr size_t kCodecCaseCount = sizeof kCodecCases / sizeof kCodecCases[0];

// Layout of a reply-codec input: case index, link address, RX count, the master's port word
// (reserved1), then the receive buffer (the rest of the 64 bytes are zero).
constexpr size_t kCodecHeader = 4;

}  // namespace fuzz
