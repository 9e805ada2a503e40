/*
 * Reads the two uninstall-only sections of the definition into SetupState. Each non-blank line of
 * UNINSTALLFILES becomes either an extra file to remove or, after KEEP:, a file to keep. Each
 * registry keyword found in a UNINSTALLREGISTRY line starts a kept statement. Both parsers clear
 * their lists first, so a second call replaces what an earlier one filled.
 */
#include "install/uninstall/uninstall_sections.h"

#include "definition/definition_errors.h"
#include "definition/section_lines.h"

namespace qel {

namespace {

constexpr char16_t kKeepLimitMessage[] =
    u"QELset.dat error: You either specified too many KEEP: statements or tried to use a *.something wildcard on a "
    u"KEEP: item in <UNINSTALLFILES>. You are limited to 10 files to not be uninstalled and you cannot use wildcards "
    u"on any such statements.";

// Calls `take` with each trimmed, non-empty line of the section (lines
// naming an upgrade folder that does not apply are blank by now).
template <typename Take>
void ForEachSectionText(SetupState& s, int startLine, int endLine, Take take) {
  ForEachLineBetween(s, startLine, endLine, [&](const ustring& line) {
    ustring text = Trim(line);
    if (!text.empty()) take(text);
  });
}

}  // namespace

void ParseUninstallFilesSection(SetupContext& ctx, int startLine, int endLine) {
  SetupState& s = ctx.state;
  s.ExtraUninstallFiles.clear();
  s.KeptFiles.clear();
  ForEachSectionText(s, startLine, endLine, [&](const ustring& text) {
    if (!StartsWithNoCase(text, u"KEEP:")) {
      s.ExtraUninstallFiles.push_back(text);
      return;
    }
    // substr(5) drops the five characters of "KEEP:", so "keep:  readme.txt" gives "readme.txt";
    // the prefix test ignores case.
    ustring kept = Trim(text.substr(5));
    // The limit is checked before the push, so it trips on the eleventh KEEP: line, when ten are
    // already held.
    if (kept.find(u"*.") != ustring::npos || s.KeptFiles.size() >= kMaxKeptFiles) DefinitionErrorNotice(kKeepLimitMessage);
    s.KeptFiles.push_back(kept);
  });
}

void ParseUninstallRegistrySection(SetupContext& ctx, int startLine, int endLine) {
  SetupState& s = ctx.state;
  s.UninstallRegistryStatements.clear();
  ForEachSectionText(s, startLine, endLine, [&](const ustring& text) {
    for (const char16_t* keyword : {u"DELETEKEY:", u"SETKEYVALUE:", u"DELETEVALUE:", u"CREATEKEY:"}) {
      // The keyword is searched for anywhere in the line, ignoring case, so text before it is
      // dropped: "x deletekey:HKLM\A" keeps "deletekey:HKLM\A". A line holding none of the
      // keywords adds nothing.
      size_t at = FindNoCase(text, keyword);
      if (at != ustring::npos) s.UninstallRegistryStatements.push_back(text.substr(at));
    }
  });
}

}  // namespace qel
