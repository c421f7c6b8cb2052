/*
 * Reads what the accuracy check needs from a device over a Link, and measures one check point.
 * ReadSetup fetches configuration, calibration and identity registers and builds the protocol's
 * Setup from them. MeasurePoint repeats the three measured reads, gathers each into a series and
 * hands the summaries to Evaluate. Both read the values from link.image() once the requests
 * succeed.
 */
#include "verify/check_run.h"

#include <vector>

#include "device/register_map.h"
#include "device/register_table.h"
#include "link/link.h"
#include "platform/sleep.h"

namespace verify {
namespace {

struct Read {
  uint8_t function;
  uint16_t start;
  uint16_t count;
  const char* what;
};

// A measured value's read, named as the read-out names it.
Read MeasuredRead(uint16_t reg) {
  const regtable::InputField& f = regtable::InputFieldOf(reg);
  return {reg::kReadInput, f.reg, f.count, f.label};
}

// Stops at the first read whose status is non-zero and names that read in error; reads done before
// it stay in the image.
bool ReadAll(Link& link, const std::vector<Read>& reads, std::string* error) {
  for (const Read& r : reads) {
    const uint16_t s = r.function == reg::kReadHolding ? link.readHolding(r.start, r.count)
                                                       : link.readInput(r.start, r.count);
    if (s != 0) {
      *error = std::string(r.what) + ": " + link.statusText(s);
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadSetup(Link& link, Protocol* p, std::string* error) {
  const std::vector<Read> reads = {
      {reg::kReadHolding, reg::HR_typ_transformer, 5, "конфигурация"},
      {reg::kReadHolding, reg::HR_MinFreq, 4, "калибровка входа"},
      {reg::kReadHolding, reg::HR_PWML1, 12, "калибровка ШИМ"},
      {reg::kReadHolding, reg::HR_minSCL, 4, "заказанный диапазон"},
      {reg::kReadInput, reg::IR_name, reg::kTextRegisters, "имя"},
      {reg::kReadInput, reg::IR_version, reg::kTextRegisters, "версия"},
  };
  if (!ReadAll(link, reads, error)) return false;
  const DeviceImage& image = link.image();
  p->deviceName = DeviceText(image.name);
  p->deviceVersion = DeviceText(image.version);
  // The name and version are set even when the configuration proves unusable and false is
  // returned.
  return SetupFromImage(image, &p->setup, error);
}

bool MeasurePoint(Link& link, const Protocol& p, Point* point, std::string* error,
                  const std::function<void(uint32_t)>& wait) {
  const std::vector<Read> reads = {
      MeasuredRead(reg::IR_kFreq_proc),
      MeasuredRead(reg::IR_outputI_1),
      MeasuredRead(reg::IR_outputI_2),
  };
  // At least one round is read even when p.reads is 0 or negative.
  const int count = p.reads < 1 ? 1 : p.reads;
  std::vector<double> values[3];
  for (int i = 0; i < count; ++i) {
    if (p.settleMs > 0) {
      // The settle time is split over the rounds: 2000 ms and 5 reads wait 400 ms before each
      // read. A given wait replaces Sleep.
      const auto ms = static_cast<uint32_t>(p.settleMs / count);
      if (wait) {
        wait(ms);
      } else {
        Sleep(ms);
      }
    }
    // A failed read marks the point unmeasured and still evaluates it, so it comes back Missing;
    // values already read are dropped.
    if (!ReadAll(link, reads, error)) {
      point->measured = false;
      Evaluate(p.setup, p.judging(), point);
      return false;
    }
    const DeviceImage& image = link.image();
    // The input reading is turned from register units into % of the range; the output currents are
    // taken as the image holds them.
    values[kInput].push_back(image.kFreq_proc / regtable::kSignalUnitsPerPercent);
    values[1].push_back(image.outputI_1);
    values[2].push_back(image.outputI_2);
  }
  for (int c = 0; c < 3; ++c) point->channel[c].device = Summarize(values[c]);
  point->measured = true;
  Evaluate(p.setup, p.judging(), point);
  return true;
}

}  // namespace verify
