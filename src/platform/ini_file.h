// A Windows-style INI file: sections and keys compared without regard to case, Windows-1251
// on disk (a file that is valid UTF-8 is read as UTF-8). Changes stay in memory until
// UpdateFile, which writes a temporary file and renames it over the old one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
 public:
  // Reads the file when it exists; a missing file reads as empty.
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
  struct Line {
    QString key;    // trimmed; empty for a comment or any other line kept as it was
    QString value;  // trimmed
    QString raw;
  };
  struct Section {
    QString name;  // empty for the lines before the first header
    std::vector<Line> lines;
  };

  const Section* FindSection(const QString& name) const;
  const Line* FindLine(const QString& section, const QString& key) const;
  void Parse(const QString& text);

  QString fileName_;
  std::vector<Section> sections_;
};
