/*
 * Loads the built-in language resource, decodes it and reads the ADDLANGUAGE list from its first
 * block of such lines. It then picks an entry by name or from the system's default language id,
 * copies that entry into the state, and fills LangText from the entry's series block. When the
 * entry's font is missing, FontAvailable's answer can switch to the fallback font or reload once
 * as ENGLISH. Failures end Setup through Refuse with the current exit code.
 */
#include "i18n/language.h"

#include "core/refusal.h"
#include "core/text_codec.h"

namespace qel {

namespace {

constexpr int kLanguageResourceId = 20;
constexpr int kRcData = 10;
// The check runs before each push, so 50 entries load and a 51st valid entry ends Setup.
constexpr size_t kMaxLanguages = 50;

// Setup ends with the exit code it has at that moment.
[[noreturn]] void LanguageFailure(SetupContext& ctx, const ustring& message) {
  Refuse(message, u"", ctx.state.ExitCode, RefusalWindow::ErrorBox);
}

// Lines as the language file is read: each ends at an LF, and the character
// before the LF (the CR) is dropped. A last line without LF is not read.
struct LineWalker {
  const ustring& text;
  size_t pos = 0;
  bool Next(ustring& line, size_t& start) {
    if (pos >= text.size()) return false;
    size_t lf = text.find(u'\n', pos);
    if (lf == ustring::npos) return false;
    start = pos;
    // The length drops the one character before the LF, whatever it is: "AB\r\n" gives "AB", and a
    // lone "\n" gives an empty line.
    line = text.substr(pos, lf > pos ? lf - pos - 1 : 0);
    pos = lf + 1;
    return true;
  }
};

std::vector<LanguageInfo> ReadLanguageList(SetupContext& ctx, const ustring& text) {
  std::vector<LanguageInfo> list;
  LineWalker walker{text};
  ustring line;
  size_t start;
  while (walker.Next(line, start)) {
    // ADDLANGUAGE lines may be preceded by other lines; after the first accepted entry, the first
    // other line ends the list.
    if (!StartsWithNoCase(line, u"ADDLANGUAGE:")) {
      if (!list.empty()) break;
      continue;
    }
    // 12 is the length of "ADDLANGUAGE:".
    ustring rest = Trim(line.substr(12));
    if (rest.empty()) continue;
    std::vector<ustring> f = Split(rest, u';');
    for (ustring& field : f) field = Trim(field);
    // Seven fields: name, primary ids, sub ids, font, font mode, charset, series. An entry short
    // of fields, name or primary ids is skipped silently, but one without a series ends Setup.
    if (f.size() < 7 || f[0].empty() || f[1].empty()) continue;
    if (f[6].empty()) LanguageFailure(ctx, u"Error: A language translation could not be loaded.");
    if (list.size() == kMaxLanguages) LanguageFailure(ctx, u"Error: No languages could be found for use.");
    LanguageInfo info;
    info.name = f[0];
    info.primaryLanguageIds = f[1];
    info.subLanguageIds = f[2];
    info.fontName = f[3];
    // Empty font mode and charset default to 0 and 1.
    info.fontMode = f[4].empty() ? 0 : int16_t(ReadLeadingNumber(f[4]));
    info.charset = f[5].empty() ? 1 : int16_t(ReadLeadingNumber(f[5]));
    info.seriesNumber = int32_t(ReadLeadingNumber(f[6]));
    list.push_back(info);
  }
  return list;
}

// Reads hex digits until the first other character: "1A" gives 26, while "0x09" and an empty
// string give 0.
int ParseHex(const ustring& s) {
  int value = 0;
  for (char16_t c : Trim(s)) {
    int digit = (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                : (c >= u'a' && c <= u'f') ? c - u'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return value;
}

bool HasPrimaryId(const LanguageInfo& info, int primary) {
  for (const ustring& id : Split(info.primaryLanguageIds, u','))
    if (ParseHex(id) == primary) return true;
  return false;
}

// The language for the system's default language: a sub-language match wins
// over an entry that takes any sub-language.
int ChooseAutomatically(SetupContext& ctx, const std::vector<LanguageInfo>& list, bool& english) {
  uint16_t langId = ctx.os.system.GetSystemDefaultLangId();
  // The low 10 bits are the primary id and the upper 6 bits the sub id: 0x0407 gives primary 7,
  // sub 1.
  int primary = langId & 0x3FF;
  int sub = langId >> 10;
  int candidate = -1;
  bool subMatched = false;
  // The last entry whose sub list holds the sub id wins; failing that, the last matching entry
  // with an empty sub list. An entry whose sub list lacks the id is never a candidate.
  for (size_t i = 0; i < list.size(); ++i) {
    if (!HasPrimaryId(list[i], primary)) continue;
    if (!list[i].subLanguageIds.empty()) {
      for (const ustring& id : Split(list[i].subLanguageIds, u','))
        if (ParseHex(id) == sub) {
          candidate = int(i);
          subMatched = true;
          break;
        }
    } else if (!subMatched) {
      candidate = int(i);
    }
  }
  if (candidate >= 0) {
    english = primary == 9;
    return candidate;
  }
  // With no match the first entry is taken, English only if its name says so.
  english = ContainsNoCase(list[0].name, u"ENGLISH");
  return 0;
}

int ChooseByName(const std::vector<LanguageInfo>& list, const ustring& name, bool& english) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (!EqualsNoCase(list[i].name, name)) continue;
    english = ContainsNoCase(name, u"ENGLISH") || HasPrimaryId(list[i], 9);
    return int(i);
  }
  return -1;
}

bool ReadSeries(SetupState& s, const ustring& text) {
  ustring number = ToText(s.LanguageSeries);
  size_t begin = text.find(u"[BEGINSERIES:" + number + u"]");
  size_t end = text.find(u"[ENDSERIES:" + number + u"]");
  if (begin == ustring::npos || end == ustring::npos) return false;
  LineWalker walker{text};
  // Texts start on the line after the begin marker; a marker on a last line without LF yields no
  // texts but still succeeds.
  walker.pos = text.find(u'\n', begin);
  if (walker.pos == ustring::npos) return true;
  ++walker.pos;
  ustring line;
  size_t start;
  // Stops at the first line that starts at or past the end marker.
  while (walker.Next(line, start) && start < end) {
    size_t eq = line.find(u'=');
    if (eq == ustring::npos || eq == 0) continue;
    double n = ReadLeadingNumber(Trim(line.substr(0, eq)));
    // Numbers outside LangText are ignored, fractions are truncated, a later line with the same
    // number replaces an earlier one, and entries the series does not name keep what they held.
    if (n < 0 || n >= double(s.LangText.size())) continue;
    s.LangText[size_t(n)] = Trim(line.substr(eq + 1));
  }
  return true;
}

bool HasNonAscii(const ustring& s) {
  for (char16_t c : s)
    if (c > 127) return true;
  return false;
}

void TakeLanguage(SetupState& s, const LanguageInfo& info, bool english) {
  s.LanguageIsEnglish = english;
  s.LanguageSeries = info.seriesNumber;
  s.LanguageName = info.name;
  s.LanguageFont = info.fontName;
  s.LanguageFontMode = info.fontMode;
  s.LanguageCharset = info.charset;
  s.LanguageFallbackFont.clear();
  // A font field "A, B" gives font A with fallback B.
  if (size_t comma = s.LanguageFont.find(u','); comma != ustring::npos) {
    s.LanguageFallbackFont = Trim(s.LanguageFont.substr(comma + 1));
    s.LanguageFont = Trim(s.LanguageFont.substr(0, comma));
  }
}

}  // namespace

int FontAvailable(SetupContext& ctx, const ustring& face) {
  ustring fallback = ctx.os.system.DefaultFontFace();
  // The default face always counts as present, while any other face that resolves to the default
  // counts as substituted.
  if (EqualsNoCase(face, fallback)) return 1;
  ustring real = ctx.os.system.ResolveFontFace(face);
  if (EqualsNoCase(real, fallback)) return 0;
  if (EqualsNoCase(real, face)) return 1;
  // A localised name and its English name for the same face, but not one of
  // the common Latin faces the mapper hands out as substitutes.
  static constexpr char16_t kCommonFaces[] = u"ARIAL, SEGOE UI, SEGOE UI SEMIBOLD, TAHOMA, VERDANA, MS SANS SERIF";
  // Answer 2 needs exactly one of the two names to hold non-ASCII characters and neither name to
  // appear, as a substring, in the common list.
  bool oneLocalised = HasNonAscii(face) != HasNonAscii(real);
  bool common = ContainsNoCase(kCommonFaces, ToUpper(face)) || ContainsNoCase(kCommonFaces, ToUpper(real));
  return oneLocalised && !common ? 2 : 0;
}

ustring EscapeAmpersands(const ustring& text) {
  ustring out;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // A lone "&" at the very end is copied once, not doubled.
    if (text[i] != u'&' || i + 1 == text.size()) continue;
    // An existing "&&" is copied unchanged, so "A&B" becomes "A&&B" and "A&&B" stays as it is.
    if (text[i + 1] == u'&') {
      out.push_back(u'&');
      ++i;
    } else {
      out.push_back(u'&');
    }
  }
  return out;
}

