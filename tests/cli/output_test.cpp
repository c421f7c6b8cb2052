// What scripts read from r740tm-cli: exit codes, JSON, backup files and where they go.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_fixture.h"
#include "device/cp1251.h"
#include "json.h"

namespace {

using namespace clitest;

// Reads the whole file as bytes; a missing or unreadable file gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(CliTest, DiffExitsOneOnDifferencesAndFollowsTheRestoreRules) {
  // Each changed backup differs from the device in one kind of register: an ordinary setting, a
  // calibration word, and the line register int_sysnum.
  StartSim({{5, 9600}});
  const std::string same = File("same.json");
  ASSERT_EQ(Cli(At({"backup", same})).code, 0);
  const std::string config = ChangedBackup(same, "config.json", {{"inp_range", 7}});
  const std::string calibration = ChangedBackup(same, "calibration.json", {{"PWMH1", 1234}});
  const std::string line = ChangedBackup(same, "line.json", {{"int_sysnum", 9}});
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // Exit codes: 0 for no differences, 1 for differences, and 2 when a file cannot be read or the
  // device does not answer. Calibration words count only with --with-calibration, line registers
  // are ignored under --keep-line, and other settings differ either way.
  const Case cases[] = {
      {{"diff", same, "--device"}, 0},
      {{"diff", same, same}, 0},
      {{"diff", config, "--device"}, 1},
      {{"diff", config, "--device", "--keep-line"}, 1},
      {{"diff", calibration, "--device"}, 0},
      {{"diff", calibration, "--device", "--with-calibration"}, 1},
      {{"diff", same, calibration, "--with-calibration"}, 1},
      {{"diff", line, "--device"}, 1},
      {{"diff", line, "--device", "--keep-line"}, 0},
      {{"diff", File("none.json"), "--device"}, 2},
      {{"diff", "--device", same, "--address", "6"}, 2},  // nobody there
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    std::vector<std::string> args = c.args;
    // Device comparisons that name no address go through At(). One that names --address gets only
    // the port appended, so the address it gives stands.
    const bool device = std::find(args.begin(), args.end(), "--device") != args.end();
    const bool addressed = std::find(args.begin(), args.end(), "--address") != args.end();
    if (device && !addressed) args = At(args);
    if (addressed) args.insert(args.end(), {"--port", sim_->rs485Name()});
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, c.code) << shown << "\n" << r.out << r.err;
    // The no-difference line is printed exactly when the exit code is 0, and never alongside a
    // failure.
    EXPECT_EQ(r.out == "различий нет\n", c.code == 0) << shown << "\n" << r.out;
  }
  // Without --with-calibration the calibration difference does not change the exit code, but
  // stderr still reports how many calibration registers differ.
  const CliRun note = Cli(At({"diff", calibration, "--device"}));
  EXPECT_NE(
      note.err.find("калибровочных регистров (HR 12-27) с различиями: 1; они не сравниваются"),
      std::string::npos)
      << note.err;
}

TEST_F(CliTest, ReadJsonGivesNullWithTheRawWordsForValuesThatAreNoNumbers) {
  StartSim({{5, 9600}});
  // minSCL a NaN with the sign bit, maxSCL +infinity, the measured frequency a quiet NaN.
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_minSCL, 0xFFC0));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_minSCL + 1, 0x0001));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_maxSCL, 0x7F80));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_maxSCL + 1, 0x0000));
  ASSERT_TRUE(sim_->holdInput(5, 2, 0x7FC0));
  ASSERT_TRUE(sim_->holdInput(5, 3, 0x0000));
  const CliRun read = Cli(At({"read", "--json"}));
  ASSERT_EQ(read.code, 0) << read.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(read.out)) << read.out;
  std::map<std::string, nlohmann::json> byKey;
  for (const auto& v : doc["values"]) byKey[v["key"].get<std::string>()] = v;
  struct Case {
    const char* key;
    std::vector<uint16_t> raw;
  };
  // Each value that is not a number must come out as JSON null together with its register words,
  // in the order they were set above.
  const Case cases[] = {
      {"minSCL", {0xFFC0, 0x0001}}, {"maxSCL", {0x7F80, 0}}, {"freq", {0x7FC0, 0}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(byKey.count(c.key)) << c.key;
    EXPECT_TRUE(byKey[c.key]["value"].is_null()) << c.key << ": " << byKey[c.key];
    EXPECT_EQ(byKey[c.key]["raw"].get<std::vector<uint16_t>>(), c.raw) << c.key;
  }
  // Numbers stay numbers, without raw words.
  EXPECT_TRUE(byKey["MaxFreq"]["value"].is_number());
  EXPECT_FALSE(byKey["MaxFreq"].contains("raw"));
  EXPECT_TRUE(byKey["voltage"]["value"].is_number());
}

