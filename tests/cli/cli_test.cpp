// r740tm-cli's subcommands, run through its entry point against the simulated transducer.
#include "cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "commands.h"
#include "device/cp1251.h"
#include "device/register_map.h"
#include "json.h"
#include "portlib/portlib.h"
#include "sim/simulator.h"
#include "temp_runtime_dir.h"

namespace {

using namespace clitest;

// Two simulated devices on one line at different speeds, address 5 at 9600 baud and 7 at 19200, so
// only --all-speeds finds both; no device sits at address 6.
TEST_F(CliTest, ScanFindsDevicesAtTheirOwnSpeeds) {
  StartSim({{5, 9600}, {7, 19200}});
  SetReplyLatencyAllowance(100);  // every silent probe costs it
  // The scan tries addresses 5 to 7 at every speed. The allowance, lower than SetUp's 500, keeps
  // each unanswered probe from lengthening the run.
  const CliRun all =
      Cli({"scan", "--port", sim_->rs485Name(), "--all-speeds", "--from", "5", "--to", "7"});
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_NE(all.out.find("5        9600    нет     1          R740ТМ     SW1.3 HW2"),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("7        19200   нет "), std::string::npos) << all.out;
  // Address 6 has no device, so no result line starts with it.
  EXPECT_EQ(all.out.find("\n6 "), std::string::npos) << all.out;
  // Not a terminal: plain lines on standard error, no progress bar.
  EXPECT_NE(all.err.find("адрес 7 отвечает на 19200 бод\n"), std::string::npos) << all.err;
  // No carriage return: the progress is not redrawn in place.
  EXPECT_EQ(all.err.find('\r'), std::string::npos);

  // Empties the request log so the loop below sees only this scan's requests.
  sim_->clearRequests();
  const CliRun one =
      Cli({"scan", "--port", sim_->rs485Name(), "--baud", "19200", "--from", "5", "--to", "7"});
  ASSERT_EQ(one.code, 0) << one.err;
  // At 19200 baud only address 7 answers; address 5 listens at 9600.
  EXPECT_EQ(one.out.find("\n5 "), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("\n7        19200"), std::string::npos) << one.out;
  for (const sim::RequestRecord& r : sim_->requests()) {
    EXPECT_EQ(r.baud, 19200u);  // only the speed asked for
  }

  const CliRun none =
      Cli({"scan", "--port", sim_->rs485Name(), "--baud", "9600", "--from", "1", "--to", "2"});
  // A scan that runs but finds no device ends with 1, apart from the 2 of bad usage.
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("ни один прибор не ответил"), std::string::npos) << none.err;
}

TEST_F(CliTest, ReadGivesTheWholeDeviceAsJsonAndCsv) {
  StartSim({{5, 9600}});
  // Non-default input range and transformer type, so the outputs must show these codes with their
  // meanings.
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_inp_range, 10));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_typ_transformer, 1));

  const CliRun json = Cli(At({"read", "--json"}));
  ASSERT_EQ(json.code, 0) << json.err;
  cli::Json doc;
  std::string error;
  ASSERT_TRUE(cli::ParseJson(json.out, &doc, &error)) << error << json.out;
  EXPECT_EQ(doc.get("name")->text, "R740ТМ");
  EXPECT_EQ(doc.get("version")->text, "SW1.3 HW2");
  std::map<std::string, const cli::Json*> byKey;
  // Indexes the values array by key so each field can be checked by name.
  for (const cli::Json& v : doc.get("values")->items) byKey[v.get("key")->text] = &v;
  ASSERT_TRUE(byKey.count("inp_range"));
  EXPECT_EQ(byKey["inp_range"]->get("value")->number, 10);
  EXPECT_EQ(byKey["inp_range"]->get("meaning")->text, "диапазон входа: 4...20мА");
  EXPECT_EQ(byKey["MaxFreq"]->get("value")->number, 750000);
  EXPECT_EQ(byKey["MaxFreq"]->get("unit")->text, "Гц");
  EXPECT_EQ(byKey["int_scor"]->get("meaning")->text, "RS-485: скорость: 9600 бод");
  EXPECT_EQ(byKey["maxSCL"]->get("value")->number, 100);
  // Each measured value must be present and tagged with the measured section.
  for (const char* measured : {"freq", "voltage", "current", "outputI_1", "izm_znSCL", "ICR1"}) {
    ASSERT_TRUE(byKey.count(measured)) << measured;
    EXPECT_EQ(byKey[measured]->get("section")->text, "measured");
  }
  // Every configuration register and the eleven measured values.
  EXPECT_EQ(doc.get("values")->items.size(), cli::ConfigFields().size() + 11);

  const CliRun csv = Cli(At({"read", "--csv"}));
  ASSERT_EQ(csv.code, 0) << csv.err;
  // 39 is the length of the header row, so the CSV must start with exactly this header.
  EXPECT_EQ(csv.out.compare(0, 39, "section,key,register,value,unit,meaning"), 0) << csv.out;
  // A value spanning several registers shows the span, as the name does with IR 512-516.
  EXPECT_NE(csv.out.find("\ndevice,name,IR 512-516,R740ТМ,,\n"), std::string::npos);
  EXPECT_NE(csv.out.find("\nconfiguration,inp_range,HR 1,10,,диапазон входа: 4...20мА\n"),
            std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find("\ncalibration,MinFreq,HR 12-13,250000,Гц,частота ПНЧ при 0%\n"),
            std::string::npos);

  // Asking for both formats at once is bad usage.
  EXPECT_EQ(Cli(At({"read", "--json", "--csv"})).code, 2);
}

