#include "platform/ini_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// Windows-1251, bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
const char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

QChar Cp1251ToChar(unsigned char byte) {
  if (byte < 0x80) return QChar(byte);
  if (byte >= 0xC0) return QChar(char16_t(0x0410 + (byte - 0xC0)));
  return QChar(kCp1251High[byte - 0x80]);
}

char CharToCp1251(QChar ch) {
  const char16_t u = ch.unicode();
  if (u < 0x80) return static_cast<char>(u);
  if (u >= 0x0410 && u <= 0x044F) return static_cast<char>(0xC0 + (u - 0x0410));
  for (int i = 0; i < 64; ++i) {
    if (kCp1251High[i] == u && u != 0xFFFD) return static_cast<char>(0x80 + i);
  }
  return '?';
}

bool SameName(const QString& a, const QString& b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString IniFile::DecodeText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  text.clear();
  text.reserve(bytes.size());
  for (char c : bytes) text.append(Cp1251ToChar(static_cast<unsigned char>(c)));
  return text;
}

QByteArray IniFile::EncodeCp1251(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (QChar ch : text) bytes.append(CharToCp1251(ch));
  return bytes;
}

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {
  QFile file(fileName_);
  if (file.open(QIODevice::ReadOnly)) Parse(DecodeText(file.readAll()));
}

void IniFile::Parse(const QString& text) {
  sections_.clear();
  sections_.push_back(Section{});
  QString body = text;
  if (body.startsWith(QChar(0xFEFF))) body.remove(0, 1);
  const QStringList lines = body.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    QString raw = lines[i];
    if (raw.endsWith(QLatin1Char('\r'))) raw.chop(1);
    if (i == lines.size() - 1 && raw.isEmpty()) break;  // the final line break
    const QString trimmed = raw.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
      sections_.push_back(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
      continue;
    }
    Line line{QString(), QString(), raw};
    const int eq = raw.indexOf(QLatin1Char('='));
    if (eq > 0 && !trimmed.startsWith(QLatin1Char(';'))) {
      line.key = raw.left(eq).trimmed();
      line.value = raw.mid(eq + 1).trimmed();
    }
    sections_.back().lines.push_back(line);
  }
}

const IniFile::Section* IniFile::FindSection(const QString& name) const {
  for (size_t i = 1; i < sections_.size(); ++i) {
    if (SameName(sections_[i].name, name)) return &sections_[i];
  }
  return nullptr;
}

const IniFile::Line* IniFile::FindLine(const QString& section, const QString& key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  for (const Line& line : s->lines) {
    if (!line.key.isEmpty() && SameName(line.key, key)) return &line;
  }
  return nullptr;
}

bool IniFile::SectionExists(const QString& section) const { return FindSection(section); }

bool IniFile::ValueExists(const QString& section, const QString& key) const {
  return FindLine(section, key);
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
  const Line* line = FindLine(section, key);
  return line ? line->value : defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  const Line* line = FindLine(section, key);
  if (!line) return defaultValue;
  bool ok = false;
  const int value = line->value.toInt(&ok, 10);
  return ok ? value : defaultValue;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  if (sections_.empty()) sections_.push_back(Section{});
  Section* target = const_cast<Section*>(FindSection(section));
  if (!target) {
    sections_.push_back(Section{section, {}});
    target = &sections_.back();
  }
  const QString raw = key + QLatin1Char('=') + value;
  for (Line& line : target->lines) {
    if (!line.key.isEmpty() && SameName(line.key, key)) {
      line.value = value.trimmed();
      line.raw = raw;
      return;
    }
  }
  // A new key goes after the section's last key, ahead of trailing blank lines.
  auto at = target->lines.end();
  while (at != target->lines.begin() && (at - 1)->raw.trimmed().isEmpty()) --at;
  target->lines.insert(at, Line{key.trimmed(), value.trimmed(), raw});
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

bool IniFile::UpdateFile(QString* error) {
  QString text;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (i > 0) text += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
    for (const Line& line : s.lines) text += line.raw + QStringLiteral("\r\n");
  }
  QSaveFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly) || file.write(EncodeCp1251(text)) < 0 || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}