const ustring& LangText(const SetupState& state, int number) {
  static const ustring kEmpty;
  // Out-of-range numbers share one static empty string.
  if (number < 0 || number >= int(state.LangText.size())) return kEmpty;
  return state.LangText[size_t(number)];
}

namespace {

void LoadLanguageOnce(SetupContext& ctx, const ustring& name, bool mayFallBack) {
  SetupState& s = ctx.state;
  auto bytes = ctx.os.resources.LoadOwnResource(kRcData, kLanguageResourceId);
  if (!bytes) LanguageFailure(ctx, u"Error: No languages could be found for use.");
  ustring text = DecodeText(*bytes);
  s.LanguageIsEnglish = false;
  s.Languages = ReadLanguageList(ctx, text);
  if (s.Languages.empty()) LanguageFailure(ctx, u"Error: No languages could be found for use. This will end.");

  bool english = false;
  int chosen = -1;
  // A name that matches no entry falls back to the automatic choice.
  if (!name.empty() && !EqualsNoCase(name, u"AUTO")) chosen = ChooseByName(s.Languages, name, english);
  if (chosen < 0) chosen = ChooseAutomatically(ctx, s.Languages, english);
  TakeLanguage(s, s.Languages[size_t(chosen)], english);

  // A language whose font this system lacks is shown in English instead.
  if (!Trim(s.LanguageFont).empty() && FontAvailable(ctx, s.LanguageFont) == 0) {
    if (!s.LanguageFallbackFont.empty() && FontAvailable(ctx, s.LanguageFallbackFont) > 0) {
      s.LanguageFont = s.LanguageFallbackFont;
      s.LanguageFallbackFont.clear();
    } else if (!EqualsNoCase(s.LanguageFont, u"SEGOE UI") && !s.LanguageIsEnglish && mayFallBack) {
      LoadLanguageOnce(ctx, u"ENGLISH", false);
      return;
    }
  }

  // Both series markers must be present, or Setup ends naming the language.
  if (!ReadSeries(s, text))
    LanguageFailure(ctx, u"Error: Language support for language: " + s.LanguageName + u" is corrupted. This will end.");
}

}  // namespace

// Entry point that allows the single English retry.
void LoadLanguage(SetupContext& ctx, const ustring& name) { LoadLanguageOnce(ctx, name, true); }

}  // namespace qel
