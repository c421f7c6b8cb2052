// The simulated transducer started in-process on real pseudo-terminals, and r740tm-cli run
// through its entry point against it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "cli.h"
#include "commands.h"
#include "device/register_map.h"
#include "portlib/portlib.h"
#include "sim/simulator.h"
#include "temp_runtime_dir.h"

namespace clitest {

// The text without the line that holds what.
inline std::string WithoutLine(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return text;
  const size_t begin = text.rfind('\n', at) + 1;
  return text.substr(0, begin) + text.substr(text.find('\n', at) + 1);
}

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No user's settings file, and a loaded machine must not turn a late reply into silence.
    config_ = runtime_.path() + "/config";
    ASSERT_EQ(mkdir(config_.c_str(), 0700), 0);
    savedConfig_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    SetReplyLatencyAllowance(500);
  }
  void TearDown() override {
    SetReplyLatencyAllowance(0);
    if (sim_) sim_->stop();
    if (savedConfig_.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    }
  }

  void StartSim(std::vector<sim::DeviceConfig> devices, bool wireTime = false) {
    sim::Simulator::Options options;
    options.devices = std::move(devices);
    options.wireTime = wireTime;
    StartSimWith(options);
  }
  // Any options, gateways among them; no noise on the measured values.
  void StartSimWith(sim::Simulator::Options options) {
    options.noise = false;
    sim_ = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }

  CliRun Cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    CliRun r;
    r.code = cli::Main(args, out, err, false);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // The device's line options for the simulator's RS-485 port.
  std::vector<std::string> At(std::vector<std::string> args, int address = 5,
                              uint32_t baud = 9600) {
    for (const std::string& a :
         {std::string("--port"), sim_->rs485Name(), std::string("--address"),
          std::to_string(address), std::string("--baud"), std::to_string(baud)}) {
      args.push_back(a);
    }
    return args;
  }

  size_t Writes() const {
    size_t n = 0;
    for (const sim::RequestRecord& r : sim_->requests()) {
      n += r.function == reg::kWriteSingle || r.function == reg::kWriteMultiple;
    }
    return n;
  }

  uint16_t Register(uint8_t address, uint16_t reg) const {
    uint16_t v = 0xDEAD;
    EXPECT_TRUE(sim_->getRegister(address, reg, &v)) << reg;
    return v;
  }

  std::string File(const std::string& name) const { return runtime_.path() + "/" + name; }

  // A backup of the device with some values changed, written next to the others.
  std::string ChangedBackup(const std::string& from, const std::string& name,
                            const std::map<std::string, uint32_t>& changes) {
    cli::Configuration config;
    EXPECT_FALSE(cli::LoadBackup(from, &config).failed());
    for (const auto& c : changes) config.values[c.first] = c.second;
    const std::string path = File(name);
    std::ofstream(path) << cli::BackupText(config, cli::LineSettings{}, "2024-01-01T00:00:00");
    return path;
  }

  TempRuntimeDir runtime_;
  std::string config_;
  std::string savedConfig_;
  std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace clitest
