/*
 * These tests cover how Setup reads its own command line. They check switch detection in the
 * stored arguments, the values after /D=, /LOG= and /LANGFORCE:, and how AcquireCommandLine
 * removes the program token. They also check the help text and SplitCommandLine. WithArgs builds a
 * state that holds only an argument string.
 */
#include "control/command_line.h"

#include <gtest/gtest.h>

#include "install/split_command.h"

namespace qel {
namespace {

SetupState WithArgs(const char16_t* args) {
  SetupState s;
  s.CommandLine = args;
  return s;
}

// Matching ignores case, Silent outranks Passive when both appear, and a truncated switch matches
// nothing.
TEST(CommandLineSwitches, QuietModeFromSubstrings) {
  struct Case {
    const char16_t* args;
    QuietMode expected;
  } cases[] = {
      {u"", QuietMode::Interactive},
      {u"/passive", QuietMode::Passive},
      {u"/PASSIVE /SILENT", QuietMode::Silent},
      {u"/verysilent", QuietMode::Silent},
      {u"x/QUIETER", QuietMode::Silent},  // embedded in a longer word still counts
      {u"/Silentx", QuietMode::Silent},
      {u"/SILEN", QuietMode::Interactive},
  };
  for (const auto& c : cases) EXPECT_EQ(QuietModeFromSwitches(c.args), c.expected) << ToUtf8(c.args);
}

// HasSwitch still finds /SHOWLOG even though its presence stops the diagnostic run.
TEST(CommandLineSwitches, DiagnosticRunOnlyWhenAlone) {
  EXPECT_TRUE(IsDiagnosticRun(WithArgs(u"/diag")));
  EXPECT_TRUE(IsDiagnosticRun(WithArgs(u"/DIAG")));
  SetupState withShowLog = WithArgs(u"/DIAG /SHOWLOG");
  EXPECT_FALSE(IsDiagnosticRun(withShowLog));
  EXPECT_TRUE(HasSwitch(withShowLog, u"/SHOWLOG"));
}

// A quoted value runs to its closing quote. An unquoted one is trimmed and ends at the next slash,
// so "C:/Apps/Tool" yields "C:". Quoting the whole argument keeps the spaces too.
TEST(CommandLineSwitches, ProgramFolderOverride) {
  struct Case {
    const char16_t* args;
    const char16_t* expected;
  } cases[] = {
      {u"", u"C:\\Default"},
      {u"/D=\"C:\\My Apps\\Tool\" /SILENT /NORESTART", u"C:\\My Apps\\Tool"},
      {u"/SILENT /d=C:\\Apps\\Tool /NORESTART", u"C:\\Apps\\Tool"},
      {u"/D= C:\\Apps\\Tool  ", u"C:\\Apps\\Tool"},
      {u"/D=C:/Apps/Tool", u"C:"},  // an unquoted value ends at the next slash
      // The whole argument quoted, as argument-building tools write it.
      {u"/SILENT \"/D=C:\\Apps Two\\NW Notepad\"", u"C:\\Apps Two\\NW Notepad"},
      {u"\"/D=C:\\Apps Two\\NW Notepad\" /SILENT", u"C:\\Apps Two\\NW Notepad"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgramFolderOverride(c.args, u"C:\\Default"), ustring(c.expected)) << ToUtf8(c.args);
}

// Unlike ProgramFolderOverride, SwitchValue has no default and returns std::nullopt when the
// switch is absent.
TEST(CommandLineSwitches, LogPathTakesTheSameForms) {
  EXPECT_EQ(SwitchValue(u"/SILENT /LOG=\"C:\\My Logs\\a.log\" /NORESTART", u"/LOG="), u"C:\\My Logs\\a.log");
  EXPECT_EQ(SwitchValue(u"\"/log=C:\\My Logs\\a.log\" /SILENT", u"/LOG="), u"C:\\My Logs\\a.log");
  EXPECT_EQ(SwitchValue(u"/SILENT", u"/LOG="), std::nullopt);
}

TEST(CommandLineSwitches, LangForceValue) {
  EXPECT_EQ(LangForceValue(u"/LANGFORCE:german"), u"GERMAN");
  EXPECT_EQ(LangForceValue(u"/langforce: french /SILENT"), u"FRENCH");
  EXPECT_EQ(LangForceValue(u"/SILENT"), u"");
}

// The program token, quoted with a path or bare without an extension, and the blanks after it are
// dropped. The return value is empty when no definition file is named.
TEST(CommandLineAcquisition, ArgumentsBecomeCommandLine) {
  SetupState s;
  s.OwnExeFolder = u"C:\\Dist";
  s.OwnExeName = u"Setup";
  EXPECT_EQ(AcquireCommandLine(s, u"\"C:\\Dist\\Setup.exe\"  /PASSIVE /D=\"C:\\x y\""), u"");
  EXPECT_EQ(s.CommandLine, u"/PASSIVE /D=\"C:\\x y\"");
  EXPECT_EQ(s.SetupFolder, u"C:\\Dist");
  EXPECT_EQ(s.DefinitionRedirectFolder, u"");
}

TEST(CommandLineAcquisition, ProgramNameWithoutExtension) {
  SetupState s;
  s.OwnExeFolder = u"C:\\Dist";
  s.OwnExeName = u"setup";
  // An explicit length of 16 keeps the NUL and "junk" in the input; only the text before the NUL
  // survives.
  AcquireCommandLine(s, ustring(u"setup /diag\0junk", 16));
  EXPECT_EQ(s.CommandLine, u"/diag");
  EXPECT_TRUE(IsDiagnosticRun(s));
}

// A QELset.dat path, quoted or not, moves SetupFolder to that file's folder, which is also
// returned. It leaves CommandLine, and the exe's own folder is kept as DefinitionRedirectFolder.
TEST(CommandLineAcquisition, DefinitionNamedElsewhereRedirectsSetupFolder) {
  struct Case {
    const char16_t* full;
  } cases[] = {
      {u"\"C:\\Dist\\Setup.exe\" D:\\Products\\Tool\\QELset.dat /PASSIVE"},
      {u"\"C:\\Dist\\Setup.exe\" \"D:\\Products\\Tool\\QELset.dat\" /PASSIVE"},
  };
  for (const auto& c : cases) {
    SetupState s;
    s.OwnExeFolder = u"C:\\Dist";
    s.OwnExeName = u"Setup";
    EXPECT_EQ(AcquireCommandLine(s, c.full), u"D:\\Products\\Tool") << ToUtf8(c.full);
    EXPECT_EQ(s.SetupFolder, u"D:\\Products\\Tool");
    EXPECT_EQ(s.CommandLine, u"/PASSIVE");
    EXPECT_EQ(s.DefinitionRedirectFolder, u"C:\\Dist");
  }
}

// Splitting on '\n' leaves each '\r' in place, so every line except the last ends with one.
TEST(HelpText, LinesInOrder) {
  std::vector<ustring> lines = Split(HelpText(), u'\n');
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_TRUE(lines[0].starts_with(u"This installer was created with QEL Setup ("));
  EXPECT_EQ(lines[1], u"\r");
  EXPECT_EQ(lines[2], u"Command-line switches:\r");
  EXPECT_EQ(lines[7], u"/D=\"some path\" - For non-patch installs, specifies a different default installation folder\r");
  EXPECT_EQ(lines[16], u"/DIAG - Create and show a diagnostic log");
}

// The unquoted cases expect the program to end after a file name with an extension, even with
// blanks or dots earlier in the path. A path with neither an extension nor arguments is taken
// whole.
TEST(SplitCommandLine, ProgramAndArguments) {
  struct Case {
    const char16_t *command, *program, *folder, *file, *args;
  } cases[] = {
      {u"\"C:\\Program Files\\App\\tool.exe\" /x", u"C:\\Program Files\\App\\tool.exe", u"C:\\Program Files\\App",
       u"tool.exe", u"/x"},
      {u"C:\\Program Files\\App\\tool.exe /x", u"C:\\Program Files\\App\\tool.exe", u"C:\\Program Files\\App",
       u"tool.exe", u"/x"},
      {u"C:\\My.Tools\\tool.exe /x", u"C:\\My.Tools\\tool.exe", u"C:\\My.Tools", u"tool.exe", u"/x"},
      {u"C:\\x\\tool.exe C:\\data\\in.txt", u"C:\\x\\tool.exe", u"C:\\x", u"tool.exe", u"C:\\data\\in.txt"},
      {u"C:\\Program Files\\App\\tool.exe", u"C:\\Program Files\\App\\tool.exe", u"C:\\Program Files\\App",
       u"tool.exe", u""},
      {u"C:\\Tools\\run", u"C:\\Tools\\run", u"C:\\Tools", u"run", u""},
      {u"tool.exe", u"tool.exe", u"", u"tool.exe", u""},
  };
  for (const auto& c : cases) {
    SplitCommand split = SplitCommandLine(c.command);
    EXPECT_EQ(split.programPath, ustring(c.program)) << ToUtf8(c.command);
    EXPECT_EQ(split.folder, ustring(c.folder)) << ToUtf8(c.command);
    EXPECT_EQ(split.fileName, ustring(c.file)) << ToUtf8(c.command);
    EXPECT_EQ(split.arguments, ustring(c.args)) << ToUtf8(c.command);
  }
}

}  // namespace
}  // namespace qel
