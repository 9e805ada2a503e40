#pragma once
// Setup's command line read the way Setup reads it: shared by the fuzz
// target and the test that replays the inputs it once failed on.
#include <cstdint>
#include <vector>

#include "control/command_line.h"
#include "core/text_codec.h"
#include "install/split_command.h"

namespace qel::fuzz {

// What Setup makes of a command line: the split, the state it fills and
// the switches it reads.
struct CommandLineReading {
  ustring text;
  SplitCommand split;
  SetupState state;
  ustring changeTo, langForce, programFolder;
  QuietMode quiet = QuietMode::Interactive;
};

// Any bytes, read as a text file, as Setup's whole command line (and as a
// program line to split).
inline CommandLineReading RunCommandLineInput(const std::vector<uint8_t>& bytes) {
  CommandLineReading r;
  r.text = DecodeBuffer(bytes, -1);
  r.split = SplitCommandLine(r.text);
  r.state.OwnExeName = u"Setup";
  r.state.OwnExeFolder = u"C:\\Dist";
  r.changeTo = AcquireCommandLine(r.state, r.text);
  r.langForce = LangForceValue(r.state.CommandLine);
  r.programFolder = ProgramFolderOverride(r.state.CommandLine, u"C:\\Program Files\\Tool Box");
  r.quiet = QuietModeFromSwitches(r.state.CommandLine);
  HasSwitch(r.state, u"/NORESTART");
  IsDiagnosticRun(r.state);
  return r;
}

// What the split must keep: the program path is its folder and its file
// name, split at its last backslash.
inline bool IsSoundSplit(const SplitCommand& split) {
  if (split.programPath.find(u'\\') == ustring::npos) return split.folder.empty() && split.fileName == split.programPath;
  return split.programPath == split.folder + u"\\" + split.fileName && split.fileName.find(u'\\') == ustring::npos;
}

}  // namespace qel::fuzz
