// Writes the seed corpora under fuzz/corpus/: replies, packets and files as the simulated
// device and the programs make them. Run once after a format changes; the seeds are kept.
//   make_seeds <corpus dir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "config_fields.h"
#include "device/cp1251.h"
#include "device/crc16.h"
#include "device/register_map.h"
#include "fuzz/request_table.h"
#include "fuzz/temp_file.h"
#include "sim/device.h"
#include "sim/measurement.h"
#include "sim/registers.h"
#include "sim/state_file.h"
#include "sim/uart2_packets.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Corpus directory, set by main from its one argument before any seed writer runs; every seed path
// begins with it.
std::string Root;

// Creates Root/target if missing and replaces the named file, so a rerun overwrites seeds of the
// same name; WriteFile aborts the run on any open or write failure.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = Root + "/" + target;
  std::filesystem::create_directories(dir);
  fuzz::WriteFile(dir + "/" + name, bytes.data(), bytes.size());
}

void Put(const std::string& target, const std::string& name, const std::string& text) {
  Put(target, name, Bytes(text.begin(), text.end()));
}

// Builds a Modbus request with start and count as big-endian words and a CRC at the end.
// Request(1, reg::kWriteSingle, 6, 0, {0, 3}) gives 8 bytes: address 1, function, 00 06, 00 03,
// CRC; the count argument plays no part there.
Bytes Request(uint8_t address, uint8_t function, uint16_t start, uint16_t count,
              const Bytes& values = {}) {
  Bytes f = {address,       function, uint8_t(start >> 8), uint8_t(start), uint8_t(count >> 8),
             uint8_t(count)};
  // A single write has no count field: the frame is cut back to four bytes and the value's two
  // bytes take the count's place.
  if (function == reg::kWriteSingle) f.resize(4), f.insert(f.end(), values.begin(), values.end());
  if (function == reg::kWriteMultiple) {
    f.push_back(static_cast<uint8_t>(values.size()));
    f.insert(f.end(), values.begin(), values.end());
  }
  // Two bytes are reserved, then filled with the CRC of all bytes before them.
  f.resize(f.size() + 2);
  AppendModbusCrc(f.data(), f.size() - 2);
  return f;
}

// The request the tool sends for a case; a write carries the value the device holds.
Bytes RequestFor(const fuzz::CodecCase& c, const sim::HoldingRegisters& hr) {
  // Writes always use the multiple-register function, even for one register, with values read from
  // hr, so they store what the device already holds.
  switch (c.checker) {
    case fuzz::Checker::ReadHolding:
      return Request(1, reg::kReadHolding, c.start, c.count);
    case fuzz::Checker::ReadInput:
      return Request(1, reg::kReadInput, c.start, c.count);
    case fuzz::Checker::Write: {
      Bytes values;
      for (uint16_t i = 0; i < c.count; ++i) {
        const uint16_t v = hr.get(static_cast<uint16_t>(c.start + i));
        values.push_back(uint8_t(v >> 8));
        values.push_back(uint8_t(v));
      }
      return Request(1, reg::kWriteMultiple, c.start, c.count, values);
    }
  }
  return {};
}

void ReplyCodecSeeds() {
  for (size_t i = 0; i < fuzz::kCodecCaseCount; ++i) {
    // A new device per case, so no write of an earlier case changes a later reply.
    sim::Device device(1, 2);
    const Bytes frame = RequestFor(fuzz::kCodecCases[i], device.registers());
    const sim::RequestResult r =
        device.handle(frame, [&] { return sim::Measure(device.registers(), 50.0, nullptr); });
    // Header in kCodecHeader's layout: case index, link address 1, RX count equal to the reply's
    // length, port word 0; the reply follows as the receive buffer.
    Bytes seed = {uint8_t(i), 1, uint8_t(r.reply.size()), 0};
    seed.insert(seed.end(), r.reply.begin(), r.reply.end());
    Put("reply_codec", "case-" + std::to_string(i), seed);
  }
  // An exception reply, and a reply cut short.
  Bytes ex = {1, 0x83, 2, 0, 0};
  // CRC over address, function 3 with the exception bit, and exception code 2, written into the
  // last two bytes.
  AppendModbusCrc(ex.data(), 3);
  Bytes seed = {0, 1, 5, 0};
  seed.insert(seed.end(), ex.begin(), ex.end());
  Put("reply_codec", "exception", seed);
}

