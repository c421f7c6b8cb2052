// r740tm-cli: find, read, back up, restore and compare R740TM transducers from a shell.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// args without the program name. terminal: standard error is a terminal, so the scan may
// draw a progress bar there.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         bool terminal = false);
// The same with what the user types read from in.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal,
         std::istream& in);

}  // namespace cli
