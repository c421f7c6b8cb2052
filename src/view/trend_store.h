// The measured values over time: the newest reads, kept for the trend window.
#pragma once

#include <QObject>
#include <QString>

#include "frame/measured_sample.h"
#include "view/ring_buffer.h"

class TrendStore : public QObject {
  Q_OBJECT

 public:
  explicit TrendStore(QObject* parent = nullptr, size_t capacity = kViewHistory);

  // A sample without any value (every read failed) keeps no point; it breaks the curves
  // before the next sample.
  void add(const MeasuredSample& sample);
  void clear();
  const RingBuffer<MeasuredSample>& samples() const { return samples_; }
  // True when a read-out failed between sample i - 1 and sample i.
  bool failedBefore(size_t i) const { return i < failedBefore_.size() && failedBefore_.at(i) != 0; }

  // The curve's name as the chart and the CSV header show it.
  static QString name(int value);
  // A value in the unit the chart and the CSV show.
  static double shown(const MeasuredSample& sample, int value);
  // That unit, from the register table under the sample's input range ("" when the range
  // measures no such quantity or is not known).
  static QString unit(const MeasuredSample& sample, int value);
  // The curve's name without its unit.
  static QString quantity(int value);

 signals:
  void changed();

 private:
  RingBuffer<MeasuredSample> samples_;
  RingBuffer<uint8_t> failedBefore_;  // in step with samples_
  bool failed_ = false;
};
