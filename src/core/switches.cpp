/*
 * Tests Setup's command line for switches by searching its upper-cased text for substrings, so a
 * switch is found anywhere, even inside a longer switch; only /DIAG needs the whole text.
 */
#include "core/switches.h"

namespace qel {

bool HasSwitch(const SetupState& state, ustring_view switchText) {
  return ToUpper(state.CommandLine).find(switchText) != ustring::npos;
}

bool IsDiagnosticRun(const SetupState& state) { return ToUpper(state.CommandLine) == u"/DIAG"; }

QuietMode QuietModeFromSwitches(const ustring& commandLine) {
  ustring upper = ToUpper(commandLine);
  for (ustring_view s : {u"/SILENT", u"/VERYSILENT", u"/QUIET"})
    if (upper.find(s) != ustring::npos) return QuietMode::Silent;
  if (upper.find(u"/PASSIVE") != ustring::npos) return QuietMode::Passive;
  return QuietMode::Interactive;
}

}  // namespace qel
