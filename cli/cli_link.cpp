/*
 * Turns a codec status number into a line for the user: the codec's text, trimmed of spaces, with
 * the number after it, plus a network port's reason when a link is given.
 */
#include "cli_link.h"

#include "devicecodec/devicecodec.h"

namespace cli {

std::string StatusLine(uint16_t status) {
  std::string text = CodecStatusText(status);
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  // Blank codec text falls back to the word status, giving "status (7)" for 7.
  return (text.empty() ? std::string("status") : text) + " (" + std::to_string(status) + ")";
}

std::string StatusLine(const Link& link, uint16_t status) {
  const std::string failure = link.portFailure(status);
  return StatusLine(status) + (failure.empty() ? "" : ": " + failure);
}

}  // namespace cli
