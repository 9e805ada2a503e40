/*
 * Maps location keywords to shell folders and moves link locations between the all-users and
 * current-user forms. FindLocationKeyword takes the first table entry whose word occurs anywhere
 * in the text, and KeywordFolder resolves that entry through its fallbacks. ConvertLinkLocations
 * rewrites each link's Location in place: first by keyword, then by actual shell folder path.
 * CheckLinkLocationMix records which scope the links use and stops Setup on a combination it does
 * not allow.
 */
#include "install/links/link_locations.h"

#include "common/paths.h"
#include "definition/definition_errors.h"

namespace qel {

namespace {

// The first entry whose word occurs in a location wins, so the order of this table decides a
// location holding two words.
constexpr LocationKeyword kKeywords[] = {
    {u"DESKTOPUSER", u"DesktopUser", 0x00, -1, u"\\Desktop", false},
    {u"DESKTOPALL", u"DesktopALL", 0x19, 0x00, u"\\Desktop", true},
    {u"STARTMENUUSER", u"StartMenuUser", 0x0B, -1, u"\\Start Menu", false},
    {u"STARTMENUALL", u"StartMenuALL", 0x16, 0x0B, u"\\Start Menu", true},
    {u"PROGRAMSUSER", u"ProgramsUser", 0x02, -1, u"\\Start Menu\\Programs", false},
    {u"PROGRAMSALL", u"ProgramsALL", 0x17, 0x02, u"\\Start Menu\\Programs", true},
    {u"STARTUPUSER", u"StartupUser", 0x07, -1, u"\\Start Menu\\Programs\\Startup", false},
    {u"STARTUPALL", u"StartupALL", 0x18, 0x07, u"\\Start Menu\\Programs\\Startup", true},
};

// All-users / current-user pairs, in the order they are tried.
struct ScopePair {
  const char16_t* allWord;
  const char16_t* userWord;
};
constexpr ScopePair kKeywordPairs[] = {
    {u"DESKTOPALL", u"DESKTOPUSER"},
    {u"STARTMENUALL", u"STARTMENUUSER"},
    {u"PROGRAMSALL", u"PROGRAMSUSER"},
    {u"STARTUPALL", u"STARTUPUSER"},
};
// Common and per-user shell folders: desktop, Start menu, Programs,
// Startup, favorites, documents, templates, application data.
constexpr int kFolderPairs[][2] = {{0x19, 0x00}, {0x16, 0x0B}, {0x17, 0x02}, {0x18, 0x07},
                                   {0x1F, 0x06}, {0x2E, 0x05}, {0x2D, 0x15}, {0x23, 0x1A}};

// Trimmed and without trailing backslash; an empty result means the folder is unknown on this
// computer.
ustring ShellFolder(SetupContext& ctx, int csidl) {
  return RemoveTrailingBackslash(Trim(ctx.os.system.GetSpecialFolder(csidl)));
}

// `location` with its first occurrence of `from` replaced by `to`; the text
// before the occurrence is dropped. False when `from` does not occur.
bool SwitchForm(ustring& location, const ustring& from, const ustring& to) {
  // Guards against an unknown, empty folder name, which would otherwise match at the very start.
  if (from.empty()) return false;
  size_t at = FindNoCase(location, from);
  if (at == ustring::npos) return false;
  // e.g. "x\ProgramsALL\Tools" switched from PROGRAMSALL to PROGRAMSUSER gives
  // "PROGRAMSUSER\Tools"; the "x\" prefix is lost.
  location = to + location.substr(at + from.size());
  return true;
}

void ConvertLocation(SetupContext& ctx, ustring& location, bool toUser) {
  for (const ScopePair& pair : kKeywordPairs) {
    ustring all = pair.allWord, user = pair.userWord;
    // At most one replacement per location: the first pair that matches ends the conversion.
    if (toUser ? SwitchForm(location, all, user) : SwitchForm(location, user, all)) return;
  }
  for (const auto& pair : kFolderPairs) {
    ustring common = ShellFolder(ctx, pair[0]), own = ShellFolder(ctx, pair[1]);
    // A pair with either folder unknown is skipped, so no path is replaced by an empty string.
    if (common.empty() || own.empty()) continue;
    if (toUser ? SwitchForm(location, common, own) : SwitchForm(location, own, common)) return;
  }
}

}  // namespace

std::optional<KeywordMatch> FindLocationKeyword(const ustring& location) {
  for (const LocationKeyword& keyword : kKeywords) {
    size_t at = FindNoCase(location, keyword.word);
    if (at == ustring::npos) continue;
    size_t end = at + std::char_traits<char16_t>::length(keyword.word);
    return KeywordMatch{&keyword, location.substr(end)};
  }
  return std::nullopt;
}

ustring KeywordFolder(SetupContext& ctx, const LocationKeyword& keyword) {
  ustring folder = ShellFolder(ctx, keyword.csidl);
  // userCsidl is -1 for user keywords, so only all-users keywords try a second folder.
  if (folder.empty() && keyword.userCsidl >= 0) folder = ShellFolder(ctx, keyword.userCsidl);
  if (folder.empty()) folder = RemoveTrailingBackslash(ctx.state.WindowsFolder) + keyword.windowsSubfolder;
  return folder;
}

void ConvertLinkLocations(SetupContext& ctx, int direction) {
  for (LinkItem& link : ctx.state.Links) ConvertLocation(ctx, link.Location, direction == 1);
}

void CheckLinkLocationMix(SetupContext& ctx) {
  SetupState& s = ctx.state;
  bool all = false, user = false;
  for (const LinkItem& link : s.Links) {
    // A location without a keyword counts toward neither scope.
    if (auto match = FindLocationKeyword(link.Location)) (match->keyword->allUsers ? all : user) = true;
  }
  // USER wins when both scopes occur; no keyword at all leaves LinkScope empty.
  s.LinkScope = user ? u"USER" : all ? u"ALL" : u"";
  // Without ShowLinkChangeOption, a mix of scopes or no keyword at all is accepted silently.
  if (!s.ShowLinkChangeOption) return;
  if (all && user)
    DefinitionErrorNotice(
        u"ERROR: You currently have specified both ALL and USER shortcut/link locations. This is not recommended - "
        u"you should pick one or the other. Normally Setup will allow a mixture (though not recommended) but "
        u"because you have specified the SHOWLINKCHANGEOPTION:1 setting, you cannot continue. Setup will now end.");
  if (!all && !user)
    DefinitionErrorNotice(
        u"ERROR: You specified to use the SHOWLINKCHANGEOPTION:1, but in order for this to work, you must have at "
        u"least 1 shortcut/link location that uses one of the built-in keywords (DesktopALL, DesktopUser, "
        u"ProgramsALL, etc.) Setup will now end.");
}

}  // namespace qel