TEST_F(CliTest, BackupDiffRestoreRoundTrip) {
  StartSim({{5, 9600}});
  // The backup is taken first; five registers then change behind the tool's back, so diff and
  // restore have something to find.
  const std::string saved = File("saved.json");
  const CliRun backup = Cli(At({"backup", saved}));
  ASSERT_EQ(backup.code, 0) << backup.err;

  ASSERT_TRUE(sim_->setRegister(5, reg::HR_inp_range, 7));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_PWMH2, 3100));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_maxSCL, 0x3DCC));  // maxSCL's high word: 0.1
  // The low word of maxSCL: together 0x3DCCCCCD, the float nearest 0.1.
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_maxSCL + 1, 0xCCCD));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_uart2_tUart, 750));

  // --device compares the file with the live device; --with-calibration brings the calibration
  // values into the comparison.
  const CliRun diff = Cli(At({"diff", saved, "--device", "--with-calibration"}));
  // diff ends with 1 when there are differences and with 0 when there are none, as the last diff
  // here shows.
  ASSERT_EQ(diff.code, 1) << diff.err;
  // Four lines for five registers, because maxSCL's two words are one value; coded values show
  // their meaning beside the code.
  EXPECT_EQ(diff.out,
            "диапазон входа (HR 1): 3 (0...100В) -> 7 (0...1000В)\n"
            "заказанный диапазон, max (HR 30-31): 100 -> 0.1\n"
            "ШИМ2, верхнее значение (HR 25): 2969 -> 3100\n"
            "UART2: пауза между посылками (HR 2056): 500 -> 750\n");

  sim_->clearRequests();
  const CliRun restore = Cli(At({"restore", saved, "--with-calibration"}));
  ASSERT_EQ(restore.code, 0) << restore.err;
  // Every changed register is back at its backed-up value.
  EXPECT_EQ(Register(5, reg::HR_inp_range), 3);
  EXPECT_EQ(Register(5, reg::HR_PWMH2), 2969);
  EXPECT_EQ(Register(5, reg::HR_maxSCL), 0x42C8);  // 100.0f
  EXPECT_EQ(Register(5, reg::HR_uart2_tUart), 500);
  // Four changed values, and the duty change stored in the EEPROM.
  EXPECT_EQ(Writes(), 5u);
  // HR 7 = 85 is the store write that follows the duty change, the fifth write counted above.
  EXPECT_NE(restore.out.find("записан HR 7 = 85"), std::string::npos) << restore.out;

  // --device may come before or after the file.
  const CliRun after = Cli(At({"diff", "--device", saved}));
  ASSERT_EQ(after.code, 0) << after.err;
  EXPECT_EQ(after.out, "различий нет\n");
}