TEST_F(CliTest, BackupOfAnErasedDeviceKeepsRawValuesAndRestoreSkipsThem) {
  StartSim({{5, 9600}});
  // An erased EEPROM reads 0xFFFF.
  for (uint16_t r : {reg::HR_inp_range, reg::HR_Uart2Packet, reg::HR_minSCL,
                     static_cast<uint16_t>(reg::HR_minSCL + 1), reg::HR_uart2_tUart}) {
    ASSERT_TRUE(sim_->setRegister(5, r, 0xFFFF));
  }
  const std::string erased = File("erased.json");
  // The backup still writes its file but exits 1, and names each out-of-range register with its
  // value and the allowed range on stderr.
  const CliRun backup = Cli(At({"backup", erased}));
  EXPECT_EQ(backup.code, 1) << backup.err;
  for (const char* flagged : {"HR 1 (диапазон входа) = 65535 вне 0..11",
                              "HR 28-29 (заказанный диапазон, min) = nan не конечное число",
                              "HR 48 (передача пакета по UART2) = 65535 не приёмник и пакет",
                              "HR 2056 (UART2: пауза между посылками) = 65535 вне 500..1000"}) {
    EXPECT_NE(backup.err.find(flagged), std::string::npos) << flagged << "\n" << backup.err;
  }
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(Slurp(erased)));
  // Integers keep their raw 65535 and gain a flagged mark, while the float pair becomes null with
  // both raw words. typ_output1, left at a good value, gets no mark.
  EXPECT_EQ(doc["registers"]["inp_range"]["value"], 65535);
  EXPECT_TRUE(doc["registers"]["inp_range"].contains("flagged"));
  EXPECT_TRUE(doc["registers"]["minSCL"]["value"].is_null());
  EXPECT_EQ(doc["registers"]["minSCL"]["raw"], nlohmann::json::array({65535, 65535}));
  EXPECT_EQ(doc["registers"]["Uart2Packet"]["value"], 65535);
  EXPECT_FALSE(doc["registers"]["typ_output1"].contains("flagged"));
  // Two identical erased backups compare equal, so flagged and null values are not treated as
  // differences from themselves.
  EXPECT_EQ(Cli({"diff", erased, erased}).code, 0);

  // The unit repaired; the erased backup puts back only what it holds good values for.
  const std::map<uint16_t, uint16_t> repaired = {
      {reg::HR_inp_range, 3},     {reg::HR_Uart2Packet, 0},
      {reg::HR_minSCL, 0},        {static_cast<uint16_t>(reg::HR_minSCL + 1), 0},
      {reg::HR_uart2_tUart, 500}, {reg::HR_typ_output1, 0}};
  for (const auto& r : repaired) ASSERT_TRUE(sim_->setRegister(5, r.first, r.second));
  // Clears the request log so Writes() below counts only the restore's writes.
  sim_->clearRequests();
  const CliRun restore = Cli(At({"restore", erased}));
  ASSERT_EQ(restore.code, 0) << restore.err;
  for (const char* key :
       {"HR 1 (диапазон входа)", "HR 28-29 (заказанный диапазон, min)",
        "HR 48 (передача пакета по UART2)", "HR 2056 (UART2: пауза между посылками)"}) {
    EXPECT_NE(restore.out.find(std::string("оставлен ") + key), std::string::npos) << key << "\n"
                                                                                   << restore.out;
  }
  // Exactly one write: typ_output1 goes back to the 2 the backup held. Each flagged register is
  // reported as left (оставлен) and keeps its repaired value.
  EXPECT_EQ(Writes(), 1u);
  EXPECT_EQ(Register(5, reg::HR_typ_output1), 2);
  for (const auto& r : repaired) {
    if (r.first != reg::HR_typ_output1) {
      EXPECT_EQ(Register(5, r.first), r.second) << r.first;
    }
  }
}

