#pragma once
// Where links go: the location keywords (DESKTOPUSER, PROGRAMSALL, ...) and
// their folders, and the switch of every link between all users and the
// current user.
#include <optional>

#include "core/setup_context.h"

namespace qel {

struct LocationKeyword {
  const char16_t* word;     // as searched in the location, upper case
  const char16_t* logName;  // as the log names it
  int csidl;                // the shell folder
  int userCsidl;            // an all-users keyword's current-user folder; -1 for user keywords
  const char16_t* windowsSubfolder;  // the last fallback, below the Windows folder
  bool allUsers;
};

// The keyword in `location` (anywhere, any case).
struct KeywordMatch {
  const LocationKeyword* keyword = nullptr;
  // The text after the keyword: a subfolder, normally beginning with "\".
  ustring subfolder;
};
std::optional<KeywordMatch> FindLocationKeyword(const ustring& location);

// The keyword's folder without trailing backslash, with its fallbacks: an
// all-users keyword falls back to the current user's folder, every keyword
// last to the Windows folder + its subfolder.
ustring KeywordFolder(SetupContext& ctx, const LocationKeyword& keyword);

// Direction 1 turns every all-users location into its current-user
// counterpart, any other value the reverse: the keywords, and folder paths
// of the shell's common/per-user folder pairs.
void ConvertLinkLocations(SetupContext& ctx, int direction);

// Sets LinkScope ("USER" when any link uses a USER keyword, else "ALL"
// when any uses an ALL keyword). With SHOWLINKCHANGEOPTION: the links must
// use keywords of one kind: otherwise Setup ends with exit code 2.
void CheckLinkLocationMix(SetupContext& ctx);

}  // namespace qel
