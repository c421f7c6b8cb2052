// The trend window: the measured values against time on a chart, one axis per unit.
#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>

#include "frame/measured_sample.h"

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;
class TrendStore;

class TrendWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TrendWindow(TrendStore& store, QWidget* parent = nullptr);

  // Redraws from the store now (unless paused); the window does it by itself on a timer.
  void refresh();
  // The samples of the time span shown, the visible curves only.
  bool saveCsv(const QString& path) const;
  bool savePng(const QString& path) const;
  // Shows or hides a curve, as a click on its legend entry does.
  void setCurveVisible(int value, bool visible);
  // Points drawn on a curve now, over all its pieces.
  int pointCount(int value) const;
  // The separate lines a curve is drawn as: a failed read or a pause in the reads breaks it.
  int pieceCount(int value) const;
  // The range of the axis a curve is drawn against.
  QPair<double, double> axisRange(int value) const;
  // The titles of the value axes on the chart, each ending in its unit.
  QStringList axisTitles() const;
  // The unit a curve is drawn in now.
  QString curveUnit(int value) const { return unit_[value]; }
  // What the cursor read-out shows at a time: the time and each drawn curve's value there
  // (of the nearest sample shown) with its unit; empty when nothing is shown.
  QString readoutAt(int64_t wallMs) const;

  QCheckBox* Pause;
  QComboBox* Span;  // item data: minutes, 0 for everything held
  QPushButton* Clear;
  QPushButton* SaveCsv;
  QPushButton* SavePng;
  QLabel* Capacity;
  QChartView* View;
  QLabel* Readout;  // the values under the mouse

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRefresh();
  // Puts the curves on one axis per unit, as the newest samples shown give their units.
  void placeAxes(size_t first);
  // Fits each value axis to the points drawn on its visible curves.
  void rescaleAxes();
  // The line for piece k of a curve; pieces after the first have no legend entry.
  QLineSeries* piece(int value, int k);
  void legendClick();
  void saveCsvClick();
  void savePngClick();

  TrendStore& store_;
  QChart* chart_;
  QDateTimeAxis* timeAxis_;
  QLineSeries* series_[MeasuredSample::kCount];  // the first piece of each curve
  QList<QLineSeries*> pieces_[MeasuredSample::kCount];
  int piecesUsed_[MeasuredSample::kCount] = {};
  QValueAxis* axisOf_[MeasuredSample::kCount] = {};
  // Axes enough for a unit per curve; only those in use are on the chart.
  QValueAxis* axisPool_[MeasuredSample::kCount];
  QString unit_[MeasuredSample::kCount];
  bool axesPlaced_ = false;
  QTimer* redraw_;
  int64_t shownFrom_ = 0;  // the time span of the last redraw, ms since 1970
  int64_t shownTo_ = -1;
  bool placedOnScreen_ = false;
};
