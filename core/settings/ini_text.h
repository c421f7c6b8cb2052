// The window's settings file without Qt: a Windows-style INI text whose sections and keys
// compare without regard to case (as QString::compare does), Windows-1251 on disk, a file
// that is valid UTF-8 read as UTF-8. Text in and out is UTF-8. Comments, blank lines and
// lines that are no key stay as they were when the text is written back.
#pragma once

#include <string>
#include <vector>

namespace settings {

class IniText {
 public:
  // A settings file is a few hundred bytes; a bigger file than this is no settings file.
  static constexpr long kMaxFileSize = 1L << 20;

  // Bytes as on disk: valid UTF-8 (one byte-order mark dropped) or else Windows-1251.
  static std::string DecodeText(const std::string& bytes);
  // Characters without a Windows-1251 code become '?'.
  static std::string EncodeCp1251(const std::string& text);

  // Replaces the contents with the file's bytes.
  void Parse(const std::string& bytes);
  // Reads a regular file (never waits on a pipe). False, and empty contents, when there is
  // none, or it is larger than maxSize (no limit when negative).
  bool Load(const std::string& path, long maxSize = kMaxFileSize);

  // The value as the file holds it (trimmed); nullptr when the section or key is missing.
  const std::string* Find(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // False when the key is missing or its value is no decimal integer within int's range.
  bool FindInteger(const std::string& section, const std::string& key, int* value) const;
  // A value that is not a decimal integer within int's range gives the default.
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);

  // The whole file as Windows-1251 bytes, CR LF line ends.
  std::string Serialize() const;
  // Why a save failed.
  struct SaveError {
    enum Cause { kSystem, kNotWritable, kDirectory };
    Cause cause = kSystem;
    int code = 0;  // errno, for kSystem
  };
  // Writes Serialize() to a temporary file beside the target and renames it over the target
  // (a symbolic link's target; its permissions kept), so a crash never leaves half a file.
  // An existing file that may not be written, or a directory, is left alone.
  bool Save(const std::string& path, SaveError* error) const;

 private:
  struct Line {
    std::string key;    // trimmed; empty for a comment or any other line kept as it was
    std::string value;  // trimmed
    std::string raw;
  };
  struct Section {
    std::string name;  // empty for the lines before the first header
    std::vector<Line> lines;
  };

  const Section* FindSection(const std::string& name) const;
  const Line* FindLine(const std::string& section, const std::string& key) const;

  std::vector<Section> sections_;
};

// Trims what QString::trimmed trims: ASCII and Unicode white space.
std::string TrimmedText(const std::string& text);

}  // namespace settings