TEST_F(CliTest, RestoreFollowsTheDeviceToItsNewSpeedAndAddress) {
  StartSim({{5, 9600}});
  ASSERT_EQ(Cli(At({"backup", File("a.json")})).code, 0);
  // Moves the device to address 17 and speed code 3 (19200 baud, as the reply below shows), and
  // changes one ordinary value so that the line settings are not the only writes.
  const std::string moved = ChangedBackup(
      File("a.json"), "moved.json", {{"int_scor", 3}, {"int_sysnum", 17}, {"typ_output1", 0}});

  const CliRun restore = Cli(At({"restore", moved}));
  ASSERT_EQ(restore.code, 0) << restore.err;
  EXPECT_NE(restore.err.find("прибор отвечает: адрес 17, 19200 бод"), std::string::npos)
      << restore.err;
  // The line settings went last, the speed after the address; each was read back on the new line.
  const std::vector<sim::RequestRecord> log = sim_->requests();
  std::vector<uint16_t> writes;
  for (const sim::RequestRecord& r : log) {
    if (r.function == reg::kWriteSingle || r.function == reg::kWriteMultiple)
      writes.push_back(r.start);
  }
  // Exactly three writes in this order: the ordinary value, then the address, then the speed.
  EXPECT_EQ(writes,
            (std::vector<uint16_t>{reg::HR_typ_output1, reg::HR_int_sysnum, reg::HR_int_scor}));
  ASSERT_FALSE(log.empty());
  // The last request went to the new address at the new speed and was answered.
  EXPECT_EQ(log.back().address, 17);
  EXPECT_EQ(log.back().baud, 19200u);
  EXPECT_TRUE(log.back().answered);

  // Reading must now use the new address and speed; the old ones would find no device.
  const CliRun read = Cli(At({"read", "--csv"}, 17, 19200));
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_NE(read.out.find("\nrs485-line,int_sysnum,HR 2048,17,"), std::string::npos);
  EXPECT_NE(read.out.find("\nconfiguration,typ_output1,HR 2,0,"), std::string::npos);
  EXPECT_EQ(Cli(At({"diff", "--device", moved}, 17, 19200)).out, "различий нет\n");
}

TEST_F(CliTest, DryRunListsTheWritesAndSendsNone) {
  StartSim({{5, 9600}});
  ASSERT_EQ(Cli(At({"backup", File("a.json")})).code, 0);
  // One calibration value and one line setting change, so the plan lists one of each.
  const std::string changed =
      ChangedBackup(File("a.json"), "b.json", {{"MinFreq", 1000000}, {"int_parity", 2}});
  sim_->clearRequests();
  const CliRun dry = Cli(At({"restore", changed, "--dry-run", "--with-calibration"}));
  ASSERT_EQ(dry.code, 0) << dry.err;
  // Each planned write shows its registers, caption, and old and new values, with the meaning of
  // coded values.
  EXPECT_EQ(dry.out,
            "будет записан HR 12-13 (частота ПНЧ при 0%): 250000 -> 1000000\n"
            "будет записан HR 2050 (RS-485: паритет): 0 (нет) -> 2 (чет)\n");
  EXPECT_FALSE(sim_->requests().empty());  // it did read the device
  EXPECT_EQ(Writes(), 0u);
  // MinFreq's low word still holds 53392, the low 16 bits of 250000, so nothing was written.
  EXPECT_EQ(Register(5, reg::HR_MinFreq + 1), 250000 & 0xFFFF);
}

TEST_F(CliTest, RefusedWriteStopsTheRestore) {
  StartSim({{5, 9600}});
  ASSERT_EQ(Cli(At({"backup", File("a.json")})).code, 0);
  const std::string changed =
      ChangedBackup(File("a.json"), "b.json", {{"PWML1", 700}, {"int_sysnum", 9}, {"kTransU", 5}});
  std::string error;
  // HR 7 is only ever written: the store command after the duties is refused.
  ASSERT_TRUE(sim_->addFault("exception:4 7", &error)) << error;
  const CliRun restore = Cli(At({"restore", changed, "--with-calibration"}));
  // A refusal by the device ends with 1, not the 2 of a bad file or bad usage.
  EXPECT_EQ(restore.code, 1);
  EXPECT_NE(restore.err.find("прибор отказал: HR 7 = 85"), std::string::npos) << restore.err;
  EXPECT_NE(restore.err.find("специфическая ошибка\" (4)"), std::string::npos) << restore.err;
  EXPECT_EQ(Register(5, reg::HR_PWML1), 700);  // before the refusal
  EXPECT_EQ(Register(5, reg::HR_kTransU), 1);  // after it: not sent
  EXPECT_EQ(Register(5, reg::HR_int_sysnum), 5);
}

