#pragma once
// Setup's command line: acquisition into the state record and the switches.
// Switches are found as substrings of the upper-cased argument text.
#include "common/text.h"
#include "control/setup_state.h"

namespace qel {

// True when `switchText` (upper case, e.g. u"/SILENT") occurs in the
// upper-cased command line.
bool HasSwitch(const SetupState& state, ustring_view switchText);

// "/DIAG" counts only when it is the whole argument text.
bool IsDiagnosticRun(const SetupState& state);

// The run mode the switches ask for: silent switches win over "/PASSIVE".
QuietMode QuietModeFromSwitches(const ustring& commandLine);

// Splits the process's command line into program and arguments and fills
// CommandLine, SetupFolder and DefinitionRedirectFolder (a definition named
// on the command line redirects the setup folder). Returns the folder the
// current directory must change to, or empty.
ustring AcquireCommandLine(SetupState& state, ustring fullCommandLine);

// "/LANGFORCE:" value, or empty.
ustring LangForceValue(const ustring& commandLine);

// Program folder with the "/D=" override applied.
ustring ProgramFolderOverride(const ustring& commandLine, const ustring& defaultFolder);

// The help text shown for "/?" and "/HELP".
ustring HelpText();
inline constexpr char16_t kHelpCaption[] = u"Installer Command-Line Help";

}  // namespace qel
