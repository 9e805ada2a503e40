/*
 * Brings a path from outside into one canonical absolute form, refusing any form it cannot vouch
 * for, and says why in `why`. PathGuard::Admit then checks each folder on the canonical path from
 * below the root downwards and refuses it when any of them is a reparse point. Each folder's
 * answer is cached, so repeated checks read the attributes only once.
 */
#include "uninstall/path_checks.h"

#include <algorithm>
#include <vector>

namespace qel {

namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Control characters below 32 and <>:"|?* are refused. A backslash never reaches here, since names
// are split on it.
bool AllowedInName(char16_t c) { return c >= 32 && ustring_view(u"<>:\"|?*").find(c) == ustring_view::npos; }

std::vector<ustring> Segments(ustring_view text) {
  std::vector<ustring> parts;
  for (ustring& part : Split(ustring(text), u'\\'))
    if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// The root ("C:\" or "\\server\share\") and the rest; false when the path
// has no root of its own.
bool SplitRoot(const ustring& path, ustring& root, ustring& rest, ustring& why) {
  // The drive letter is uppercased: "c:\x" gives the root "C:\".
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == u':' && path[2] == u'\\') {
    root = ustring(1, ToUpperChar(path[0])) + u":\\";
    rest = path.substr(3);
    return true;
  }
  if (path.starts_with(u"\\\\")) {
    std::vector<ustring> parts = Segments(ustring_view(path).substr(2));
    if (parts.size() >= 1 && (parts[0] == u"?" || parts[0] == u".")) {
      why = u"a device or long-path form, which the installation never records";
      return false;
    }
    if (parts.size() < 2) {
      why = u"not a full path";
      return false;
    }
    root = u"\\\\" + parts[0] + u"\\" + parts[1] + u"\\";
    // The rest keeps a trailing backslash, which Segments drops again as an empty piece.
    for (size_t i = 2; i < parts.size(); ++i) rest += parts[i] + u"\\";
    return true;
  }
  why = u"not a full path (relative to a folder or a drive)";
  return false;
}

}  // namespace

std::optional<ustring> CanonicalPath(const ustring& path, ustring& why) {
  ustring text = Trim(path);
  std::replace(text.begin(), text.end(), u'/', u'\\');
  ustring root, rest;
  if (!SplitRoot(text, root, rest, why)) return std::nullopt;
  ustring canonical = root;
  bool first = true;
  for (ustring name : Segments(rest)) {
    if (name == u".") continue;
    // A name made only of dots and spaces, such as ".." or ". .", would be empty after the
    // trimming below, so it is refused.
    if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c == u'.' || c == u' '; })) {
      why = u"a \"..\" segment leads out of the folder it names";
      return std::nullopt;
    }
    if (!std::all_of(name.begin(), name.end(), AllowedInName)) {
      why = u"characters that Windows does not allow in names";
      return std::nullopt;
    }
    while (name.back() == u'.' || name.back() == u' ') name.pop_back();
    canonical += (first ? u"" : u"\\") + name;
    first = false;
  }
  if (first) {
    why = u"the root of a drive or share";
    return std::nullopt;
  }
  return canonical;
}

std::optional<ustring> PathGuard::Admit(const ustring& path, ustring& why) {
  std::optional<ustring> canonical = CanonicalPath(path, why);
  if (!canonical) return std::nullopt;
  // Every folder from below the root down to the path's own folder.
  size_t rootEnd = canonical->starts_with(u"\\\\") ? canonical->find(u'\\', canonical->find(u'\\', 2) + 1) + 1 : 3;
  for (size_t slash = canonical->find(u'\\', rootEnd); slash != ustring::npos;
       slash = canonical->find(u'\\', slash + 1)) {
    ustring folder = canonical->substr(0, slash);
    if (IsReparsePoint(folder)) {
      why = u"the folder " + folder + u" on the way is a junction or symbolic link, which the uninstaller does not follow";
      return std::nullopt;
    }
  }
  return canonical;
}

bool PathGuard::IsReparsePoint(const ustring& folder) {
  // The key is uppercased so that case variants share one entry. A folder whose facts cannot be
  // read counts as no reparse point.
  auto [it, added] = reparse_.try_emplace(ToUpper(folder), false);
  if (added) {
    std::optional<FileFacts> facts = files_.GetFacts(folder);
    it->second = facts && (facts->attributes & kReparsePointAttribute);
  }
  return it->second;
}

}  // namespace qel
