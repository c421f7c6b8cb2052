// Several lines at once: scan, read and backup take a --port for each line and work the lines
// in parallel, one thread and one link per line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"

namespace cli {

// The line settings on each port given (the one line itself without several --port).
std::vector<LineSettings> OnEachPort(const LineSettings& line, const Options& options);
// Runs work(i) for i in 0..count on a thread each and waits for them all.
void ForEachLine(size_t count, const std::function<void(size_t)>& work);
// A line's notes, each line of them headed by its port.
void PrintNotes(const Context& ctx, const std::string& port, const std::string& notes);
// A file name made from a port name: tcp://10.0.0.5:502 -> tcp_10.0.0.5_502.
std::string PortFileName(const std::string& port);

}  // namespace cli
