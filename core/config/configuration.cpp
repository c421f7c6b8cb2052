/*
 * Reads a transducer's configuration over a link and turns link and codec statuses into messages
 * for the user. ReadConfiguration opens the link if it is closed and reads every configuration
 * block through ReadBlocks, which stops at the first nonzero status. It then takes each field from
 * the words the link just read, falls back to the decoded image, and records out-of-range values
 * in flagged.
 */
#include "config/configuration.h"

#include "device/device_image.h"
#include "devicecodec/devicecodec.h"

namespace config {
namespace {

std::string BlockName(const regtable::Block& b) {
  // Function 3 is named HR and any other IR: start 2048 with count 4 gives "HR 2048-2051", and
  // count 1 gives just "HR 2048".
  std::string name = (b.function == 3 ? "HR " : "IR ") + std::to_string(b.start);
  if (b.count > 1) name += "-" + std::to_string(b.start + b.count - 1);
  return name;
}

}  // namespace

std::string StatusLine(uint16_t status) {
  std::string text = CodecStatusText(status);
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  // Trims spaces at both ends; an all-space codec text becomes empty and is replaced by "status",
  // so status 7 then reads "status (7)".
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  return (text.empty() ? std::string("status") : text) + " (" + std::to_string(status) + ")";
}

std::string StatusLine(const Link& link, uint16_t status) {
  const std::string failure = link.portFailure(status);
  return StatusLine(status) + (failure.empty() ? "" : ": " + failure);
}

std::string Where(const LineSettings& line) {
  return line.port + " @ " + std::to_string(line.address);
}

Failure OpenFailure(Link& link, uint32_t code) {
  return {kFailed, "порт " + link.settings().port + ": " + link.openError(code)};
}

Failure ReadBlocks(Link& link, regtable::List<regtable::Block> blocks) {
  for (const regtable::Block& b : blocks) {
    const uint16_t s =
        b.function == 3 ? link.readHolding(b.start, b.count) : link.readInput(b.start, b.count);
    if (s != 0) {
      return {kFailed,
              Where(link.settings()) + ": чтение " + BlockName(b) + ": " + StatusLine(link, s)};
    }
  }
  return {};
}

Failure ReadConfiguration(Link& link, Configuration* config) {
  if (!link.isOpen()) {
    const uint32_t code = link.open();
    if (code != 0) return OpenFailure(link, code);
  }
  const Failure f = ReadBlocks(link, regtable::ConfigBlocks());
  // On a failed read, config is left as it was; the maps are cleared only after all blocks have
  // arrived, so no key from an earlier read survives.
  if (f.failed()) return f;
  config->name = DeviceText(link.image().name);
  config->version = DeviceText(link.image().version);
  config->values.clear();
  config->flagged.clear();
  for (const ConfigField& field : ConfigFields()) {
    uint32_t v = 0;
    if (!RawFieldValue(link, field, &v)) v = FieldValue(link.image(), field);
    config->values[field.key] = v;
    const std::string why = FieldRangeError(field, v);
    if (!why.empty()) config->flagged[field.key] = why;
  }
  return {};
}

bool RawFieldValue(const Link& link, const ConfigField& field, uint32_t* value) {
  uint16_t high = 0, low = 0;
  if (!link.holdingWord(field.reg, &high)) return false;
  if (FieldRegisterCount(field) == 1) {
    *value = high;
    return true;
  }
  if (!link.holdingWord(static_cast<uint16_t>(field.reg + 1), &low)) return false;
  *value = static_cast<uint32_t>(high) << 16 | low;
  return true;
}

}  // namespace config
