// The window's settings file reader on real files: what it takes, and what it must not wait on.
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "temp_runtime_dir.h"

namespace {

TEST(IniFile, ReadsOnlyARegularFileAndNeverWaitsOnAPipe) {
  TempRuntimeDir dir;
  const std::string regular = dir.path() + "/regular.ini";
  std::ofstream(regular) << "[Uart2]\nНОМЕР=5\n";
  const std::string fifo = dir.path() + "/fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = dir.path() + "/directory.ini";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string link = dir.path() + "/link.ini";
  ASSERT_EQ(symlink(regular.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    int address;  // -1: read as no file
  };
  const Case cases[] = {
      {regular, 5}, {link, 5}, {fifo, -1}, {directory, -1}, {dir.path() + "/missing.ini", -1}};
  for (const Case& c : cases) {
    const IniFile ini(QString::fromStdString(c.path));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Uart2"), QStringLiteral("НОМЕР"), -1), c.address)
        << c.path;
  }
}

}  // namespace