TEST_F(CliTest, BackupWritesOnlyARegularOrNewFileOrStandardOutput) {
  StartSim({{5, 9600}});
  const std::string target = File("target.txt");
  std::ofstream(target) << "keep me\n";
  ASSERT_EQ(symlink(target.c_str(), File("link.json").c_str()), 0);
  ASSERT_EQ(mkfifo(File("fifo.json").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(File("dir.json").c_str(), 0700), 0);
  // A symlink to a regular file, a named pipe, a directory and a device file are each refused with
  // code 2.
  for (const std::string& path :
       {File("link.json"), File("fifo.json"), File("dir.json"), std::string("/dev/null")}) {
    sim_->clearRequests();
    const CliRun r = Cli(At({"backup", path}));
    EXPECT_EQ(r.code, 2) << path << ": " << r.err;
    EXPECT_NE(r.err.find("не обычный файл"), std::string::npos) << r.err;
    EXPECT_TRUE(sim_->requests().empty()) << path;  // refused before the device is read
  }
  struct stat st {};
  // lstat, not stat, so the check sees the link itself and proves it was not replaced by a file;
  // the target's content is checked as untouched too.
  ASSERT_EQ(lstat(File("link.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Slurp(target), "keep me\n");

  // A regular file is replaced whole; a new name is created.
  for (const std::string& path : {target, File("new.json")}) {
    const CliRun r = Cli(At({"backup", path}));
    EXPECT_EQ(r.code, 0) << r.err;
    cli::Configuration config;
    EXPECT_FALSE(cli::LoadBackup(path, &config).failed()) << path;
  }

  // "-" sends the backup to stdout and the confirmation to stderr. Saved to a file, stdout must
  // load as a valid backup.
  const CliRun out = Cli(At({"backup", "-"}));
  ASSERT_EQ(out.code, 0) << out.err;
  std::ofstream(File("from-stdout.json")) << out.out;
  cli::Configuration config;
  EXPECT_FALSE(cli::LoadBackup(File("from-stdout.json"), &config).failed()) << out.out;
  EXPECT_NE(out.err.find("сохранено: R740ТМ"), std::string::npos) << out.err;
  // The readers refuse what is no regular file, without waiting on a pipe.
  EXPECT_EQ(Cli({"diff", File("fifo.json"), File("new.json")}).code, 2);
}

TEST_F(CliTest, MonitorDecodesWithTheSendingDevicesPacketKind) {
  // The UART2 output is device 5's; device 7 sits on the main line's configured address.
  StartSim({{5, 9600}, {7, 9600}});
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_enableUart2, 1));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_Uart2Packet, 256 + 4));  // meter, universal
  ASSERT_TRUE(sim_->setRegister(7, reg::HR_Uart2Packet, 256 + 0));
  // Rewrites the settings file for each case (trunc) in CP1251 with CRLF line ends. The main line
  // points at device 7, and the [Uart2] section gets the case's address line or none.
  auto settings = [&](const std::string& uart2Address) {
    std::ofstream(config_ + "/r740tm.ini", std::ios::binary | std::ios::trunc)
        << "[" << Utf8ToCp1251("связь") << "]\r\n"
        << Utf8ToCp1251("ПОРТ") << "=" << sim_->rs485Name() << "\r\n"
        << Utf8ToCp1251("НОМЕР") << "=7\r\n[Uart2]\r\n"
        << Utf8ToCp1251("ПОРТ") << "=" << sim_->uart2Name() << "\r\n"
        << uart2Address;
  };
  struct Case {
    const char* what;
    std::string uart2Section;
    std::vector<std::string> args;
  };
  // The monitored device's address comes either from --address or from НОМЕР in [Uart2]. Either
  // way, packets must be decoded with device 5's packet kind, not that of device 7 on the main
  // line.
  const Case cases[] = {
      {"from --address", "", {"monitor", "--seconds", "1", "--address", "5"}},
      {"from [Uart2]", Utf8ToCp1251("НОМЕР") + "=5\r\n", {"monitor", "--seconds", "1"}},
  };
  for (const Case& c : cases) {
    settings(c.uart2Section);
    const CliRun r = Cli(c.args);
    ASSERT_EQ(r.code, 0) << c.what << ": " << r.err;
    // "пакет 4" matches the low byte set for device 5 (256 + 4), not device 7's 0.
    EXPECT_NE(r.out.find("МИ     адрес 1 пакет 4: "), std::string::npos) << c.what << ": " << r.out;
  }
}

