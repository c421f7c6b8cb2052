// The register of reference instruments (sources and meters) kept in the settings file, and
// whether one may be used on a given day.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "verify/accuracy.h"

namespace settings {
class IniText;
}

namespace verify {

// The units a reference's range can be stated in: what the device's input and outputs need.
enum RangeUnit { kMilliamperes, kVolts, kMillivolts, kRangeUnits };
const char* RangeUnitText(int unit);  // "мА", "В", "мВ"
// The RangeUnit of a unit's text ("мВ"), -1 for another.
int RangeUnitOf(const std::string& text);

struct Reference {
  std::string type;         // "Fluke 707"
  std::string serial;       // the instrument's serial number
  std::string certificate;  // the number of its calibration certificate
  std::string validUntil;   // "2027-06-30": the last day the certificate holds
  RangeSpec range[kRangeUnits];
  // The range of unit's text, nullptr when the instrument states none for it.
  const RangeSpec* rangeOf(const std::string& unit) const;
};

// How the register reads and writes the settings file's keys (UTF-8): a read gives nullptr
// for a key that is missing.
using ReadKey =
    std::function<const std::string*(const std::string& section, const std::string& key)>;
using WriteKey = std::function<void(const std::string& section, const std::string& key,
                                    const std::string& value)>;

// The register as the settings file holds it, in its order; an entry without a serial
// number is passed over, as is a figure that is no positive number.
std::vector<Reference> LoadReferences(const ReadKey& read);
std::vector<Reference> LoadReferences(const settings::IniText& ini);
// Writes the whole register (the count, then each entry's numbered keys); a range not given
// is written empty.
void SaveReferences(const std::vector<Reference>& list, const WriteKey& write);
void SaveReferences(const std::vector<Reference>& list, settings::IniText* ini);

// The entry of serial, nullptr when the register holds none.
const Reference* FindReference(const std::vector<Reference>& list, const std::string& serial);

// "2026-03-01" (or "01.03.2026") as its parts; false for no valid date.
bool ParseDate(const std::string& text, int* year, int* month, int* day);
std::string DateWords(const std::string& iso);  // "2026-03-01" -> "01.03.2026"
// False with the reason when ref may not be used on date ("2026-12-17"): its validity has
// passed or it states none ("поверка эталона Fluke 707 № 123 истекла 01.03.2026").
bool ReferenceValid(const Reference& ref, const std::string& date, std::string* reason);

}  // namespace verify