void PacketSeeds() {
  sim::HoldingRegisters hr(1, 2);
  const sim::Measurement m = sim::Measure(hr, 42.0, nullptr);
  for (uint16_t kind = 0; kind < 12; kind += 3) {
    hr.set(reg::HR_Uart2Packet, kind);
    const Bytes p = sim::Uart2Packet(hr, m);
    // Laid out as fuzz_tablo_packet reads its input: the read's byte count, then the receive
    // buffer.
    Bytes seed = {uint8_t(p.size())};
    seed.insert(seed.end(), p.begin(), p.end());
    Put("tablo_packet", "kind-" + std::to_string(kind), seed);
  }
  for (uint16_t kind = 0; kind < 5; ++kind) {
    hr.set(reg::HR_Uart2Packet, static_cast<uint16_t>(0x100 | kind));
    hr.set(reg::HR_num_parMI_forInput, 3);
    hr.set(reg::HR_num_parMI_forOutput1, 19);
    hr.set(reg::HR_num_parMI_forOutput2, 33);
    const Bytes p = sim::Uart2Packet(hr, m);
    Bytes seed = {uint8_t(p.size()), p[0], uint8_t(kind), 3, 19, 33};
    seed.insert(seed.end(), p.begin(), p.end());
    Put("meter_packet", "kind-" + std::to_string(kind), seed);
  }
}

void SettingsSeeds() {
  // As the program writes its settings (Windows-1251, CR LF), and as a user may edit them.
  const std::string saved =
      "[связь]\r\nПОРТ=r740tm-sim-rs485\r\nНОМЕР=1\r\nСКОРОСТЬ=9600\r\nПАРИТЕТ=0\r\n"
      "СТОПБИТ=1\r\nПЕРИОД ОПРОСА=2\r\n[Uart2]\r\nПОРТ=r740tm-sim-uart2\r\nНОМЕР=1\r\n"
      "СКОРОСТЬ=9600\r\nПАРИТЕТ=0\r\nСТОПБИТ=1\r\n[таймауты]\r\n RIT=5\r\n RTTM=2\r\n"
      " RTTC=36\r\n WTTM=2\r\n WTTC=36\r\n";
  // Converted to Windows-1251; the hand-edited copy below stays UTF-8, with LF line ends.
  Put("settings_file", "saved", Utf8ToCp1251(saved));
  Put("settings_file", "edited-utf8",
      std::string("\xEF\xBB\xBF; edited by hand\n[ СВЯЗЬ ]\nпорт = COM3\nномер=  247\n"
                  "СКОРОСТЬ=115200\n\n[uart2]\nСКОРОСТЬ=abc\nСТОПБИТ=2\n"));
}

void SimRequestSeeds() {
  sim::HoldingRegisters hr(1, 2);
  // Second header byte of each sim_request seed; 255 means no fault, while the fault seeds use 0
  // to 7.
  const uint8_t noFault = 255;
  int n = 0;
  for (size_t i = 0; i < fuzz::kCodecCaseCount; i += 3) {
    Bytes seed = {128, noFault};
    const Bytes f = RequestFor(fuzz::kCodecCases[i], hr);
    seed.insert(seed.end(), f.begin(), f.end());
    Put("sim_request", "request-" + std::to_string(n++), seed);
  }
  // Single writes, a refused value, an unknown function, a broadcast, two frames at once,
  // and each fault.
  Bytes stream = {0, noFault};
  // Five frames joined into one seed; the frame to address 0 is a broadcast, whose reply
  // Device::handle drops, and function 0x2B is not among those Device::execute serves, so it gets
  // an illegal-function exception.
  for (const Bytes& f :
       {Request(1, reg::kWriteSingle, 6, 0, {0, 3}), Request(2, reg::kWriteSingle, 2048, 0, {0, 0}),
        Request(1, 0x2B, 0x0E01, 0), Request(0, reg::kWriteSingle, 10, 0, {0, 1}),
        Request(2, reg::kReadInput, 0, 46)})
    stream.insert(stream.end(), f.begin(), f.end());
  Put("sim_request", "stream", stream);
  for (uint8_t fault = 0; fault < 8; ++fault) {
    Bytes seed = {200, fault};
    // Odd faults address device 2, even ones device 1; each reads HR 16 to 27.
    const Bytes f = Request(fault % 2 ? 2 : 1, reg::kReadHolding, 16, 12);
    seed.insert(seed.end(), f.begin(), f.end());
    Put("sim_request", "fault-" + std::to_string(fault), seed);
  }
}

