// A Windows-style INI file: sections and keys compared without regard to case, Windows-1251
// on disk (a file that is valid UTF-8 is read as UTF-8). Changes stay in memory until
// UpdateFile, which writes a temporary file and renames it over the old one. The window's
// face of settings::IniText, which r740tm-cli reads the same file with.
#pragma once

#include <QByteArray>
#include <QString>

#include "settings/ini_text.h"

class IniFile {
 public:
  // Reads the file when it exists; a missing file (or one of more than 1 MiB) reads as empty.
  explicit IniFile(const QString& fileName);

  const QString& fileName() const { return fileName_; }

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // A value that is not a decimal integer within int's range gives the default.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;

  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);

  // Writes the whole file; false (and the reason in error) when it cannot be written.
  bool UpdateFile(QString* error = nullptr);

  static QString DecodeText(const QByteArray& bytes);
  // Characters without a Windows-1251 code become '?'.
  static QByteArray EncodeCp1251(const QString& text);

 private:
  QString fileName_;
  settings::IniText text_;
};