TEST(CliJsonReader, TakesExactlyWhatJsonAllows) {
  struct Case {
    std::string text;
    bool ok;
    std::string value;  // the string's value when ok; else a piece of the reason
  };
  const Case cases[] = {
      {R"(["\u0041\u00e9\u20AC"])", true, "A\xC3\xA9\xE2\x82\xAC"},
      {R"(["\ud83d\ude00"])", true, "\xF0\x9F\x98\x80"},
      {R"(["\u+020"])", false, "четыре шестнадцатеричные цифры"},
      {R"(["\u-052"])", false, "четыре шестнадцатеричные цифры"},
      {R"(["\u 0x5"])", false, "четыре шестнадцатеричные цифры"},
      {R"(["\u12"])", false, "четыре шестнадцатеричные цифры"},
      {R"(["\ud800"])", false, "старший суррогат без младшего"},
      {R"(["\ud800\u0041"])", false, "старший суррогат без младшего"},
      {R"(["\udc00"])", false, "младший суррогат без старшего"},
      {R"({"a": 1, "b": 2, "a": 3})", false, "ключ \"a\" повторён"},
  };
  for (const Case& c : cases) {
    cli::Json doc;
    std::string error;
    // On refusal ParseJson returns false and fills error, which must contain the case's piece of
    // text.
    EXPECT_EQ(cli::ParseJson(c.text, &doc, &error), c.ok) << c.text << ": " << error;
    if (c.ok) {
      ASSERT_EQ(doc.items.size(), 1u) << c.text;
      EXPECT_EQ(doc.items[0].text, c.value) << c.text;
    } else {
      EXPECT_NE(error.find(c.value), std::string::npos) << c.text << ": " << error;
    }
  }
  // Many distinct keys: refused with the reason, not after minutes of comparisons.
  std::string many = "{";
  // Builds {"k0":0,"k1":0,...} with 160000 distinct keys, so only the key-count limit can reject
  // it.
  for (int i = 0; i < 160000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  many += "}";
  cli::Json doc;
  std::string error;
  EXPECT_FALSE(cli::ParseJson(many, &doc, &error));
  EXPECT_NE(error.find("больше 10000 ключей"), std::string::npos) << error;
}

TEST_F(CliTest, BackupReaderRefusesFilesNoBackupCouldBe) {
  const std::string big = File("big.json");
  // The pad alone is 2<<20 = 2097152 bytes. This file and the named pipe must both be refused with
  // code 2, and the pipe's refusal must not block on it.
  std::ofstream(big) << "{\"format\": \"r740tm-backup\", \"pad\": \"" << std::string(2 << 20, 'x')
                     << "\"}";
  ASSERT_EQ(mkfifo(File("fifo.json").c_str(), 0600), 0);
  for (const std::string& path : {big, File("fifo.json")}) {
    cli::Configuration config;
    const cli::Failure f = cli::LoadBackup(path, &config);
    EXPECT_EQ(f.code, 2) << path;
    EXPECT_NE(f.text.find("отвергнута"), std::string::npos) << f.text;
  }
}

TEST_F(CliTest, OptionFormsAndTheSettingsFile) {
  StartSim({{5, 9600}});
  const std::string ini = config_ + "/r740tm.ini";
  struct Case {
    const char* what;
    std::string settings;  // empty: no settings file
    std::vector<std::string> args;
    int code;
    std::string text;  // in the output or the errors
  };
  const std::string port = sim_->rs485Name();
  // Short options and --opt=value must give the same CSV row as the long forms. A flag given a
  // value is refused with code 2, a file with a UTF-8 byte-order mark is read as UTF-8, and 261
  // lies outside the 1..247 Modbus address range.
  const Case cases[] = {
      {"short options",
       "",
       {"read", "--csv", "-p", port, "-a", "5", "-b", "9600"},
       0,
       "\nrs485-line,int_sysnum,HR 2048,5,"},
      {"--opt=value",
       "",
       {"read", "--csv", "--port=" + port, "--address=5"},
       0,
       "\nrs485-line,int_sysnum,HR 2048,5,"},
      {"defaults said",
       "",
       {"read", "--csv", "--port=" + port, "--address=5"},
       0,
       "файла настроек " + ini + " нет; по умолчанию: 9600 бод, паритет нет, 1 стопбит\n"},
      {"a flag with a value", "", {"read", "--csv=yes"}, 2, "--csv - без значения"},
      {"the version", "", {"--version"}, 0, "r740tm-cli 1.0.0\n"},
      {"a UTF-8 file with a byte-order mark",
       "\xEF\xBB\xBF[связь]\nПОРТ=" + port + "\nНОМЕР=5\n",
       {"read", "--csv"},
       0,
       "\nrs485-line,int_sysnum,HR 2048,5,"},
      {"an address past 247",
       "[связь]\nПОРТ=" + port + "\nНОМЕР=261\n",
       {"read"},
       2,
       "НОМЕР=261: это не адрес 1..247"},
      {"an error names port and address",
       "",
       {"read", "-p", port, "-a", "6"},
       1,
       port + " @ 6: чтение HR 0-4: нет ответа (65535)"},
  };
  for (const Case& c : cases) {
    // Removing the file first means each case runs with either no settings file or exactly its
    // own.
    std::remove(ini.c_str());
    if (!c.settings.empty()) std::ofstream(ini, std::ios::binary) << c.settings;
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
    // The expected text is searched in stdout and stderr together, since the defaults notice and
    // the errors go to different streams than the rows.
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << c.what << ": " << r.out << r.err;
  }
  // A settings file that is a named pipe is refused at once, not waited on.
  std::remove(ini.c_str());
  ASSERT_EQ(mkfifo(File("fifo.ini").c_str(), 0600), 0);
  // --settings names the file explicitly; a named pipe there is refused with code 2.
  const CliRun fifo = Cli({"read", "--settings", File("fifo.ini")});
  EXPECT_EQ(fifo.code, 2);
  EXPECT_NE(fifo.err.find("нужен обычный файл"), std::string::npos) << fifo.err;
}

TEST_F(CliTest, ScanAsJsonAndCsvGivesTheLineTheDeviceHolds) {
  StartSim({{5, 9600}});
  // Parity cannot be seen on a pseudo-terminal: the device answers a master without it.
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_int_parity, 2));
  const std::vector<std::string> scan = {
      "scan", "--port", sim_->rs485Name(), "--parity", "none", "--from", "5",
      "--to", "5",      "--baud",          "9600"};
  // Runs the same scan once per output format; both formats must report the parity the device
  // holds, not the --parity given.
  auto with = [&](const char* format) {
    std::vector<std::string> args = scan;
    args.push_back(format);
    return Cli(args);
  };
  const CliRun json = with("--json");
  ASSERT_EQ(json.code, 0) << json.err;
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(json.out)) << json.out;
  // Compares the whole document, so any extra or missing field fails the test.
  EXPECT_EQ(doc, nlohmann::json::parse(R"([{"address": 5, "baud": 9600, "parity": "even",
      "stop_bits": 1, "name": "R740ТМ", "version": "SW1.3 HW2"}])"));
  const CliRun csv = with("--csv");
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "address,baud,parity,stop_bits,name,version\n5,9600,even,1,R740ТМ,SW1.3 HW2\n");
}