void SimControlSeeds() {
  const char* const scripts[] = {
      "help\nstatus\n",
      "level 30\nnoise on\nlevel\nnoise off\n",
      "device\ndevice 2\nget 0 12\nget 2048 9\ndevice 1\n",
      "set 10 1\nset32 12 100000\nsetf 28 -1.5e3\nget 12 4\nset 10 0\n",
      "input 0 46\nhold 2 7\ninput 2\nrelease 2\nhold 44 65535\nrelease all\n",
      ("fault truncate:3 16-27 addr=1 times=2\nfault noise\nfault exception:4 2048\nfaults\n"
       "fault late:200\nfault off\n"),
      "log\nlog clear\nquit\nbogus 1 2\n",
  };
  int n = 0;
  // One control command per line; in Simulator::command both quit and bogus get the
  // unknown-command reply, since only the program acts on quit.
  for (const char* s : scripts) Put("sim_control", "script-" + std::to_string(n++), s);
}

void SimStateSeeds() {
  sim::StoredRegisters stored;
  for (int device = 0; device < 2; ++device) {
    // Each value is 300 + 17 * r + device, so values differ by register and device: register 20 of
    // device 1 would hold 641.
    for (uint16_t r = sim::kStoredFirst; r <= sim::kStoredLast; ++r)
      stored[device][r] = static_cast<uint16_t>(300 + 17 * r + device);
  }
  // The scratch path fuzz_sim_state also uses; copying the saved file out makes the seed exactly
  // what SaveState writes.
  const std::string path = fuzz::ScratchDir() + "/state";
  std::string error;
  if (!sim::SaveState(path, stored, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  std::filesystem::create_directories(Root + "/sim_state");
  std::filesystem::copy_file(path, Root + "/sim_state/saved",
                             std::filesystem::copy_options::overwrite_existing);
  Put("sim_state", "commented", "# kept by hand\n\ndevice 3\n  HR 16 250\nHR 27 4000\n");
  // ScratchDir makes its directory only once per process, so after this removal no later seed
  // writer can use scratch files.
  std::filesystem::remove_all(fuzz::ScratchDir());
}

// A backup as r740tm-cli writes it of a device with the simulator's defaults.
void BackupSeeds() {
  sim::HoldingRegisters hr(1, 2);
  hr.setFloat(reg::HR_minSCL, -0.1f);
  hr.setFloat(reg::HR_maxSCL, 123.456f);
  cli::Configuration config;
  config.name = "R740TM";
  config.version = "v1.0";
  for (const cli::ConfigField& field : cli::ConfigFields()) {
    // Fields spanning two registers are read as one 32-bit value.
    config.values[field.key] =
        cli::FieldRegisterCount(field) == 2 ? hr.get32(field.reg) : hr.get(field.reg);
  }
  cli::LineSettings line;
  line.port = "r740tm-sim-rs485";
  // A fixed time text, so every run writes identical backup bytes.
  Put("backup_file", "saved", cli::BackupText(config, line, "2026-12-16T12:00:00+0000"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s CORPUS-DIR\n", argv[0]);
    return 2;
  }
  Root = argv[1];
  ReplyCodecSeeds();
  PacketSeeds();
  SettingsSeeds();
  SimRequestSeeds();
  SimControlSeeds();
  SimStateSeeds();
  BackupSeeds();
  return 0;
}
