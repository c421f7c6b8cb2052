// What the benchmarks share: the window's full read-out, its time on the wire, and the
// summary of a sample (best and median, which a loaded machine disturbs less than a mean).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct ReadBlock {
  uint8_t function;  // 3 holding, 4 input
  uint16_t start;
  uint16_t count;
};

// The window's full read-out ("запрос"): its 19 reads in the order it sends them.
constexpr ReadBlock kFullReadout[] = {{3, 0, 5},  {3, 5, 2},  {3, 8, 4},  {3, 47, 1}, {3, 28, 4},
                                      {3, 12, 4}, {3, 0, 5},  {3, 28, 4}, {3, 16, 1}, {3, 19, 1},
                                      {3, 22, 1}, {3, 25, 1}, {4, 0, 4},  {4, 6, 8},  {4, 14, 3},
                                      {4, 21, 2}, {4, 23, 2}, {4, 25, 2}, {4, 44, 2}};
constexpr int kFullReadoutReads = sizeof kFullReadout / sizeof kFullReadout[0];

// Time on the wire of every request (8 bytes) and reply (5 + 2n bytes) of the read-out,
// 10 bits a character (8 data bits, no parity, 1 stop bit).
inline double FullReadoutWireMs(uint32_t baud) {
  int bytes = 0;
  for (const ReadBlock& b : kFullReadout) bytes += 8 + 5 + 2 * b.count;
  return bytes * 10.0 * 1000.0 / baud;
}

struct Summary {
  double best = 0;
  double median = 0;
  double worst = 0;
};

inline double Sum(const std::vector<double>& samples) {
  double sum = 0;
  for (double x : samples) sum += x;
  return sum;
}

inline Summary Summarize(std::vector<double> samples) {
  Summary s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  s.best = samples.front();
  s.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  s.worst = samples.back();
  return s;
}
