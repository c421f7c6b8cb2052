// The window's settings file on real files: the shared reader's cases through the window's
// QString face, what it must not wait on, and the reason it gives when it cannot save.
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <fstream>
#include <vector>

#include "settings_file_cases.h"
#include "temp_runtime_dir.h"

namespace {

using settings_test::kNoInteger;

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), text.size()); }

TEST(IniFile, ReadsEachFileAsTheSharedReader) {
  TempRuntimeDir dir;
  const std::string path = dir.path() + "/r740tm.ini";
  for (const settings_test::FileCase& c : settings_test::FileCases()) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const IniFile ini(Q(path));
    for (const settings_test::Lookup& l : c.lookups) {
      const std::string where = std::string(c.what) + ": [" + l.section + "] " + l.key;
      const QString section = Q(l.section), key = Q(l.key);
      EXPECT_EQ(ini.ValueExists(section, key), l.value != nullptr) << where;
      EXPECT_EQ(ini.ReadString(section, key, QStringLiteral("-")).toStdString(),
                l.value ? l.value : "-")
          << where;
      EXPECT_EQ(ini.ReadInteger(section, key, kNoInteger), l.integer) << where;
    }
  }
}

TEST(IniFile, KeepsAByteOrderMarkInsideAValue) {
  TempRuntimeDir dir;
  const std::string path = dir.path() + "/r740tm.ini";
  std::ofstream(path, std::ios::binary) << "[a]\nb=\xEF\xBB\xBFx\n";
  const IniFile ini(Q(path));
  EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("b"), QString()),
            QString(QChar(0xFEFF)) + QLatin1Char('x'));
  EXPECT_EQ(IniFile::DecodeText(QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx")),
            QString(QChar(0xFEFF)) + QLatin1Char('x'));
}

TEST(IniFile, ReadsOnlyARegularFileAndNeverWaitsOnAPipe) {
  TempRuntimeDir dir;
  settings_test::PathKinds k;
  ASSERT_TRUE(settings_test::MakePathKinds(dir.path(), "[Uart2]\nНОМЕР=5\n", &k));
  // Bigger than the command line takes: the window still reads it, so that its save at exit
  // never replaces a file it did not read.
  const std::string huge = dir.path() + "/huge.ini";
  std::ofstream(huge) << "[Uart2]\nНОМЕР=5\n;" << std::string(settings::IniText::kMaxFileSize, 'x');
  struct Case {
    std::string path;
    int address;  // -1: read as no file
  };
  const Case cases[] = {{k.regular, 5},    {k.link, 5}, {k.fifo, -1},
                        {k.directory, -1}, {huge, 5},   {dir.path() + "/missing.ini", -1}};
  for (const Case& c : cases) {
    const IniFile ini(QString::fromStdString(c.path));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Uart2"), QStringLiteral("НОМЕР"), -1), c.address)
        << c.path;
  }
}

TEST(IniFile, SavesWindows1251AndSaysWhyItCannot) {
  TempRuntimeDir dir;
  const QString path = Q(dir.path() + "/r740tm.ini");
  IniFile ini(path);
  ini.WriteString(QStringLiteral("связь"), QStringLiteral("ПОРТ"), QStringLiteral("COM3"));
  ini.WriteInteger(QStringLiteral("СВЯЗЬ"), QStringLiteral("НОМЕР"), 7);
  QString error;
  ASSERT_TRUE(ini.UpdateFile(&error)) << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(),
            IniFile::EncodeCp1251(QStringLiteral("[связь]\r\nПОРТ=COM3\r\nНОМЕР=7\r\n")));

  // The reasons read as Qt's own file classes give them.
  const std::string readOnly = dir.path() + "/read-only.ini";
  std::ofstream(readOnly) << "[связь]\n";
  ASSERT_EQ(chmod(readOnly.c_str(), 0440), 0);
  std::vector<QString> paths = {Q(dir.path() + "/no-such-dir/r740tm.ini"), Q(dir.path())};
  if (geteuid() != 0) paths.push_back(Q(readOnly));  // root may write anything
  for (const QString& bad : paths) {
    IniFile unwritable(bad);
    unwritable.WriteInteger(QStringLiteral("связь"), QStringLiteral("НОМЕР"), 7);
    QSaveFile qt(bad);
    const bool qtSaved = qt.open(QIODevice::WriteOnly) && qt.write("x") == 1 && qt.commit();
    ASSERT_FALSE(qtSaved);
    EXPECT_FALSE(unwritable.UpdateFile(&error));
    EXPECT_EQ(error, qt.errorString()) << bad.toStdString();
  }
}

}  // namespace
