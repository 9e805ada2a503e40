#pragma once
// Setup's command line: acquisition into the state record and the switches.
// Switches are found as substrings of the upper-cased argument text.
#include <optional>

#include "common/text.h"
#include "core/setup_state.h"
#include "core/switches.h"

namespace qel {

// Splits the process's command line into program and arguments and fills
// CommandLine, SetupFolder and DefinitionRedirectFolder (a definition named
// on the command line redirects the setup folder). Returns the folder the
// current directory must change to, or empty.
ustring AcquireCommandLine(SetupState& state, ustring fullCommandLine);

// "/LANGFORCE:" value, or empty.
ustring LangForceValue(const ustring& commandLine);

// The value of a switch such as "/D=" or "/LOG=": quoted ("/D=\"C:\x y\""),
// the whole argument quoted ("\"/D=C:\x y\""), or up to the next "/".
std::optional<ustring> SwitchValue(const ustring& commandLine, ustring_view key);

// Program folder with the "/D=" override applied.
ustring ProgramFolderOverride(const ustring& commandLine, const ustring& defaultFolder);

// The help text shown for "/?" and "/HELP".
ustring HelpText();
inline constexpr char16_t kHelpCaption[] = u"Installer Command-Line Help";

}  // namespace qel
