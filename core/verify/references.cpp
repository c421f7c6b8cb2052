/*
 * Reads and writes the register of reference instruments through caller-supplied key functions,
 * and decides whether an instrument may be used on a date. The IniText overloads only wrap an
 * ini's Find and WriteString. Loading reads the count key, then each numbered entry: the validity
 * date is turned into ISO form when it parses, and each unit's figures are kept only when they
 * read as positive numbers. Saving writes the count and each entry back under the same numbered
 * keys. ParseDate serves both the load and the validity check.
 */
#include "verify/references.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "settings/ini_text.h"
#include "settings/settings_schema.h"

namespace verify {

namespace {

constexpr const char* kUnitTexts[kRangeUnits] = {"мА", "В", "мВ"};

// A positive number as the settings file writes it, a full stop or a comma; read under the
// classic locale, as the window runs under the user's.
bool Positive(const std::string* text, double* value) {
  // A missing key (nullptr) and an empty value both count as no figure.
  if (!text || text->empty()) return false;
  std::string s = settings::TrimmedText(*text);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  std::istringstream in(s);
  in.imbue(std::locale::classic());
  double v = 0;
  // peek() != EOF rejects trailing text such as "0.5x". The last two tests reject NaN, infinity,
  // zero and negatives, so "0" returns false and leaves *value as it was.
  if (!(in >> v) || in.peek() != EOF || !std::isfinite(v) || !(v > 0)) return false;
  *value = v;
  return true;
}

std::string Text(const std::string* value) { return value ? settings::TrimmedText(*value) : ""; }

}  // namespace

const char* RangeUnitText(int unit) {
  // A unit outside the table gives empty text instead of indexing past the array.
  return unit >= 0 && unit < kRangeUnits ? kUnitTexts[unit] : "";
}

int RangeUnitOf(const std::string& text) {
  for (int u = 0; u < kRangeUnits; ++u) {
    if (text == kUnitTexts[u]) return u;
  }
  return -1;
}

const RangeSpec* Reference::rangeOf(const std::string& unit) const {
  const int u = RangeUnitOf(unit);
  // An unknown unit text (-1) and a range not given both yield nullptr.
  return u >= 0 && range[u].given ? &range[u] : nullptr;
}

std::vector<Reference> LoadReferences(const ReadKey& read) {
  using settings::kReference;
  const std::string section = settings::kReferencesSection;
  std::vector<Reference> list;
  const std::string countText = Text(read(section, kReference.count.name));
  char* end = nullptr;
  const long count = std::strtol(countText.c_str(), &end, 10);
  // The empty case is tested apart because strtol on "" returns 0 with end at the terminator. Text
  // like "3a" stops end on 'a' and empties the register.
  if (countText.empty() || *end != '\0' || !kReference.count.Takes(count)) return list;
  for (int n = 1; n <= count && n <= kReference.maxCount; ++n) {
    Reference r;
    r.serial = Text(read(section, kReference.serial.Numbered(n)));
    // An entry without a serial is skipped, so later entries keep their place in the file but move
    // up in the list.
    if (r.serial.empty()) continue;
    r.type = Text(read(section, kReference.type.Numbered(n)));
    r.certificate = Text(read(section, kReference.certificate.Numbered(n)));
    r.validUntil = Text(read(section, kReference.validUntil.Numbered(n)));
    int y = 0, m = 0, d = 0;
    // "01.03.2026" is stored as "2026-03-01". Text that is no valid date is kept as read, and
    // ReferenceValid later refuses it.
    if (ParseDate(r.validUntil, &y, &m, &d)) {
      char iso[16];
      std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
      r.validUntil = iso;
    }
    for (int u = 0; u < kRangeUnits; ++u) {
      RangeSpec& figures = r.range[u];
      figures.given =
          Positive(read(section, kReference.uncertainty[u].Numbered(n)), &figures.uncertainty);
      // Positive does not touch the value on failure, so a half-read figure cannot survive.
      if (!figures.given) figures.uncertainty = 0;
      if (!Positive(read(section, kReference.resolution[u].Numbered(n)), &figures.resolution)) {
        figures.resolution = 0;
      }
    }
    list.push_back(r);
  }
  return list;
}

std::vector<Reference> LoadReferences(const settings::IniText& ini) {
  return LoadReferences([&ini](const std::string& section, const std::string& key) {
    return ini.Find(section, key);
  });
}

void SaveReferences(const std::vector<Reference>& list, const WriteKey& write) {
  using settings::kReference;
  const std::string section = settings::kReferencesSection;
  // Entries past maxCount are not written, so the count always matches the entries saved.
  const size_t count = std::min(list.size(), static_cast<size_t>(kReference.maxCount));
  write(section, kReference.count.name, std::to_string(count));
  for (size_t i = 0; i < count; ++i) {
    const Reference& r = list[i];
    const int n = static_cast<int>(i + 1);
    write(section, kReference.type.Numbered(n), r.type);
    write(section, kReference.serial.Numbered(n), r.serial);
    write(section, kReference.certificate.Numbered(n), r.certificate);
    write(section, kReference.validUntil.Numbered(n), r.validUntil);
    for (int u = 0; u < kRangeUnits; ++u) {
      const RangeSpec& figures = r.range[u];
      write(section, kReference.uncertainty[u].Numbered(n),
            figures.given ? Number(figures.uncertainty, 9) : "");
      write(section, kReference.resolution[u].Numbered(n),
            figures.given && figures.resolution > 0 ? Number(figures.resolution, 9) : "");
    }
  }
}

void SaveReferences(const std::vector<Reference>& list, settings::IniText* ini) {
  SaveReferences(list, [ini](const std::string& section, const std::string& key,
                             const std::string& value) { ini->WriteString(section, key, value); });
}

const Reference* FindReference(const std::vector<Reference>& list, const std::string& serial) {
  for (const Reference& r : list) {
    if (r.serial == serial) return &r;
  }
  return nullptr;
}

bool ParseDate(const std::string& text, int* year, int* month, int* day) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // With a character after the date, sscanf returns 4, so "2026-03-01x" fails both patterns.
  // "01.03.2026" fails the ISO pattern at the first '.' and is read by the second.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 &&
      std::sscanf(text.c_str(), "%2d.%2d.%4d%c", &d, &m, &y, &tail) != 3) {
    return false;
  }
  // February allows 29 here; the leap test below then rejects 29 February of 1900 (divisible by
  // 100 but not 400), while 2000 passes.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return false;
  *year = y;
  *month = m;
  *day = d;
  return true;
}

std::string DateWords(const std::string& iso) {
  int y = 0, m = 0, d = 0;
  if (!ParseDate(iso, &y, &m, &d)) return iso;
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", d, m, y);
  return text;
}

bool ReferenceValid(const Reference& ref, const std::string& date, std::string* reason) {
  const std::string name = (ref.type.empty() ? std::string() : ref.type + " ") + "№ " + ref.serial;
  int y = 0, m = 0, d = 0, ty = 0, tm = 0, td = 0;
  if (!ParseDate(ref.validUntil, &y, &m, &d)) {
    *reason = "у эталона " + name + " не указан срок действия свидетельства";
    return false;
  }
  // substr keeps the date part of "2026-12-17 04:30:00". Dates are compared as yyyymmdd numbers:
  // 20261217 > 20260301 means expired, while the last valid day itself still passes. A date that
  // does not parse is not counted as expired.
  if (ParseDate(date.substr(0, 10), &ty, &tm, &td) &&
      (ty * 10000 + tm * 100 + td) > (y * 10000 + m * 100 + d)) {
    *reason = "поверка эталона " + name + " истекла " + DateWords(ref.validUntil);
    return false;
  }
  return true;
}

}  // namespace verify
