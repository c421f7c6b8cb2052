// The window's configuration files, in the backup format r740tm-cli reads and writes: saved
// from the device, opened beside the device's values, written to it under the restore's
// safety rules, and printed as a PDF.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "config/configuration.h"

class Frame;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

// The file's configuration beside the device's, differences marked; it writes the
// differences to the device.
class ConfigFileDialog : public QDialog {
  Q_OBJECT

 public:
  ConfigFileDialog(Frame& frame, const QString& path, const config::Configuration& file,
                   QWidget* parent);

  // The columns of TBfields.
  enum Column { kName, kDevice, kFile, kMark, kColumns };

  QLabel* Lsource;         // the file and the device
  QTableWidget* TBfields;  // group rows span the table; field rows have a name and values
  QCheckBox* CBcalibration;
  QCheckBox* CBline;
  QPushButton* Bwrite;
  QListWidget* LWreport;  // each write, then the summary

  // Reads the device and fills the table; false (the reason in Lsource) when it does not
  // answer.
  bool ReadDevice();
  void BwriteClick();
  // The fields whose values differ, in table order.
  std::vector<const config::ConfigField*> Differences() const;

 private:
  void fill();

  Frame& frame_;
  QString path_;
  config::Configuration file_;
  config::Configuration device_;
  bool deviceRead_ = false;
};

void SaveConfigurationToFile(Frame& frame);
void OpenConfigurationFile(Frame& frame);
void PrintConfiguration(Frame& frame);