TEST_F(CliTest, BadBackupsAreRefusedBeforeAnyWrite) {
  StartSim({{5, 9600}});
  const std::string good = File("good.json");
  ASSERT_EQ(Cli(At({"backup", good})).code, 0);
  std::ifstream in(good);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Copies the good backup with the first occurrence of from replaced. A from that is not found
  // fails the test and leaves the text unchanged.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = text;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string content;
    const char* reason;
  };
  // Each case breaks one thing: the JSON itself, the header keys, the device or program version, a
  // value outside its range, a value that is not an integer or not finite, a register that does
  // not match its key, an unknown key or a missing one. reason is the part of the message that
  // must name it.
  const Case cases[] = {
      {"cut short", text.substr(0, text.size() / 2), "не JSON"},
      {"не объект копии", "[1, 2, 3]", "не объект копии"},
      {"another format", replaced("r740tm-backup", "r750-backup"), "ключ \"format\""},
      {"a later version", replaced("\"format_version\": 1", "\"format_version\": 2"),
       "версия формата копии"},
      {"another device", replaced("\"device\": \"R740ТМ\"", "\"device\": \"R750\""),
       "она от \"R750\""},
      {"another software", replaced("\"SW1.3 HW2\"", "\"SW2.0 HW2\""),
       "в ней версия программы \"SW2.0 HW2\""},
      {"address 0",
       replaced("\"int_sysnum\": {\"register\": \"HR 2048\", \"value\": 5",
                "\"int_sysnum\": {\"register\": \"HR 2048\", \"value\": 0"),
       "«RS-485: адрес» (HR 2048): 0 вне 1..247"},
      {"speed code 7",
       replaced("\"int_scor\": {\"register\": \"HR 2049\", \"value\": 2",
                "\"int_scor\": {\"register\": \"HR 2049\", \"value\": 7"),
       "«RS-485: скорость» (HR 2049): 7 вне 1..6"},
      {"a range past its list",
       replaced("\"inp_range\": {\"register\": \"HR 1\", \"value\": 3",
                "\"inp_range\": {\"register\": \"HR 1\", \"value\": 12"),
       "«диапазон входа» (HR 1): 12 вне 0..11"},
      {"a word too large",
       replaced("\"kTransI\": {\"register\": \"HR 52\", \"value\": 100",
                "\"kTransI\": {\"register\": \"HR 52\", \"value\": 65536"),
       "«коэф. трансформации по току» (HR 52): 65536 вне 0..65535"},
      {"a fraction",
       replaced("\"ResU\": {\"register\": \"HR 55\", \"value\": 2",
                "\"ResU\": {\"register\": \"HR 55\", \"value\": 2.5"),
       "«разрешение по напряжению» (HR 55): 2.5 - не целое число"},
      {"not a number",
       replaced("\"minSCL\": {\"register\": \"HR 28-29\", \"value\": 0",
                "\"minSCL\": {\"register\": \"HR 28-29\", \"value\": \"nan\""),
       "«заказанный диапазон, min» (HR 28-29): \"nan\" - не конечное число"},
      {"a shifted register", replaced("\"register\": \"HR 16\"", "\"register\": \"HR 17\""),
       "«ШИМ1, нижнее значение» (HR 16): его регистр - HR 16"},
      {"an unknown key", replaced("\"registers\": {", "\"registers\": {\"HR99\": {\"value\": 1},"),
       "ключ \"HR99\": не регистр"},
      {"a missing key", WithoutLine(text, "\"fAverPWM\""), "нет поля «значение ШИМ» (HR 47)"},
  };
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_inp_range, 5));  // so that a restore would write
  // Every case must end with 2, name its reason and send no write, so the whole file is checked
  // before the first write.
  for (const Case& c : cases) {
    const std::string path = File("bad.json");
    std::ofstream(path, std::ios::trunc) << c.content;
    sim_->clearRequests();
    const CliRun r = Cli(At({"restore", path}));
    EXPECT_EQ(r.code, 2) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(Writes(), 0u) << c.what;
  }
  // inp_range still at 5 shows that no case wrote anything.
  EXPECT_EQ(Register(5, reg::HR_inp_range), 5);
  // The diff refuses the same files.
  EXPECT_EQ(Cli({"diff", good, File("bad.json")}).code, 2);
  // Another software version is taken when asked for.
  std::ofstream(File("other.json"), std::ios::trunc) << replaced("\"SW1.3 HW2\"", "\"SW2.0 HW2\"");
  // With --any-version the only mismatch is accepted, and the restore writes inp_range back to the
  // backup's 3.
  EXPECT_EQ(Cli(At({"restore", File("other.json"), "--any-version"})).code, 0);
  EXPECT_EQ(Register(5, reg::HR_inp_range), 3);
}

