// The simulator's control channel: any lines, given to a running simulator in-process.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/require.h"
#include "fuzz/temp_file.h"
#include "sim/faults.h"
#include "sim/simulator.h"

namespace {

std::unique_ptr<sim::Simulator> Running;

void StopSimulator() { Running.reset(); }

bool HasWord(const std::string& line) {
  return line.find_first_not_of(" \t\n\v\f\r") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Its ports are published in a directory of this process only.
  setenv("XDG_RUNTIME_DIR", fuzz::ScratchDir().c_str(), 1);
  sim::Simulator::Options options;
  options.name = "fuzz";
  options.noise = false;
  options.devices = {{1, 9600}, {2, 19200}, {7, 115200}};
  Running = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!Running->start(&error)) {
    fprintf(stderr, "fuzz_sim_control: %s\n", error.c_str());
    std::abort();
  }
  std::atexit(StopSimulator);
  return 0;
}

// Input: lines of commands, as standard input gives them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Simulator& s = *Running;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string out = s.command(line);
    // Every command answers with whole lines; only a line without words gets nothing.
    FUZZ_REQUIRE(out.empty() == !HasWord(line));
    if (!out.empty()) FUZZ_REQUIRE(out.back() == '\n');
  }
  // The fault list reads back as rules the command takes again.
  for (const std::string& rule : s.faults()) {
    sim::Fault f;
    std::string error;
    FUZZ_REQUIRE(sim::ParseFault(rule, &f, &error));
    FUZZ_REQUIRE(sim::FaultText(f) == rule);
  }
  s.command("fault off");
  s.command("release all");
  s.command("log clear");
  s.command("level 50");
  return 0;
}
