// The settings file reader that the window and r740tm-cli share, on text and on real files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "settings/ini_text.h"
#include "settings_file_cases.h"
#include "settings_ini.h"
#include "temp_runtime_dir.h"

namespace {

using settings::IniText;
using settings_test::FileCase;
using settings_test::kNoInteger;
using settings_test::Lookup;

// Reads the whole file in binary so that CR LF and Windows-1251 bytes compare byte for byte; a
// file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates, so each case fully replaces the bytes the previous case left at the same path;
// binary, so no line endings are translated.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lists a directory's names without "." and "..", so a test can show that a save left no extra
// file behind; a directory that cannot be opened gives an empty list.
std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// Checks that the four ways of reading a key agree for each lookup: Find, ValueExists, ReadString
// and ReadInteger. A value that is no integer must read as kNoInteger, the default passed in here.
void ExpectLookups(const IniText& ini, const FileCase& c, const std::string& how) {
  for (const Lookup& l : c.lookups) {
    const std::string where = how + ", " + c.what + ": [" + l.section + "] " + l.key;
    const std::string* value = ini.Find(l.section, l.key);
    // ASSERT rather than EXPECT, so a value missing where one is expected stops this lookup before
    // it is dereferenced.
    ASSERT_EQ(value != nullptr, l.value != nullptr) << where;
    if (value) {
      EXPECT_EQ(*value, l.value) << where;
    }
    EXPECT_EQ(ini.ValueExists(l.section, l.key), l.value != nullptr) << where;
    // "-" as the default tells a missing key apart from an empty value: for "g=" the case expects
    // "", not "-".
    EXPECT_EQ(ini.ReadString(l.section, l.key, "-"), l.value ? l.value : "-") << where;
    EXPECT_EQ(ini.ReadInteger(l.section, l.key, kNoInteger), l.integer) << where;
  }
}

// Each case is read twice, once parsed from memory and once loaded from a file by the CLI's
// reader; the one path is overwritten for every case.
TEST(SettingsFile, ReadsEachFileAsTheWindowDoes) {
  TempRuntimeDir dir;
  const std::string path = dir.path() + "/r740tm.ini";
  for (const FileCase& c : settings_test::FileCases()) {
    IniText text;
    text.Parse(c.bytes);
    ExpectLookups(text, c, "parsed");
    // r740tm-cli takes its defaults from the file on disk through the same reader.
    WriteBytes(path, c.bytes);
    cli::IniData cli;
    ASSERT_TRUE(cli::ReadIniFile(path, &cli)) << c.what;
    ExpectLookups(cli, c, "r740tm-cli");
  }
}

// "[ Связь ]" is found trimmed and in any case, "[]" names the empty section, and "[Uart2]x", with
// text after the bracket, is no header, so Uart2 does not exist.
TEST(SettingsFile, SectionsExistAsHeadersName) {
  IniText text;
  text.Parse("НОМЕР=1\n[ Связь ]\n[]\n[Uart2]x\n");
  EXPECT_TRUE(text.SectionExists("связь"));
  EXPECT_TRUE(text.SectionExists(" СВЯЗЬ "));
  EXPECT_TRUE(text.SectionExists(""));
  EXPECT_FALSE(text.SectionExists("Uart2"));
}

// Defaults are port COM1, address 1, 9600 baud, parity 0 and one stop bit. In the second case
// НОМЕР=261 wraps to 261 - 256 = 5 and ПАРИТЕТ=-1 to 255.
TEST(SettingsFile, CliTakesTheLinkFromARealFile) {
  TempRuntimeDir dir;
  const std::string path = dir.path() + "/r740tm.ini";
  struct Case {
    const char* what;
    std::string bytes;
    cli::LineSettings expected;
  };
  const Case cases[] = {
      {"Windows-1251",
       Utf8ToCp1251("[СВЯЗЬ]\r\nПОРТ = COM7\r\nНОМЕР=12\r\nСКОРОСТЬ=19200\r\nПАРИТЕТ=2\r\n"
                    "СТОПБИТ=2\r\n"),
       {"COM7", 12, 19200, 2, 2}},
      {"8-bit values wrap as the window holds them",
       "[связь]\nНОМЕР=261\nПАРИТЕТ=-1\n",
       {"COM1", 5, 9600, 255, 1}},
      {"values that are no integers keep the defaults",
       "[связь]\nПОРТ=\nНОМЕР=x\nСКОРОСТЬ=9600.0\nСТОПБИТ=\n",
       {"COM1", 1, 9600, 0, 1}},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    cli::IniData data;
    ASSERT_TRUE(cli::ReadIniFile(path, &data)) << c.what;
    cli::LineSettings line;
    cli::LinkFromIni(data, "связь", &line);
    EXPECT_EQ(line.port, c.expected.port) << c.what;
    EXPECT_EQ(line.address, c.expected.address) << c.what;
    EXPECT_EQ(line.baud, c.expected.baud) << c.what;
    EXPECT_EQ(line.parity, c.expected.parity) << c.what;
    EXPECT_EQ(line.stopBits, c.expected.stopBits) << c.what;
  }
  // After the loop the file still holds the last case, where НОМЕР=x, so IniInteger refuses it;
  // then 261 is read whole as a long, in any case of section and key, with no wrap.
  long address = 0;
  cli::IniData data;
  ASSERT_TRUE(cli::ReadIniFile(path, &data));
  EXPECT_FALSE(cli::IniInteger(data, "связь", "НОМЕР", &address));
  WriteBytes(path, "[связь]\nНОМЕР=261\n");
  ASSERT_TRUE(cli::ReadIniFile(path, &data));
  ASSERT_TRUE(cli::IniInteger(data, "СВЯЗЬ", "номер", &address));
  EXPECT_EQ(address, 261);
}

// Only a regular file or a link to one loads; a failed Load leaves nothing to read, so ReadInteger
// gives the default -1.
TEST(SettingsFile, ReadsOnlyARegularFileOfAtMostOneMebibyte) {
  TempRuntimeDir dir;
  settings_test::PathKinds k;
  ASSERT_TRUE(settings_test::MakePathKinds(dir.path(), "[Uart2]\nНОМЕР=5\n", &k));
  const std::string head = "[Uart2]\nНОМЕР=5\n;";
  const std::string largest = dir.path() + "/largest.ini";
  // The trailing ";" makes the padding a comment, so the key still reads while the file is exactly
  // kMaxFileSize bytes; the next file is one byte more and is refused.
  WriteBytes(largest, head + std::string(IniText::kMaxFileSize - head.size(), 'x'));
  const std::string tooLarge = dir.path() + "/too-large.ini";
  WriteBytes(tooLarge, head + std::string(IniText::kMaxFileSize - head.size() + 1, 'x'));
  struct Case {
    std::string path;
    bool read;
  };
  const Case cases[] = {{k.regular, true},
                        {k.link, true},
                        {largest, true},
                        {tooLarge, false},
                        {k.fifo, false},
                        {k.directory, false},
                        {dir.path() + "/missing.ini", false}};
  for (const Case& c : cases) {
    IniText text;
    EXPECT_EQ(text.Load(c.path), c.read) << c.path;
    EXPECT_EQ(text.ReadInteger("Uart2", "НОМЕР", -1), c.read ? 5 : -1) << c.path;
  }
}

// A written key takes the name as given ("порт" replaces "ПОРТ"), keeps its place, and keeps the
// unknown line "что-то". A new key goes after the section's last key, before the blank line. Every
// line break becomes CR LF, a value keeps its blanks, a new section goes at the end, and α, which
// has no Windows-1251 code, is stored as "?".
TEST(SettingsFile, WritesBackKeepingWhatItDoesNotKnow) {
  TempRuntimeDir dir;
  const std::string path = dir.path() + "/r740tm.ini";
  WriteBytes(path, Utf8ToCp1251("; настройки\r\n[связь]\r\nПОРТ=COM1\r\nчто-то\r\n\r\n"
                                "[Uart2]\nНОМЕР = 1\n"));
  IniText text;
  ASSERT_TRUE(text.Load(path));
  text.WriteString("СВЯЗЬ", "порт", "COM3");
  text.WriteInteger("связь", "НОМЕР", -5);
  text.WriteString("Uart2", "номер", " 7 ");
  text.WriteString("таймауты", " RIT", "16");
  text.WriteString("Uart2", "ИМЯ", "α");  // no Windows-1251 code
  const std::string expected = Utf8ToCp1251(
      "; настройки\r\n[связь]\r\nпорт=COM3\r\nчто-то\r\nНОМЕР=-5\r\n\r\n[Uart2]\r\n"
      "номер= 7 \r\nИМЯ=?\r\n[таймауты]\r\n RIT=16\r\n");
  EXPECT_EQ(text.Serialize(), expected);
  IniText::SaveError error;
  ASSERT_TRUE(text.Save(path, &error)) << error.code;
  EXPECT_EQ(FileBytes(path), expected);
  IniText reread;
  ASSERT_TRUE(reread.Load(path));
  EXPECT_EQ(reread.ReadString("связь", "ПОРТ", ""), "COM3");
  // " 7 " was stored with its blanks, yet reads back as the integer 7.
  EXPECT_EQ(reread.ReadInteger("Uart2", "НОМЕР", 0), 7);
  EXPECT_EQ(reread.ReadInteger("ТАЙМАУТЫ", "RIT", 0), 16);
  EXPECT_EQ(reread.ReadString("uart2", "ИМЯ", ""), "?");
}

// Saving through a link replaces the target with a new file (a new inode) and keeps the link and
// the mode 0640.
TEST(SettingsFile, SavesByRenameKeepingLinkAndPermissions) {
  TempRuntimeDir dir;
  const std::string target = dir.path() + "/target.ini";
  const std::string link = dir.path() + "/r740tm.ini";
  WriteBytes(target, "[связь]\nНОМЕР=1\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.ini", link.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  IniText text;
  ASSERT_TRUE(text.Load(link));
  text.WriteInteger("связь", "НОМЕР", 2);
  IniText::SaveError error;
  ASSERT_TRUE(text.Save(link, &error)) << error.code;
  struct stat linkStat {
  }, after{};
  ASSERT_EQ(lstat(link.c_str(), &linkStat), 0);
  EXPECT_TRUE(S_ISLNK(linkStat.st_mode));
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
  EXPECT_EQ(FileBytes(target), Utf8ToCp1251("[связь]\r\nНОМЕР=2\r\n"));
  std::vector<std::string> entries = DirectoryEntries(dir.path());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"r740tm.ini", "target.ini"}));

  // A file that cannot be written leaves nothing behind and says why.
  const std::string missing = dir.path() + "/no-such-dir/r740tm.ini";
  // A path whose directory is missing fails with a system cause and ENOENT.
  EXPECT_FALSE(text.Save(missing, &error));
  EXPECT_EQ(error.cause, IniText::SaveError::kSystem);
  EXPECT_EQ(error.code, ENOENT);
  const std::string blocked = dir.path() + "/directory.ini";
  ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
  // A directory standing at the path fails with its own cause.
  EXPECT_FALSE(text.Save(blocked, &error));
  EXPECT_EQ(error.cause, IniText::SaveError::kDirectory);
  // Three entries: the link, the target and directory.ini, so neither failed save left a file
  // behind.
  EXPECT_EQ(DirectoryEntries(dir.path()).size(), 3u);
  // A file the user may not write is not replaced, even in a directory they may write.
  if (geteuid() != 0) {
    // Skipped for root, who can write any file whatever its mode.
    ASSERT_EQ(chmod(target.c_str(), 0440), 0);
    EXPECT_FALSE(text.Save(link, &error));
    EXPECT_EQ(error.cause, IniText::SaveError::kNotWritable);
    EXPECT_EQ(FileBytes(target), Utf8ToCp1251("[связь]\r\nНОМЕР=2\r\n"));
  }
}

}  // namespace
