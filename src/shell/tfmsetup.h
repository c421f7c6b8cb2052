// The settings holder: owns the settings file for the whole run, loads the link settings
// into the link records and the main window's controls, and saves them back.
#pragma once

#include <QWidget>
#include <memory>

class IniFile;
class TFmain;

class TFMsetup : public QWidget {
  Q_OBJECT

 public:
  // Opens the settings file, creating it when missing, and loads it.
  explicit TFMsetup(TFmain& main, QWidget* parent = nullptr);
  ~TFMsetup() override;

  void FormCreate();
  void LoadSettings();
  // False when the file could not be written; the reason goes to error.
  bool SaveSettings(bool withTimeouts, QString* error = nullptr);

  // False when start-up could not create the settings file.
  bool ok() const { return ok_; }
  IniFile& SettingsFile() { return *settingsFile_; }

 private:
  TFmain& main_;
  std::unique_ptr<IniFile> settingsFile_;
  bool ok_ = false;
};

// The one settings holder of the run (null before it is created and after it is gone).
extern TFMsetup* FMsetup;
