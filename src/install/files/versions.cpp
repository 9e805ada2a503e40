#include "install/files/versions.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "core/log_writer.h"

namespace qel {

namespace {

constexpr size_t kFieldCount = 4;
using Fields = std::array<ustring, kFieldCount>;

bool IsNumericChar(char16_t c) { return c == u'.' || (c >= u'0' && c <= u'9'); }

// Digits and dots form the numeric part until the first character that is
// neither (nor a blank); a blank before it goes to the suffix but does not
// end the numeric part.
VersionText ReadVersionText(const ustring& text) {
  VersionText v;
  bool inSuffix = false;
  for (char16_t c : text) {
    if (!inSuffix && IsNumericChar(c)) {
      v.numeric += c;
      continue;
    }
    v.suffix += c;
    if (c != u' ') inSuffix = true;
  }
  if (v.numeric.find(u'.') == ustring::npos) v.numeric += u".0";
  return v;
}

// The first field is the text before the first dot ("0" when empty), the
// second and third the texts between the next dots, and the text after the
// last dot fills the first field still empty: 1.2.3.4.5 gives 1, 2, 3, 5 and
// 1..3 gives 1, 3.
Fields FieldsOf(const ustring& numeric) {
  std::vector<ustring> parts = Split(numeric, u'.');
  Fields fields;
  fields[0] = Trim(parts[0]);
  if (fields[0].empty()) fields[0] = u"0";
  const size_t dots = parts.size() - 1;
  if (dots >= 2) fields[1] = parts[1];
  if (dots >= 3) fields[2] = parts[2];
  if (dots >= 1) {
    for (ustring& field : fields) {
      if (field.empty()) {
        field = parts.back();
        break;
      }
    }
  }
  return fields;
}

ustring PadLeft(const ustring& field, size_t width) {
  return field.size() >= width ? field : ustring(width - field.size(), u'0') + field;
}

double ReadNumber(const ustring& digits) {
  std::string ascii = ToUtf8(TrimLeft(digits));
  return ascii.empty() ? 0.0 : std::strtod(ascii.c_str(), nullptr);
}

// The shortest decimal form that reads back as the same number.
ustring NumberText(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  if (error != std::errc()) return u"0";
  return FromAscii(std::string_view(buffer, size_t(end - buffer)));
}

// Equal numbers: an alpha is older than a beta, both are older than no
// suffix; other suffixes compare as text ignoring case.
int CompareSuffixes(const ustring& sourceSuffix, const ustring& targetSuffix) {
  if (EqualsNoCase(sourceSuffix, targetSuffix)) return kVersionSame;
  const ustring s = ToLower(Trim(sourceSuffix)), t = ToLower(Trim(targetSuffix));
  const bool tHasBeta = t.find(u"beta") != ustring::npos, tHasAlpha = t.find(u"alpha") != ustring::npos;
  const bool sHasBeta = s.find(u"beta") != ustring::npos, sHasAlpha = s.find(u"alpha") != ustring::npos;
  if (s == u"alpha" && (tHasBeta || t.empty())) return kVersionSourceOlder;
  if (s == u"beta") {
    if (tHasAlpha) return kVersionSourceNewer;
    if (t.empty()) return kVersionSourceOlder;
  }
  if (t == u"alpha" && (sHasBeta || s.empty())) return kVersionSourceNewer;
  if (t == u"beta") {
    if (sHasAlpha) return kVersionSourceOlder;
    if (s.empty()) return kVersionSourceNewer;
  }
  if (sourceSuffix.empty()) return kVersionSourceNewer;
  if (targetSuffix.empty()) return kVersionSourceOlder;
  const ustring a = ToUpper(sourceSuffix), b = ToUpper(targetSuffix);
  if (a == b) return kVersionSame;
  return a > b ? kVersionSourceNewer : kVersionSourceOlder;
}

}  // namespace

ustring FileVersionInfo::Text() const {
  return ToText(parts[0]) + u"." + ToText(parts[1]) + u"." + ToText(parts[2]) + u"." + ToText(parts[3]);
}

FileVersionInfo GetFileVersion(SetupContext& ctx, const ustring& path) {
  FileVersionInfo info;
  std::optional<FileVersion> version = ctx.os.system.GetFileVersion(path);
  if (!version) return info;
  info.found = true;
  info.parts = {uint16_t(version->major), uint16_t(version->minor), uint16_t(version->build),
                uint16_t(version->revision)};
  return info;
}

VersionComparison CompareVersionTexts(const ustring& source, const ustring& target) {
  VersionComparison c;
  c.source = ReadVersionText(source);
  c.target = ReadVersionText(target);
  Fields s = FieldsOf(c.source.numeric), t = FieldsOf(c.target.numeric);
  ustring sourceDigits, targetDigits;
  for (size_t i = 0; i < kFieldCount; ++i) {
    size_t width = std::max(s[i].size(), t[i].size());
    sourceDigits += PadLeft(s[i], width);
    targetDigits += PadLeft(t[i], width);
  }
  c.sourceNumber = ReadNumber(sourceDigits);
  c.targetNumber = ReadNumber(targetDigits);
  if (c.sourceNumber != c.targetNumber)
    c.result = c.sourceNumber > c.targetNumber ? kVersionSourceNewer : kVersionSourceOlder;
  else
    c.result = CompareSuffixes(c.source.suffix, c.target.suffix);
  return c;
}

VersionComparison CompareVersions(SetupContext& ctx, const ustring& source, const ustring& target, bool quiet) {
  VersionComparison c = CompareVersionTexts(source, target);
  if (!quiet) {
    WriteLogLine(ctx, u" - Source version compare: " + NumberText(c.sourceNumber) + c.source.suffix);
    WriteLogLine(ctx, u" - Target version compare: " + NumberText(c.targetNumber) + c.target.suffix);
  }
  return c;
}

}  // namespace qel
