/*
 * Parses LINKS lines into LinkItems. Tags are searched in an upper-cased copy, and the same
 * positions are cut from the original line, so field text keeps its case. Target, location and
 * name must come in that order. Each optional field runs from its tag to the nearest other
 * optional tag, so those fields may come in any order. ParseLinksSection empties Links and appends
 * one item for each parsable non-blank line.
 */
#include "install/links/link_lines.h"

#include <algorithm>
#include <initializer_list>

#include "definition/section_lines.h"

namespace qel {

namespace {

constexpr char16_t kLocation[] = u"<LOCATION>", kName[] = u"<NAME>", kArguments[] = u"<ARGUMENTS>",
                   kIcon[] = u"<ICON>", kWindowState[] = u"<WINDOWSTATE>", kNoConsent[] = u"<NOUAC>";

// Where the nearest of `tags` after `from` begins in `upper` (npos: none).
size_t NearestTag(const ustring& upper, size_t from, std::initializer_list<const char16_t*> tags) {
  size_t nearest = ustring::npos;
  // npos is the largest size_t, so min keeps any real position; e.g. tags found at 40 and not at
  // all give 40.
  for (const char16_t* tag : tags) nearest = std::min(nearest, upper.find(tag, from));
  return nearest;
}

// The text after `tag` up to the nearest of `ends`, trimmed; none when the
// line has no `tag`.
std::optional<ustring> FieldAfter(const ustring& line, const ustring& upper, const char16_t* tag,
                                  std::initializer_list<const char16_t*> ends) {
  size_t at = upper.find(tag);
  if (at == ustring::npos) return std::nullopt;
  size_t begin = at + std::char_traits<char16_t>::length(tag);
  size_t end = NearestTag(upper, begin, ends);
  // end - begin is formed only when a later tag was found; otherwise the field runs to the end of
  // the line.
  return Trim(line.substr(begin, end == ustring::npos ? ustring::npos : end - begin));
}

int16_t WindowStateOf(const ustring& text) {
  // Only the first three letters count: "Maximized" gives 3, "minimal" gives 7, and anything else,
  // NORMAL or empty text included, gives 5.
  ustring word = ToUpper(text.substr(0, 3));
  if (word == u"MAX") return 3;
  if (word == u"MIN") return 7;
  return 5;
}

}  // namespace

bool IsWebTarget(const ustring& target) {
  return StartsWithNoCase(target, u"HTTP") || StartsWithNoCase(target, u"WWW.");
}

std::optional<LinkItem> ParseLinkLine(const ustring& line) {
  ustring upper = ToUpper(line);
  size_t location = upper.find(kLocation);
  if (location == ustring::npos) return std::nullopt;
  // <NAME> is searched only after <LOCATION>, so a <NAME> inside the target text does not satisfy
  // it.
  size_t name = upper.find(kName, location);
  if (name == ustring::npos) return std::nullopt;

  LinkItem link;
  link.Target = Trim(line.substr(0, location));
  size_t locationBegin = location + std::char_traits<char16_t>::length(kLocation);
  link.Location = Trim(line.substr(locationBegin, name - locationBegin));
  size_t nameBegin = name + std::char_traits<char16_t>::length(kName);
  // The name ends at the first '<' after it, whether or not a known tag begins there.
  size_t nameEnd = upper.find(u'<', nameBegin);
  link.Name = Trim(line.substr(nameBegin, nameEnd == ustring::npos ? ustring::npos : nameEnd - nameBegin));

  if (auto arguments = FieldAfter(line, upper, kArguments, {kNoConsent, kIcon, kWindowState}))
    link.Arguments = *arguments;
  // The icon ends at the next tag of any kind, so that a tag after it never
  // becomes part of the icon's path.
  if (auto icon = FieldAfter(line, upper, kIcon, {kWindowState, kArguments, kNoConsent})) {
    link.HasIcon = true;
    size_t comma = icon->find(u',');
    link.IconFile = Trim(icon->substr(0, comma));
    if (comma != ustring::npos) {
      ustring index = icon->substr(comma + 1);
      // e.g. "app.exe, 2" gives file "app.exe" and index "2"; anything from a '<' onward is
      // dropped from the index.
      link.IconIndex = Trim(index.substr(0, index.find(u'<')));
    }
  }
  if (auto state = FieldAfter(line, upper, kWindowState, {kArguments, kIcon, kNoConsent}))
    link.WindowState = WindowStateOf(*state);
  // <NOUAC> carries no value; only its presence counts.
  link.NoConsent = upper.find(kNoConsent) != ustring::npos;
  return link;
}

void ParseLinksSection(SetupContext& ctx, int startLine, int endLine) {
  SetupState& s = ctx.state;
  s.Links.clear();
  ForEachLineBetween(s, startLine, endLine, [&](const ustring& line) {
    if (Trim(line).empty()) return;
    if (auto link = ParseLinkLine(line)) s.Links.push_back(std::move(*link));
  });
}

}  // namespace qel
