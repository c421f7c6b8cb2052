// r740tm-cli's backup files: any bytes are read with every check restore makes; a backup
// that passes is written again and must read back the same, so backup and restore never
// change a value on their way through a file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "fuzz/require.h"
#include "fuzz/temp_file.h"

namespace {

const std::string& BackupPath() {
  static const std::string path = fuzz::ScratchDir() + "/backup.json";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(BackupPath(), data, size);
  cli::Configuration config;
  if (cli::LoadBackup(BackupPath(), &config).failed()) return 0;

  const std::string text = cli::BackupText(config, cli::LineSettings{}, "2026-01-01T00:00:00+0000");
  fuzz::WriteFile(BackupPath(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  cli::Configuration again;
  const cli::Failure f = cli::LoadBackup(BackupPath(), &again);
  if (f.failed()) std::fprintf(stderr, "%s\n", f.text.c_str());
  FUZZ_REQUIRE(!f.failed());
  FUZZ_REQUIRE(again.name == config.name);
  FUZZ_REQUIRE(again.version == config.version);
  FUZZ_REQUIRE(again.values == config.values);
  return 0;
}
