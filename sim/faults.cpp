/*
 * Turns fault rules written as text into Fault records, prints them back, decides request by
 * request whether a fault acts, and rewrites the reply the device would have sent. ParseFault and
 * FaultText share the kKinds table, which ties each kind's name to its default argument. For each
 * request a caller asks takes(), which also spends the rule's after and times counts, then hands
 * the chosen fault, or null for none, to ApplyFault with the normal reply.
 */
#include "sim/faults.h"

#include <cstdlib>
#include <sstream>

#include "device/crc16.h"
#include "device/register_table.h"

namespace sim {

const char kFaultHelp[] =
    "      silent          no reply at all\n"
    "      badcrc          reply with a wrong CRC\n"
    "      otheraddr       reply from the next address\n"
    "      exception[:N]   exception reply with code N (default 4)\n"
    "      truncate[:N]    only the first N bytes of the reply (default half)\n"
    "      late[:MS]       reply MS ms later than normal (default 1000)\n"
    "      noise[:N]       N noise bytes before the reply (default 3)\n"
    "      each optionally followed by REG or FIRST-LAST: only requests touching those registers\n"
    "      and by addr=A: only requests to address A, times=N: only the next N requests,\n"
    "      after=N: from the request after the next N, writes: only write requests\n";

// The filters come before the counts, so after skips only requests that would otherwise match:
// with after=2 times=1 the first two matching requests pass, the third is faulted, and times then
// reaches 0 and the rule stops. A times of -1 is never counted down.
bool Fault::takes(uint8_t requestAddress, uint16_t start, uint16_t count, uint8_t function) {
  if (times == 0 || (address != 0 && requestAddress != address) || !applies(start, count)) {
    return false;
  }
  if (writesOnly && function != 6 && function != 16) return false;
  if (after > 0) {
    --after;
    return false;
  }
  if (times > 0) --times;
  return true;
}

bool Fault::applies(uint16_t start, uint16_t count) const {
  if (everyRequest) return true;
  // A count of 0 counts as one register, and the sum is taken in 32 bits so a range near 65535
  // cannot wrap. Example: start 10, count 4 gives end 13, which overlaps a rule for 12-20.
  const uint32_t end = static_cast<uint32_t>(start) + (count ? count : 1) - 1;
  return start <= last && end >= first;
}

namespace {

bool ParseNumber(const std::string& text, long low, long high, long* value) {
  // strtol leaves end at the start of an empty string, where *end is already '\0', so without this
  // an empty text would parse as 0; otherwise the whole text must be one decimal number within
  // low..high.
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

struct KindName {
  const char* name;
  FaultKind kind;
  int defaultArg;
};
const KindName kKinds[] = {
    {"silent", FaultKind::Silent, 0},
    {"badcrc", FaultKind::BadCrc, 0},
    {"otheraddr", FaultKind::OtherAddress, 0},
    {"exception", FaultKind::Exception, 4},
    {"truncate", FaultKind::Truncated, 0},
    {"late", FaultKind::Late, 1000},
    {"noise", FaultKind::Noise, 3},
};

}  // namespace

bool ParseFault(const std::string& rule, Fault* fault, std::string* error) {
  std::istringstream in(rule);
  std::string head, range, extra, word;
  in >> head;
  long address = 0, times = -1;
  bool writesOnly = false;
  long after = 0;
  // Keywords may come in any order; the first other word is the register range, and a second one
  // makes the rule fail below, after all keyword values have been checked.
  while (in >> word) {
    if (word == "writes") {
      writesOnly = true;
    } else if (word.rfind("after=", 0) == 0) {
      if (!ParseNumber(word.substr(6), 1, 1000000, &after)) {
        if (error) *error = "bad count in fault: " + word;
        return false;
      }
    } else if (word.rfind("addr=", 0) == 0) {
      // A fault's address is bounded like the device address register in the register table.
      const regtable::Field& field = regtable::FieldOf(reg::HR_int_sysnum);
      if (!ParseNumber(word.substr(5), field.min, field.max, &address)) {
        if (error) *error = "bad address in fault: " + word;
        return false;
      }
    } else if (word.rfind("times=", 0) == 0) {
      if (!ParseNumber(word.substr(6), 1, 1000000, &times)) {
        if (error) *error = "bad count in fault: " + word;
        return false;
      }
    } else if (range.empty()) {
      range = word;
    } else {
      extra = word;
    }
  }
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (head.empty()) return fail("no fault given");
  if (!extra.empty()) return fail("too many words in fault: " + rule);
  const size_t colon = head.find(':');
  const std::string name = head.substr(0, colon);
  Fault f;
  const KindName* found = nullptr;
  for (const KindName& k : kKinds) {
    if (name == k.name) found = &k;
  }
  if (!found) return fail("unknown fault: " + name);
  f.kind = found->kind;
  f.arg = found->defaultArg;
  // An argument is refused for the three kinds that take none; bounds are 1..255 for exception and
  // truncate (so truncate:0 is refused, 0 being the default of half), 0..60000 ms for late and
  // 0..255 bytes for noise.
  if (colon != std::string::npos) {
    long v = 0;
    const bool argumentless = f.kind == FaultKind::Silent || f.kind == FaultKind::BadCrc ||
                              f.kind == FaultKind::OtherAddress;
    const long low = f.kind == FaultKind::Exception ? 1 : f.kind == FaultKind::Truncated ? 1 : 0;
    const long high = f.kind == FaultKind::Exception ? 255
                      : f.kind == FaultKind::Late    ? 60000
                                                     : 255;
    if (argumentless || !ParseNumber(head.substr(colon + 1), low, high, &v)) {
      return fail("bad argument in fault: " + head);
    }
    f.arg = static_cast<int>(v);
  }
  if (!range.empty()) {
    // FIRST alone gives a one-register range; with a dash LAST must be at least FIRST, so 5-3
    // fails. Without a dash, substr takes the whole text.
    const size_t dash = range.find('-');
    long first = 0, last = 0;
    if (!ParseNumber(range.substr(0, dash), 0, 65535, &first))
      return fail("bad register: " + range);
    last = first;
    if (dash != std::string::npos && !ParseNumber(range.substr(dash + 1), first, 65535, &last)) {
      return fail("bad register range: " + range);
    }
    f.everyRequest = false;
    f.first = static_cast<uint16_t>(first);
    f.last = static_cast<uint16_t>(last);
  }
  f.address = static_cast<uint8_t>(address);
  f.times = static_cast<int>(times);
  f.writesOnly = writesOnly;
  f.after = static_cast<int>(after);
  *fault = f;
  return true;
}

// Writes the rule back in ParseFault's syntax, with an argument only where it differs from the
// default, except that an exception always shows its code. Example: truncate with arg 0 on
// register 3, times 2, prints "truncate 3 times=2".
std::string FaultText(const Fault& fault) {
  std::string text;
  for (const KindName& k : kKinds) {
    if (k.kind != fault.kind) continue;
    text = k.name;
    if (fault.arg != k.defaultArg || fault.kind == FaultKind::Exception)
      text += ":" + std::to_string(fault.arg);
  }
  if (!fault.everyRequest) {
    text += " " + std::to_string(fault.first);
    if (fault.last != fault.first) text += "-" + std::to_string(fault.last);
  }
  if (fault.address != 0) text += " addr=" + std::to_string(fault.address);
  if (fault.times >= 0) text += " times=" + std::to_string(fault.times);
  if (fault.after > 0) text += " after=" + std::to_string(fault.after);
  if (fault.writesOnly) text += " writes";
  return text;
}

FaultedReply ApplyFault(const Fault* fault, const std::vector<uint8_t>& request,
                        std::vector<uint8_t> reply) {
  FaultedReply out;
  out.bytes = std::move(reply);
  if (!fault) return out;
  std::vector<uint8_t>& b = out.bytes;
  switch (fault->kind) {
    case FaultKind::Silent:
      out.send = false;
      break;
    case FaultKind::BadCrc:
      // Changing bits of the last byte spoils the CRC; an empty reply, as for a broadcast, stays
      // empty.
      if (!b.empty()) b.back() ^= 0x5A;
      break;
    case FaultKind::OtherAddress:
      if (b.size() >= 3) {
        // The address byte is replaced using the register table's address limits and the CRC is
        // recomputed, so the frame checks out but carries another address; replies under 3 bytes
        // are left alone.
        b[0] = static_cast<uint8_t>(b[0] % regtable::kLastAddress + regtable::kFirstAddress);
        AppendModbusCrc(b.data(), b.size() - 2);
      }
      break;
    case FaultKind::Exception:
      // Built from the request alone, whatever the normal reply was: address, function with the
      // top bit set, the code, then the CRC over those three bytes.
      b = {request.empty() ? uint8_t{0} : request[0],
           static_cast<uint8_t>((request.size() > 1 ? request[1] : 0) | 0x80),
           static_cast<uint8_t>(fault->arg), 0, 0};
      AppendModbusCrc(b.data(), 3);
      break;
    case FaultKind::Truncated: {
      size_t keep = fault->arg > 0 ? static_cast<size_t>(fault->arg) : b.size() / 2;
      // At least one byte is always cut: with an 8-byte reply, truncate:20 keeps 7 and the default
      // keeps 4.
      if (keep >= b.size()) keep = b.size() > 1 ? b.size() - 1 : 0;
      b.resize(keep);
      break;
    }
    case FaultKind::Late:
      out.extraDelayMs = fault->arg;
      break;
    case FaultKind::Noise: {
      std::vector<uint8_t> noisy;
      // The noise bytes follow a fixed pattern, so a run repeats exactly; noise:0 sends the reply
      // unchanged.
      for (int i = 0; i < fault->arg; ++i) noisy.push_back(static_cast<uint8_t>(0xA5 ^ (i * 37)));
      noisy.insert(noisy.end(), b.begin(), b.end());
      b.swap(noisy);
      break;
    }
  }
  return out;
}

}  // namespace sim
