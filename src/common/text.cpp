/*
 * Case mapping, no-case searching, trimming, splitting, UTF-8 conversion and number reading for
 * the engine's UTF-16 strings. ToUpperChar and ToLowerChar map one unit at a time, using fixed
 * code ranges and the kPairRanges table. Each no-case comparison compares the ToUpperChar of both
 * sides: EqualsNoCase and FindNoCase directly, and ContainsNoCase and StartsWithNoCase through
 * them. FromUtf8 and ToUtf8 convert between UTF-8 bytes and UTF-16 units, pairing surrogates for
 * code points at or above 0x10000. No function keeps state between calls.
 */
#include "common/text.h"

#include <cmath>

namespace qel {

namespace {

// Letters whose upper and lower forms alternate (upper at even or odd code).
struct PairRange {
  char16_t first, last;
  // The upper form sits at the parity upperIsEven names, and its lower form at the next code. For
  // example, in {0x0139, 0x0148, false}, 0x0139 is upper and 0x013A is its lower form.
  bool upperIsEven;
};
constexpr PairRange kPairRanges[] = {
    {0x0100, 0x012F, true}, {0x0132, 0x0137, true}, {0x0139, 0x0148, false},
    {0x014A, 0x0177, true}, {0x0179, 0x017E, false}, {0x01A0, 0x01A5, true},
    {0x01DE, 0x01EF, true}, {0x01F8, 0x021F, true}, {0x0460, 0x0481, true},
    {0x048A, 0x04BF, true}, {0x04D0, 0x04FF, true}, {0x1E00, 0x1E95, true},
    {0x1EA0, 0x1EFF, true},
};

// The ranges do not overlap, so the first hit is the only one; nullptr means c lies in no pair
// range.
const PairRange* FindPair(char16_t c) {
  for (const auto& r : kPairRanges)
    if (c >= r.first && c <= r.last) return &r;
  return nullptr;
}

}  // namespace

char16_t ToUpperChar(char16_t c) {
  // 'a' (0x61) minus 32 gives 'A' (0x41).
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  // 0x00F7 is excluded from the shift, so it maps to itself.
  if ((c >= 0x00E0 && c <= 0x00FE && c != 0x00F7)) return char16_t(c - 0x20);
  if (c == 0x00FF) return 0x0178;
  if (c == 0x0131) return u'I';
  // 0x0101 lies in {0x0100, 0x012F, true} and is odd while upper is even, so it gives 0x0100;
  // 0x0100 itself comes back unchanged.
  if (const PairRange* r = FindPair(c)) {
    bool even = (c % 2) == 0;
    return (even == r->upperIsEven) ? c : char16_t(c - 1);
  }
  if ((c >= 0x03B1 && c <= 0x03C1) || (c >= 0x03C3 && c <= 0x03CB)) return char16_t(c - 0x20);
  if (c == 0x03C2) return 0x03A3;
  if (c == 0x03AC) return 0x0386;
  if (c >= 0x03AD && c <= 0x03AF) return char16_t(c - 0x25);
  if (c == 0x03CC) return 0x038C;
  if (c == 0x03CD || c == 0x03CE) return char16_t(c - 0x3F);
  if (c >= 0x0430 && c <= 0x044F) return char16_t(c - 0x20);
  if (c >= 0x0450 && c <= 0x045F) return char16_t(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 0x20);
  return c;
}

// Mirrors ToUpperChar, but 0x0131 has no entry here, so lowering the 'I' that 0x0131 upper-cases
// to gives 'i'.
char16_t ToLowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return char16_t(c + 0x20);
  if (c == 0x0178) return 0x00FF;
  if (const PairRange* r = FindPair(c)) {
    bool even = (c % 2) == 0;
    return (even == r->upperIsEven) ? char16_t(c + 1) : c;
  }
  if ((c >= 0x0391 && c <= 0x03A1) || (c >= 0x03A3 && c <= 0x03AB)) return char16_t(c + 0x20);
  if (c == 0x0386) return 0x03AC;
  if (c >= 0x0388 && c <= 0x038A) return char16_t(c + 0x25);
  if (c == 0x038C) return 0x03CC;
  if (c == 0x038E || c == 0x038F) return char16_t(c + 0x3F);
  if (c >= 0x0410 && c <= 0x042F) return char16_t(c + 0x20);
  // 0x0401 plus 0x50 gives 0x0451, the inverse of the 0x0450–0x045F rule in ToUpperChar.
  if (c >= 0x0400 && c <= 0x040F) return char16_t(c + 0x50);
  if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 0x20);
  return c;
}

