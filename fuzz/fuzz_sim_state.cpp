// The simulator's state file: any bytes are read as at start; a store that was read is
// written and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/require.h"
#include "fuzz/temp_file.h"
#include "sim/state_file.h"

namespace {

const std::string& StatePath() {
  static const std::string path = fuzz::ScratchDir() + "/state";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(StatePath(), data, size);
  sim::StoredRegisters stored;
  std::string error;
  if (!sim::LoadState(StatePath(), &stored, &error)) {
    FUZZ_REQUIRE(!error.empty() && stored.size() <= 255);
    return 0;
  }
  for (const auto& [device, registers] : stored) {
    FUZZ_REQUIRE(device >= 0 && device < 255);
    for (const auto& entry : registers)
      FUZZ_REQUIRE(entry.first >= sim::kStoredFirst && entry.first <= sim::kStoredLast);
  }
  FUZZ_REQUIRE(sim::SaveState(StatePath(), stored, &error));
  sim::StoredRegisters again;
  FUZZ_REQUIRE(sim::LoadState(StatePath(), &again, &error));
  FUZZ_REQUIRE(again == stored);
  return 0;
}
