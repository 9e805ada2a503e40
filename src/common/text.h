#pragma once
// Text helpers for the engine's one string type, std::u16string (UTF-16 code
// units on every build, so positions and lengths match what Windows counts).
// Upper- and lower-casing use our own table so that the host build and the
// Windows build give the same answers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

using ustring = std::u16string;
using ustring_view = std::u16string_view;

char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);
ustring ToUpper(ustring_view s);
ustring ToLower(ustring_view s);
bool EqualsNoCase(ustring_view a, ustring_view b);
// Position of `needle` in `hay` ignoring case, or npos.
size_t FindNoCase(ustring_view hay, ustring_view needle, size_t from = 0);
bool ContainsNoCase(ustring_view hay, ustring_view needle);
bool StartsWithNoCase(ustring_view s, ustring_view prefix);

// Trims blanks (space only, as the definition language does).
ustring Trim(ustring_view s);
ustring TrimLeft(ustring_view s);
ustring TrimRight(ustring_view s);
ustring RemoveTrailingBackslash(ustring_view s);
// The text between double quotes, as a command line names a path.
ustring Quoted(ustring_view s);
ustring ReplaceAll(ustring_view s, ustring_view from, ustring_view to);
std::vector<ustring> Split(ustring_view s, char16_t sep);

ustring FromUtf8(std::string_view s);
std::string ToUtf8(ustring_view s);
ustring FromAscii(std::string_view s);
ustring ToText(long long n);

// Reads the longest leading decimal number (blanks skipped, optional sign and
// fraction); no number reads as 0. This is how definition values are read.
double ReadLeadingNumber(ustring_view s);

}  // namespace qel