TEST_F(CliTest, SettingsFileGivesTheDefaults) {
  StartSim({{5, 19200}});
  // The window's file: Windows-1251 keys and sections.
  const std::string ini = "[" + Utf8ToCp1251("связь") + "]\r\n" + Utf8ToCp1251("ПОРТ") + "=" +
                          sim_->rs485Name() + "\r\n" + Utf8ToCp1251("НОМЕР") + "=5\r\n" +
                          Utf8ToCp1251("СКОРОСТЬ") + "=19200\r\n" + Utf8ToCp1251("ПАРИТЕТ") +
                          "=0\r\n" + Utf8ToCp1251("СТОПБИТ") + "=1\r\n";
  // XDG_CONFIG_HOME points at config_ from SetUp, so this is the file the tool reads; binary mode
  // keeps the \r\n line ends and the Windows-1251 bytes as written.
  std::ofstream(config_ + "/r740tm.ini", std::ios::binary) << ini;
  // No port, address or speed options: all three come from the file.
  const CliRun read = Cli({"read", "--csv"});
  ASSERT_EQ(read.code, 0) << read.err;
  // Code 3 is the 19200 baud the file gives.
  EXPECT_NE(read.out.find("\nrs485-line,int_scor,HR 2049,3,"), std::string::npos);
  // An option overrides the file: nobody answers at address 6.
  const CliRun other = Cli({"read", "--address", "6"});
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.err.find("чтение HR 0-4: нет ответа (65535)"), std::string::npos) << other.err;
}

TEST_F(CliTest, BadUsageEndsWithTwo) {
  // Each case is malformed: no command, an unknown command or option, an address outside 1..247,
  // an unsupported speed, parity or stop bits, a missing or extra argument, a repeated or
  // conflicting option, a reversed scan range, zero seconds, or an option without its value.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"erase"},
      {"read", "--verbose"},
      {"read", "--address", "0"},
      {"read", "--address", "248"},
      {"read", "--baud", "1200"},
      {"read", "--parity", "mark"},
      {"read", "--stop-bits", "3"},
      {"backup"},
      {"restore", "a.json", "b.json"},
      {"diff", "--device", "--device"},
      {"scan", "--from", "9", "--to", "3"},
      {"scan", "--all-speeds", "--baud", "9600"},
      {"monitor", "--seconds", "0"},
      {"read", "--port"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(Cli(args).code, 2) << shown;
  }
  // --help is not an error: it ends with 0 and prints a usage text naming the command.
  for (const char* command : {"scan", "read", "backup", "restore", "diff", "monitor"}) {
    const CliRun help = Cli({command, "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find(std::string("r740tm-cli ") + command), std::string::npos);
  }
}

// No simulator here: a port that cannot be opened is a line failure, ending with 1, and its name
// appears in the error.
TEST_F(CliTest, PortThatDoesNotOpenIsALineFailure) {
  const CliRun r = Cli({"read", "--port", "/dev/r740tm-no-such-port"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("r740tm-no-such-port"), std::string::npos) << r.err;
}

TEST_F(CliTest, MonitorDecodesBothPacketKinds) {
  StartSim({{5, 9600}});
  // UART2 is enabled, so the device sends packets on its second port.
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_enableUart2, 1));
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_Uart2Packet, 0));  // display board, kind 0
  const std::vector<std::string> uart2 = {"--port", sim_->uart2Name(), "--baud",
                                          "9600",   "--seconds",       "2"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"monitor"};
    args.insert(args.end(), uart2.begin(), uart2.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // Each run listens on the UART2 port for the seconds given; --packet names the kind to decode.
  const CliRun tablo = Cli(with({"--packet", "0"}));
  ASSERT_EQ(tablo.code, 0) << tablo.err;
  EXPECT_NE(tablo.out.find("табло  адрес 1 пакет 0: "), std::string::npos) << tablo.out;

  ASSERT_TRUE(sim_->setRegister(5, reg::HR_Uart2Packet, 256 + 4));  // meter, universal
  const CliRun meterRun = Cli(with({"--packet", "4", "--params", "0,4,5"}));
  ASSERT_EQ(meterRun.code, 0) << meterRun.err;
  EXPECT_NE(meterRun.out.find("МИ     адрес 1 пакет 4: "), std::string::npos) << meterRun.out;

  // With UART2 off, no packet arrives, and monitor ends with 1.
  ASSERT_TRUE(sim_->setRegister(5, reg::HR_enableUart2, 0));
  const CliRun quiet = Cli(with({"--packet", "4", "--seconds", "1"}));
  EXPECT_EQ(quiet.code, 1);
  EXPECT_NE(quiet.err.find("ни одного пакета UART2"), std::string::npos) << quiet.err;
}

}  // namespace
