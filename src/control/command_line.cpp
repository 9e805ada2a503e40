/*
 * Turns the process command line into the state's argument text and setup folder, and reads single
 * switches from it. AcquireCommandLine must run first: the other functions take the CommandLine
 * text it stores. Switch search is by substring on an upper-cased copy, so a key matches anywhere
 * in the text.
 */
#include "control/command_line.h"

#include <optional>

#include "install/split_command.h"

namespace qel {

namespace {

constexpr char16_t kDefinitionFileUpper[] = u"QELSET.DAT";
// Character count of kDefinitionFileUpper; the find and the cut after the name both rely on it
// matching.
constexpr size_t kDefinitionFileLength = 10;

ustring StripLeadingQuote(ustring s) {
  if (!s.empty() && s.front() == u'"') s.erase(0, 1);
  return s;
}

}  // namespace

ustring AcquireCommandLine(SetupState& state, ustring full) {
  // Anything after an embedded NUL is dropped before any parsing.
  if (size_t nul = full.find(u'\0'); nul != ustring::npos) full.resize(nul);

  // A program started as "setup /x" carries no extension; add it so that the
  // splitter can tell where the program path ends.
  if (!state.OwnExeName.empty()) {
    ustring upper = ToUpper(full);
    ustring name = ToUpper(state.OwnExeName);
    // Case-insensitive: for OwnExeName "setup", "SETUP /x" becomes "SETUP.exe /x", while
    // "setup.EXE /x" is left as it is.
    if (upper.starts_with(name) && !upper.starts_with(name + u".EXE"))
      full.insert(state.OwnExeName.size(), u".exe");
  }

  ustring arguments = SplitCommandLine(full).arguments;
  size_t at = ToUpper(arguments).find(kDefinitionFileUpper);
  // With no definition name in the arguments, Setup runs from its own folder, nothing is
  // redirected and the caller changes no directory.
  if (at == ustring::npos) {
    state.SetupFolder = state.OwnExeFolder;
    state.DefinitionRedirectFolder.clear();
    state.CommandLine = arguments;
    return {};
  }
  // The arguments name a definition file elsewhere: its folder becomes the
  // setup folder. A quoted path leaves its quotes around the two halves;
  // they are not part of the folder or of the switches.
  state.SetupFolder = RemoveTrailingBackslash(Trim(StripLeadingQuote(Trim(arguments.substr(0, at)))));
  // The half after the name, "\" /S", loses its closing quote and becomes the switch text "/S".
  state.CommandLine = Trim(StripLeadingQuote(arguments.substr(at + kDefinitionFileLength)));
  state.DefinitionRedirectFolder = state.OwnExeFolder;
  return state.SetupFolder;
}

ustring LangForceValue(const ustring& commandLine) {
  ustring upper = ToUpper(Trim(commandLine));
  size_t p = upper.find(u"/LANGFORCE:");
  if (p == ustring::npos) return {};
  // 11 is the length of "/LANGFORCE:"; the value comes back upper-cased and ends at the next "/",
  // so "/LANGFORCE:english /S" gives "ENGLISH".
  size_t start = p + 11;
  size_t next = upper.find(u'/', p + 1);
  if (next == ustring::npos || next < start) return Trim(upper.substr(start));
  return Trim(upper.substr(start, next - start));
}

std::optional<ustring> SwitchValue(const ustring& commandLine, ustring_view key) {
  ustring upper = ToUpper(commandLine);
  size_t p = upper.find(ToUpper(ustring(key)));
  if (p == ustring::npos) return std::nullopt;
  size_t valueStart = p + key.size();
  // "/D=C:\Apps Two\Tool", the whole argument quoted as tools that build
  // argument lists write it: the value ends at the closing quote.
  if (p > 0 && commandLine[p - 1] == u'"') {
    size_t close = commandLine.find(u'"', valueStart);
    return Trim(commandLine.substr(valueStart, close == ustring::npos ? ustring::npos : close - valueStart));
  }
  if (valueStart < commandLine.size() && commandLine[valueStart] == u'"') {
    size_t close = commandLine.find(u'"', valueStart + 1);
    // A quoted value needs at least one character between the quotes; "/D=\"\"" falls through to
    // the next-slash rule.
    if (close != ustring::npos && close >= valueStart + 2)
      return Trim(commandLine.substr(valueStart + 1, close - valueStart - 1));
  }
  // An unquoted value ends at the next "/" after the key, so a value holding "/" is cut there.
  size_t slash = commandLine.find(u'/', p + 1);
  if (slash != ustring::npos) return Trim(commandLine.substr(valueStart, slash - valueStart));
  return Trim(commandLine.substr(std::min(valueStart, commandLine.size())));
}

ustring ProgramFolderOverride(const ustring& commandLine, const ustring& defaultFolder) {
  // A present but empty "/D=" yields an empty folder, not the default: only an absent switch gives
  // the default.
  return SwitchValue(commandLine, u"/D=").value_or(defaultFolder);
}

ustring HelpText() {
  static constexpr const char16_t* kLines[] = {
      u"This installer was created with QEL Setup (https://qelsetup.example.com)",
      u"",
      u"Command-line switches:",
      u"/PASSIVE - Perform passive install (just notice stating it's installing)",
      u"/SILENT or /QUIET - Perform fully silent install",
      u"/NORESTART - For passive/silent installs, never auto restart the computer",
      u"/NOAUTORUN - For passive/silent installs, do not auto run program at end of install",
      u"/D=\"some path\" - For non-patch installs, specifies a different default installation folder",
      u"/SHOWLOG - Keep log file and show when installer closes",
      u"/ALLUSERS - Change all shortcuts to be for all users on the computer",
      u"/CURRENTUSER - Change all shortcuts to be for the current user only",
      u"/SRN - Do not create a system restore point before install",
      u"/SRY - Attempt to create a system restore point before install",
      u"/BYPASSCHECKS - Bypass most prerequisite checks",
      u"/NOERRORFILE - Ignore all file-related errors",
      u"/LANGFORCE:languagename - Specifies a language to use for display if available/able (i.e. "
      u"/LANGFORCE:english)",
      u"/DIAG - Create and show a diagnostic log",
  };
  ustring text = kLines[0];
  // Lines are joined with CRLF, with none after the last.
  for (size_t i = 1; i < std::size(kLines); ++i) text += ustring(u"\r\n") + kLines[i];
  return text;
}

}  // namespace qel
