/*
 * Keeps measured samples in a bounded ring buffer, with a second ring buffer of the same capacity
 * that records whether a failed read came just before each sample. Both are pushed together and
 * cleared together, so index i in one matches index i in the other even after the oldest entries
 * are dropped. Static helpers give each curve index its name, its display value and its unit for
 * the chart and the CSV.
 */
#include "view/trend_store.h"

#include "device/register_map.h"
#include "device/register_table.h"

namespace {
// The input register of each curve.
constexpr uint16_t kRegisterOf[MeasuredSample::kCount] = {reg::IR_kFreq_proc, reg::IR_voltage,
                                                          reg::IR_current,    reg::IR_outputI_1,
                                                          reg::IR_outputI_2,  reg::IR_freq};
}  // namespace

TrendStore::TrendStore(QObject* parent, size_t capacity)
    : QObject(parent), samples_(capacity), failedBefore_(capacity) {}

void TrendStore::add(const MeasuredSample& sample) {
  // A failed read is recorded only once some sample is held; before the first sample there is no
  // earlier point to break the curve from.
  if (sample.valid == 0) {
    failed_ = !samples_.empty();
    return;
  }
  samples_.push(sample);
  // Pushed together with the sample, so both buffers drop their oldest entry in step.
  failedBefore_.push(failed_ ? 1 : 0);
  failed_ = false;
  // Only a stored sample emits changed; a failed read alone does not redraw anything.
  emit changed();
}

void TrendStore::clear() {
  samples_.clear();
  failedBefore_.clear();
  failed_ = false;
  emit changed();
}

QString TrendStore::name(int value) {
  static const char* const names[MeasuredSample::kCount] = {
      "входной сигнал, %", "напряжение",     "ток",
      "выходной ток 1",    "выходной ток 2", "частота ПНЧ, Гц"};
  // An index outside the curves gives an empty string.
  return value >= 0 && value < MeasuredSample::kCount ? QString::fromUtf8(names[value]) : QString();
}

double TrendStore::shown(const MeasuredSample& sample, int value) {
  const double v = sample.value[value];
  // The input signal is stored in raw units and divided by kSignalUnitsPerPercent; every other
  // value is returned as stored.
  return value == MeasuredSample::InputSignal ? v / regtable::kSignalUnitsPerPercent : v;
}

QString TrendStore::unit(const MeasuredSample& sample, int value) {
  if (value < 0 || value >= MeasuredSample::kCount) return QString();
  const regtable::InputField& field = regtable::InputFieldOf(kRegisterOf[value]);
  // The unit depends on the sample's own input range, so one curve can change units over time.
  return QString::fromStdString(regtable::ScaledUnit(field, sample.inputRange));
}

QString TrendStore::quantity(int value) {
  static const char* const names[MeasuredSample::kCount] = {
      "входной сигнал", "напряжение", "ток", "выходной ток 1", "выходной ток 2", "частота ПНЧ"};
  return value >= 0 && value < MeasuredSample::kCount ? QString::fromUtf8(names[value]) : QString();
}
