/*
 * Reads, queries, edits and writes back a settings file in INI form, keeping each line's own text.
 * Load reads a regular file of bounded size. Parse decodes it with DecodeText, as UTF-8 when it
 * validates strictly and otherwise from Windows-1251, and splits it into sections_, whose first
 * entry holds the lines before any header. Lookups match section and key names after trimming and
 * case folding, and WriteString edits or inserts a line in place. Serialize joins the kept lines
 * with CRLF in Windows-1251, and Save writes that to a temporary file beside the link target and
 * renames it over.
 */
#include "settings/ini_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "device/cp1251.h"
#include "settings/case_fold.h"

namespace settings {
namespace {

// The UTF-8 byte order mark, three bytes.
const char kBom[] = "\xEF\xBB\xBF";

// Strict, as Qt's decoder judges it: no overlong forms, no surrogates, nothing past
// U+10FFFF, nothing cut short. A Windows-1251 file must not pass for UTF-8.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    // Only the second byte gets a narrower range. E0 needs A0–BF (no overlong form), ED needs
    // 80–9F (no surrogate), F0 needs 90–BF and F4 needs 80–8F (nothing past U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      // C0, C1, F5–FF and a stray continuation byte 80–BF never start a sequence.
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      // A sequence cut off by the end of the text fails.
      if (i + k >= s.size()) return false;
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      // Bytes after the second need only the 10xxxxxx top bits.
      if (k == 1 ? (b < low || b > high) : (b >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

// QChar::isSpace of a code point.
bool IsSpace(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The white space code point that ends at text[end - 1], or 0 bytes when there is none.
size_t SpaceBefore(const std::string& text, size_t end) {
  if (end == 0) return 0;
  const unsigned char last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) return IsSpace(last) ? 1 : 0;
  // Walks back over at most three continuation bytes to find the lead byte.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  const unsigned char lead = static_cast<unsigned char>(text[start]);
  char32_t cp = 0;
  if (end - start == 2 && (lead & 0xE0) == 0xC0) {
    cp = lead & 0x1F;
  } else if (end - start == 3 && (lead & 0xF0) == 0xE0) {
    cp = lead & 0x0F;
  } else {
    // Four-byte sequences give 0, since every space code point above is below U+10000. So do stray
    // bytes and leads whose length does not match the bytes walked over.
    return 0;
  }
  // For example, U+00A0 is C2 A0: lead C2 gives 0x02, then (0x02 << 6) | 0x20 = 0xA0, so 2 bytes
  // come back.
  for (size_t k = start + 1; k < end; ++k) cp = (cp << 6) | (text[k] & 0x3F);
  return IsSpace(cp) ? end - start : 0;
}

// The white space code point that starts at text[begin], or 0 bytes when there is none.
size_t SpaceAt(const std::string& text, size_t begin) {
  const unsigned char lead = static_cast<unsigned char>(text[begin]);
  if (lead < 0x80) return IsSpace(lead) ? 1 : 0;
  const size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
  // A lead of any other length, or a sequence cut off by the end, is no space.
  if (length == 0 || begin + length > text.size()) return 0;
  char32_t cp = lead & (length == 2 ? 0x1F : 0x0F);
  for (size_t k = begin + 1; k < begin + length; ++k) {
    // A byte that is not a continuation ends the check with no space.
    if ((text[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (text[k] & 0x3F);
  }
  return IsSpace(cp) ? length : 0;
}

bool SameName(const std::string& a, const std::string& b) {
  // For example, " Port " and "PORT" are the same name.
  return FoldedUtf8(TrimmedText(a)) == FoldedUtf8(TrimmedText(b));
}

bool IsBlank(const std::string& text) { return TrimmedText(text).empty(); }

bool StartsWith(const std::string& text, const char* prefix) {
  // Compares at most the prefix's length, so a shorter text does not match.
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// As QString::toInt(&ok, 10): blanks around, an optional sign, ASCII digits, int's range.
bool ParseInt(const std::string& text, int* value) {
  // Trims only ASCII blanks (space and \t to \r), unlike TrimmedText.
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || (text[a] >= '\t' && text[a] <= '\r'))) ++a;
  while (b > a && (text[b - 1] == ' ' || (text[b - 1] >= '\t' && text[b - 1] <= '\r'))) --b;
  size_t i = a;
  if (i < b && (text[i] == '+' || text[i] == '-')) ++i;
  // An empty text or a lone sign fails.
  if (i == b) return false;
  for (size_t k = i; k < b; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  // Reset so that ERANGE can only come from this strtoll call.
  errno = 0;
  const long long v = std::strtoll(text.substr(a, b - a).c_str(), nullptr, 10);
  // long long may be wider than int: "99999999999" parses but exceeds INT_MAX and fails. *value is
  // written only on success.
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// Where the file is really written: QSaveFile follows symbolic links the same way.
std::string FinalPath(const std::string& path) {
  std::string final = path;
  // Follows at most 128 links, then falls back to the path given.
  for (int depth = 0; depth < 128; ++depth) {
    struct stat st {};
    if (lstat(final.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return final;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(final.c_str(), &target[0], target.size());
    // A link that cannot be read ends the walk at the link itself.
    if (n <= 0) return final;
    target.resize(static_cast<size_t>(n));
    // A relative target resolves against the link's directory: /etc/app/x.ini pointing at data.ini
    // gives /etc/app/data.ini.
    if (target[0] != '/') {
      const size_t slash = final.rfind('/');
      if (slash != std::string::npos) target = final.substr(0, slash + 1) + target;
    }
    final = target;
  }
  return path;  // a loop: the open fails on the link itself
}

}  // namespace

// Strips white space code point by code point from both ends and keeps inner spaces: "\xC2\xA0 a b
// \t" gives "a b".
std::string TrimmedText(const std::string& text) {
  size_t a = 0, b = text.size();
  for (size_t n; a < b && (n = SpaceAt(text, a)) != 0;) a += n;
  for (size_t n; b > a && (n = SpaceBefore(text, b)) != 0;) b -= n;
  return text.substr(a, b - a);
}

std::string IniText::DecodeText(const std::string& bytes) {
  // Text that fails the strict check is converted from Windows-1251. Valid text loses one leading
  // mark.
  if (!ValidUtf8(bytes)) return Cp1251ToUtf8(bytes);
  return StartsWith(bytes, kBom) ? bytes.substr(3) : bytes;
}

std::string IniText::EncodeCp1251(const std::string& text) { return Utf8ToCp1251(text); }

void IniText::Parse(const std::string& bytes) {
  sections_.clear();
  // sections_[0] is the headerless part before the first [name] line. It always exists after a
  // parse.
  sections_.push_back(Section{});
  std::string body = DecodeText(bytes);
  // One more mark than the decoder drops, as the window has always read it.
  if (StartsWith(body, kBom)) body.erase(0, 3);
  for (size_t start = 0;;) {
    const size_t end = body.find('\n', start);
    const bool last = end == std::string::npos;
    std::string raw = body.substr(start, last ? std::string::npos : end - start);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Text after the last \n is dropped only when empty: "a=1\n" gives one line, "a=1\n\n" gives
    // "a=1" and an empty line.
    if (last && raw.empty()) break;  // the final line break
    const std::string trimmed = TrimmedText(raw);
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']' &&
        trimmed.size() >= 2) {
      // "[ Port ]" gives section "Port". The header's own text is not kept, and Serialize rebuilds
      // it as [name].
      sections_.push_back(Section{TrimmedText(trimmed.substr(1, trimmed.size() - 2)), {}});
    } else {
      // Every other line keeps its raw text, minus \r, so comments and blank lines survive a save.
      Line line{std::string(), std::string(), raw};
      const size_t eq = raw.find('=');
      // Splits at the first '=': "a=b=c" gives key "a" and value "b=c". A line starting with ';'
      // after blanks stays a comment. "  =x" gives an empty key, which lookups skip.
      if (eq != std::string::npos && eq > 0 && (trimmed.empty() || trimmed[0] != ';')) {
        line.key = TrimmedText(raw.substr(0, eq));
        line.value = TrimmedText(raw.substr(eq + 1));
      }
      sections_.back().lines.push_back(line);
    }
    if (last) break;
    start = end + 1;
  }
}

bool IniText::Load(const std::string& path, long maxSize) {
  // Cleared first, so a failed load leaves no sections at all.
  sections_.clear();
  // Only a regular file: a named pipe would block before anything is shown.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // A negative maxSize means no limit.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (maxSize >= 0 && st.st_size > maxSize)) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  char buffer[8192];
  // Stops at end of file. Another read error stops the loop too, and what was read so far is
  // parsed.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // A file that grows while it is read is no settings file either.
    if (maxSize >= 0 && bytes.size() > static_cast<size_t>(maxSize)) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  Parse(bytes);
  return true;
}

const IniText::Section* IniText::FindSection(const std::string& name) const {
  // Starts at 1, so the headerless part never matches, not even an empty name. With duplicate
  // sections the first wins.
  for (size_t i = 1; i < sections_.size(); ++i) {
    if (SameName(sections_[i].name, name)) return &sections_[i];
  }
  return nullptr;
}

const IniText::Line* IniText::FindLine(const std::string& section, const std::string& key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  for (const Line& line : s->lines) {
    // Lines with an empty key (comments, blanks, lines without '=') never match. The first
    // matching key wins.
    if (!line.key.empty() && SameName(line.key, key)) return &line;
  }
  return nullptr;
}

const std::string* IniText::Find(const std::string& section, const std::string& key) const {
  const Line* line = FindLine(section, key);
  return line ? &line->value : nullptr;
}

bool IniText::SectionExists(const std::string& section) const { return FindSection(section); }

bool IniText::ValueExists(const std::string& section, const std::string& key) const {
  return FindLine(section, key);
}

std::string IniText::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  const Line* line = FindLine(section, key);
  return line ? line->value : defaultValue;
}

bool IniText::FindInteger(const std::string& section, const std::string& key, int* value) const {
  const Line* line = FindLine(section, key);
  // False both for a missing key and for a value ParseInt rejects.
  return line && ParseInt(line->value, value);
}

int IniText::ReadInteger(const std::string& section, const std::string& key,
                         int defaultValue) const {
  int value = 0;
  // "12x" or a missing key both give defaultValue.
  return FindInteger(section, key, &value) ? value : defaultValue;
}

void IniText::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  // Keeps index 0 as the headerless part, so that a new section is never put where FindSection
  // skips it.
  if (sections_.empty()) sections_.push_back(Section{});
  Section* target = const_cast<Section*>(FindSection(section));
  if (!target) {
    // A new section keeps its name as given, untrimmed, and Serialize writes it so.
    sections_.push_back(Section{section, {}});
    target = &sections_.back();
  }
  // The file gets key and value as given. The stored key and value are trimmed to match what Parse
  // would read back.
  const std::string raw = key + '=' + value;
  for (Line& line : target->lines) {
    // Replaces the first matching line in place, keeping its position. Later duplicates stay as
    // they are.
    if (!line.key.empty() && SameName(line.key, key)) {
      line.value = TrimmedText(value);
      line.raw = raw;
      return;
    }
  }
  // A new key goes after the section's last key, ahead of trailing blank lines.
  auto at = target->lines.end();
  while (at != target->lines.begin() && IsBlank((at - 1)->raw)) --at;
  // For lines ["a=1", "", ""] the new line goes in at index 1.
  target->lines.insert(at, Line{TrimmedText(key), TrimmedText(value), raw});
}

void IniText::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

std::string IniText::Serialize() const {
  std::string text;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    // Section 0 is written without a header. Every line ends in CRLF whatever the file used
    // before.
    if (i > 0) text += '[' + s.name + "]\r\n";
    for (const Line& line : s.lines) text += line.raw + "\r\n";
  }
  // Always Windows-1251, even when the file was read as UTF-8.
  return EncodeCp1251(text);
}

bool IniText::Save(const std::string& path, SaveError* error) const {
  SaveError failure;
  const auto fail = [&](SaveError::Cause cause) {
    failure.cause = cause;
    if (error) *error = failure;
    return false;
  };
  // The same refusals as Qt's QSaveFile, which the window used before.
  struct stat old {};
  // stat follows links, so the checks apply to the file a link points at.
  const bool existed = stat(path.c_str(), &old) == 0;
  if (existed && access(path.c_str(), W_OK) != 0) return fail(SaveError::kNotWritable);
  if (existed && S_ISDIR(old.st_mode)) return fail(SaveError::kDirectory);

  const std::string bytes = Serialize();
  const std::string final = FinalPath(path);
  // Nobody else may read the new file before it has the old one's permissions.
  const mode_t mode = existed ? 0600 : 0666;
  std::random_device seed;
  std::mt19937 rng(seed());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string temp;
  int fd = -1;
  // Up to 100 random six-character suffixes beside the final path. EEXIST tries again, and any
  // other error stops.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = final + '.';
    for (int k = 0; k < 6; ++k) temp += kLetters[rng() % (sizeof kLetters - 1)];
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // errno of the last failed open.
    failure.code = errno;
    return fail(SaveError::kSystem);
  }
  const auto failWritten = [&] {
    // Takes errno before close and unlink can change it.
    failure.code = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(SaveError::kSystem);
  };
  if (existed && fchmod(fd, old.st_mode & 0777) != 0) return failWritten();
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWritten();
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  const int closed = ::close(fd);
  // Cleared so that failWritten does not close the descriptor again.
  fd = -1;
  // rename replaces the target in one step. The temporary file sits in the same directory, so the
  // rename stays on one file system.
  if (closed != 0 || ::rename(temp.c_str(), final.c_str()) != 0) return failWritten();
  return true;
}

}  // namespace settings