TEST_F(CliTest, RetriesReadAgainAfterALostOrDamagedReply) {
  StartSim({{5, 9600}});
  SetReplyLatencyAllowance(100);  // every lost or damaged reply costs it twice
  struct Case {
    const char* fault;
    const char* retries;
    int code;
  };
  // A read succeeds only when --retries is at least the number of faulty replies, whether lost or
  // damaged: one bad CRC with no retries fails, while two bad CRCs need two retries.
  const Case cases[] = {
      {"silent 0-4 times=1", "1", 0},
      {"badcrc 0-4 times=1", "0", 1},
      {"badcrc 0-4 times=2", "1", 1},
      {"badcrc 0-4 times=2", "2", 0},
  };
  for (const Case& c : cases) {
    // Clearing faults first keeps each case to its own fault.
    sim_->clearFaults();
    std::string error;
    ASSERT_TRUE(sim_->addFault(c.fault, &error)) << error;
    const CliRun r = Cli(At({"read", "--csv", "--retries", c.retries}));
    EXPECT_EQ(r.code, c.code) << c.fault << ", --retries " << c.retries << ": " << r.err;
  }
  sim_->clearFaults();
  // A write is never sent twice: a refused one stays refused with retries to spare.
  ASSERT_EQ(Cli(At({"backup", File("a.json")})).code, 0);
  const std::string changed = ChangedBackup(File("a.json"), "b.json", {{"typ_output1", 0}});
  std::string error;
  ASSERT_TRUE(sim_->addFault("badcrc 2 writes", &error)) << error;
  sim_->clearRequests();
  // Even with three retries left, the restore fails with exit 1, and Writes() shows the refused
  // write was sent only once.
  EXPECT_EQ(Cli(At({"restore", changed, "--retries", "3"})).code, 1);
  EXPECT_EQ(Writes(), 1u);
}

}  // namespace

