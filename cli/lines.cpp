/*
 * Helpers for running a command on several ports. OnEachPort gives each port its own copy of the
 * line settings, and ForEachLine works those copies on parallel threads. PrintNotes tags each note
 * with its port, and PortFileName turns a port name into a file name.
 */
#include "lines.h"

#include <cctype>
#include <thread>

#include "device/latin_name.h"

namespace cli {

std::vector<LineSettings> OnEachPort(const LineSettings& line, const Options& options) {
  // With zero or one --port, the line keeps its own port unchanged.
  if (options.ports.size() <= 1) return {line};
  std::vector<LineSettings> lines;
  for (const std::string& port : options.ports) {
    lines.push_back(line);
    lines.back().port = port;
  }
  return lines;
}

void ForEachLine(size_t count, const std::function<void(size_t)>& work) {
  std::vector<std::thread> threads;
  // Each thread gets only its index, so work must be safe to run on several threads at once.
  for (size_t i = 0; i < count; ++i) threads.emplace_back(work, i);
  for (std::thread& t : threads) t.join();
}

void PrintNotes(const Context& ctx, const std::string& port, const std::string& notes) {
  size_t begin = 0;
  while (begin < notes.size()) {
    size_t end = notes.find('\n', begin);
    if (end == std::string::npos) end = notes.size();
    ctx.err << port << ": " << notes.substr(begin, end - begin) << "\n";
    // A trailing newline ends the loop without printing an empty note, so "a\n" prints only "a".
    begin = end + 1;
  }
}

std::string PortFileName(const std::string& port) {
  std::string name;
  for (char c : LatinName(port)) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    if (plain) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.front() == '_') name.erase(0, 1);
  // Leading underscores are dropped but a trailing one stays; a name with no plain characters
  // becomes "port".
  return name.empty() ? "port" : name;
}

}  // namespace cli
