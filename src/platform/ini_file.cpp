/*
 * Wraps settings::IniText for Qt callers. Each call converts QString sections, keys and values
 * with toStdString and passes them to text_, which holds the whole file in memory. Strings read
 * back go through a UTF-8 decoder that keeps a leading BOM character. File names go through
 * QFile::encodeName both when the file is loaded and when it is saved. Save failures are turned
 * into QSaveFile's translated messages.
 */
#include "platform/ini_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

namespace {

// QString::fromStdString would drop a leading U+FEFF that the text really holds.
QString FromUtf8(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

QString IniFile::DecodeText(const QByteArray& bytes) {
  // IniText picks the encoding; its result is always decoded here as UTF-8.
  return FromUtf8(settings::IniText::DecodeText(bytes.toStdString()));
}

QByteArray IniFile::EncodeCp1251(const QString& text) {
  return QByteArray::fromStdString(settings::IniText::EncodeCp1251(text.toStdString()));
}

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {
  // The window reads whatever size the file has, as it always did: refusing a big file would
  // let the save at exit replace it.
  text_.Load(QFile::encodeName(fileName_).toStdString(), -1);
}

bool IniFile::SectionExists(const QString& section) const {
  return text_.SectionExists(section.toStdString());
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
  return text_.ValueExists(section.toStdString(), key.toStdString());
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
  const std::string* value = text_.Find(section.toStdString(), key.toStdString());
  // Only a missing key gives defaultValue; a key present with an empty value reads as an empty
  // string.
  return value ? FromUtf8(*value) : defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  return text_.ReadInteger(section.toStdString(), key.toStdString(), defaultValue);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  text_.WriteString(section.toStdString(), key.toStdString(), value.toStdString());
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  text_.WriteInteger(section.toStdString(), key.toStdString(), value);
}

bool IniFile::UpdateFile(QString* error) {
  settings::IniText::SaveError failure;
  // On success error is left untouched; on failure with a null error the cause is dropped.
  if (text_.Save(QFile::encodeName(fileName_).toStdString(), &failure)) return true;
  if (!error) return false;
  // The words QSaveFile gave for the same cause.
  switch (failure.cause) {
    case settings::IniText::SaveError::kNotWritable:
      *error = QCoreApplication::translate("QSaveFile", "Existing file %1 is not writable")
                   .arg(fileName_);
      break;
    case settings::IniText::SaveError::kDirectory:
      *error = QCoreApplication::translate("QSaveFile", "Filename refers to a directory");
      break;
    case settings::IniText::SaveError::kSystem:
      *error = qt_error_string(failure.code);
      break;
  }
  return false;
}