// Maps each unit on its own, so the length never changes, and surrogate halves, which fall in no
// range, pass through unchanged.
ustring ToUpper(ustring_view s) {
  ustring out(s);
  for (auto& c : out) c = ToUpperChar(c);
  return out;
}

ustring ToLower(ustring_view s) {
  ustring out(s);
  for (auto& c : out) c = ToLowerChar(c);
  return out;
}

// Comparing lengths first is enough, because case mapping never changes length.
bool EqualsNoCase(ustring_view a, ustring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ToUpperChar(a[i]) != ToUpperChar(b[i])) return false;
  return true;
}

size_t FindNoCase(ustring_view hay, ustring_view needle, size_t from) {
  // An empty needle matches at `from` itself, or gives npos when `from` lies past the end; hay
  // "ab" with from 2 gives 2.
  if (needle.empty()) return from <= hay.size() ? from : ustring::npos;
  if (needle.size() > hay.size()) return ustring::npos;
  // The bound keeps every hay[i + k] inside hay, and a `from` past the end skips the loop and
  // gives npos.
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && ToUpperChar(hay[i + k]) == ToUpperChar(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return ustring::npos;
}

bool ContainsNoCase(ustring_view hay, ustring_view needle) {
  return FindNoCase(hay, needle) != ustring::npos;
}

bool StartsWithNoCase(ustring_view s, ustring_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Only U+0020 is trimmed; tabs and line breaks stay.
ustring TrimLeft(ustring_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == u' ') ++b;
  return ustring(s.substr(b));
}

ustring TrimRight(ustring_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == u' ') --e;
  return ustring(s.substr(0, e));
}

ustring Trim(ustring_view s) { return TrimLeft(TrimRight(s)); }

ustring Quoted(ustring_view s) { return u"\"" + ustring(s) + u"\""; }

ustring RemoveTrailingBackslash(ustring_view s) {
  // Drops a single final backslash: "C:\" gives "C:", and a doubled final backslash keeps one.
  if (!s.empty() && s.back() == u'\\') s.remove_suffix(1);
  return ustring(s);
}

ustring ReplaceAll(ustring_view s, ustring_view from, ustring_view to) {
  // An empty `from` would match at every position, so s comes back unchanged.
  if (from.empty()) return ustring(s);
  ustring out;
  size_t pos = 0;
  // The search resumes after each match, so matches never overlap and `to` is never rescanned:
  // ("aaa", "aa", "b") gives "ba".
  for (size_t hit; (hit = s.find(from, pos)) != ustring_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

// Always returns at least one part: "" gives {""}, and "a,,b" gives {"a", "", "b"}.
std::vector<ustring> Split(ustring_view s, char16_t sep) {
  std::vector<ustring> parts;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(sep, pos)) != ustring_view::npos; pos = hit + 1)
    parts.emplace_back(s.substr(pos, hit - pos));
  parts.emplace_back(s.substr(pos));
  return parts;
}

ustring FromUtf8(std::string_view s) {
  ustring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    // A byte that fits no lead pattern, such as a stray continuation byte, becomes U+FFFD and
    // decoding moves one byte on.
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c >> 5) == 0x6) { cp = c & 0x1F; len = 2; }
    else if ((c >> 4) == 0xE) { cp = c & 0x0F; len = 3; }
    else if ((c >> 3) == 0x1E) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    // A sequence cut off by the end of the input gives one U+FFFD and ends the loop.
    if (i + len > s.size()) { out.push_back(0xFFFD); break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      // On a bad continuation byte only the lead byte is replaced, and that continuation byte is
      // read again as a lead.
      if ((cc >> 6) != 0x2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) { out.push_back(0xFFFD); ++i; continue; }
    i += len;
    // U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD800 + 0x3D = 0xD83D and the
    // low unit 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string ToUtf8(ustring_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A high surrogate followed by a low one is joined into one code point; an unpaired half is
    // encoded alone as three bytes.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

ustring FromAscii(std::string_view s) { return ustring(s.begin(), s.end()); }

ustring ToText(long long n) { return FromAscii(std::to_string(n)); }

// " -12.5kg" gives -12.5, "3." gives 3, and "1e3" gives 1, since no exponent is read; "abc", "-"
// and "." give 0.
double ReadLeadingNumber(ustring_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  double value = 0;
  bool any = false;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
    value = value * 10 + (s[i++] - u'0');
    any = true;
  }
  if (i < s.size() && s[i] == u'.') {
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, scale /= 10) {
      value += (s[i] - u'0') * scale;
      any = true;
    }
  }
  if (!any) return 0;
  return negative ? -value : value;
}

}  // namespace qel