namespace {
// The cells of a CSV line without quoted commas.
std::vector<std::string> CsvCells(const std::string& line) {
  // Splitting with getline drops a trailing empty cell: "a,b," gives two cells, not three.
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  return cells;
}
}  // namespace

// The measured values carry their unit, the voltage's and current's from the input range.
TEST_F(CliTest, ReadGivesEachMeasuredValueItsUnitInJsonAndCsv) {
  StartSim({{5, 9600}});
  struct Case {
    uint16_t kind;
    uint16_t range;
    const char* voltage;
    const char* current;
  };
  const Case cases[] = {
      {0, 3, "В", ""},    // 0...100В
      {0, 1, "мВ", "А"},  // 0...75мВ: the current through the shunt
      {1, 9, "", "мА"},   // 0...20мА
  };
  // Each case sets the transformer kind and the input range, which decide the units of voltage and
  // current. The other measured units stay the same across cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    ASSERT_TRUE(sim_->setRegister(5, reg::HR_typ_transformer, c.kind));
    ASSERT_TRUE(sim_->setRegister(5, reg::HR_inp_range, c.range));
    const std::map<std::string, std::string> expected = {
        {"voltage", c.voltage}, {"current", c.current}, {"outputI_1", "мА"},
        {"outputI_2", "мА"},    {"freq", "Гц"},         {"kFreq_proc", "0.01%"}};

    const CliRun json = Cli(At({"read", "--json"}));
    ASSERT_EQ(json.code, 0) << json.err;
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(json.out)) << json.out;
    std::map<std::string, std::string> jsonUnit;
    for (const auto& v : doc["values"]) {
      if (v["section"] == "measured") jsonUnit[v["key"].get<std::string>()] = v["unit"];
    }
    const CliRun csv = Cli(At({"read", "--csv"}));
    ASSERT_EQ(csv.code, 0) << csv.err;
    std::map<std::string, std::string> csvUnit;
    std::istringstream lines(csv.out);
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> cells = CsvCells(line);
      // If a row's unit is its last cell and empty, getline leaves only four cells and the row is
      // skipped. Its key then reads back as "" from csvUnit below, which still matches an expected
      // empty unit.
      if (cells.size() >= 5 && cells[0] == "measured") csvUnit[cells[1]] = cells[4];
    }
    // operator[] yields "" for any key not seen. So a value printed without a unit and a value
    // missing from the output both match an empty expectation.
    for (const auto& [key, unit] : expected) {
      EXPECT_EQ(jsonUnit[key], unit) << key;
      EXPECT_EQ(csvUnit[key], unit) << key;
    }
  }
}
