#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include "lib/device/cp1251.h"

namespace {

bool SameName(const QString& a, const QString& b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString IniFile::DecodeText(const QByteArray& bytes) {
  // Stateless: a file cut inside a character is not valid UTF-8 (a stateful decoder would
  // keep the cut bytes for more input and report no error).
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return QString::fromStdString(Cp1251ToUtf8(bytes.toStdString()));
}

QByteArray IniFile::EncodeCp1251(const QString& text) {
  return QByteArray::fromStdString(Utf8ToCp1251(text.toStdString()));
}

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {
  // Only a regular file: a named pipe would block the window before it shows.
  const int fd =
      ::open(QFile::encodeName(fileName_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  QFile file;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    Parse(DecodeText(file.readAll()));
    return;
  }
  ::close(fd);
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
