// qel_run_demo: the end of an installation as far as running programs goes,
// for the end-to-end tests.
//   qel_run_demo items <definition>
//     Runs the RUNPROGRAMS items of the definition with the definition's
//     folder as Setup folder, logging into run-log.txt there, and prints
//     "RunExitCode=<n> RestartRequired=<0|1>".
//   qel_run_demo open <command> [Setup switches...]
//     Opens the command as the program to open at the end of a standard
//     user's install started with those switches.
// Exit code 0, or 120 for a usage error.
#include "platform/win32/windows_api.h"

#include <cstdio>

#include "control/install_log.h"
#include "definition/settings.h"
#include "install/files/text_codec.h"
#include "install/open_at_end.h"
#include "install/run_program.h"
#include "install/run_program_items.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"
#include "ui/windowless_ui.h"

namespace {

using namespace qel;

// Prints each notice instead of showing it.
class NoWindows : public WindowlessUi {
 public:
  int MsgBoxCustom(SetupState& state, NoticeButtons, bool, int, const ustring&) override {
    std::printf("NOTICE: %s\n", ToUtf8(state.MessageText).c_str());
    return kAnswerOk;
  }
};

void TakeComputerFolders(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.SystemFolder = ctx.os.system.GetSystemFolder();
  s.WindowsFolder = ctx.os.system.GetWindowsFolder();
  s.TempFolder = ctx.os.system.GetTempFolder();
  s.OsMajor = ctx.os.system.GetOsVersion().major;
}

int RunItems(SetupContext& ctx, const ustring& definition) {
  SetupState& s = ctx.state;
  auto bytes = ctx.os.files.ReadFile(definition);
  if (!bytes) return 120;
  s.DefinitionLines = Split(ReplaceAll(DecodeBuffer(ctx.os.system, *bytes, -1), u"\r\n", u"\n"), u'\n');
  s.SetupFolder = s.SetupFolderTrimmed = RemoveTrailingBackslash(definition.substr(0, definition.rfind(u'\\')));
  s.LogFilePath = s.SetupFolderTrimmed + u"\\run-log.txt";
  s.LogOpen = ctx.os.files.WriteFile(s.LogFilePath, {});
  LocateSections(ctx);
  ParseRunProgramsSection(ctx, s.RunProgramsStart, s.RunProgramsEnd);
  WriteLogLine(ctx, u" - BEGIN Processing Run Program items");
  ProcessRunProgramItems(ctx);
  WriteLogLine(ctx, u" - END Processing Run Program items");
  FlushLog(ctx);
  std::printf("RunExitCode=%ld RestartRequired=%d\n", static_cast<long>(s.RunExitCode), s.RestartRequired ? 1 : 0);
  return 0;
}

int OpenProgram(SetupContext& ctx, const ustring& command, const ustring& switches) {
  ctx.state.CommandLine = switches;
  OpenAtEnd(ctx, command);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  win32::RestrictDllSearch();
  if (argc < 3) return 120;
  const ustring action = win32::U(argv[1]);
  auto windows = win32::CreateWin32Platform();
  SetupState state;
  NoWindows none;
  SetupUi ui{none, none, none};
  SetupContext ctx{state, windows->platform(), ui};
  TakeComputerFolders(ctx);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    if (action == u"items") return RunItems(ctx, win32::U(argv[2]));
    if (action == u"open") {
      ustring switches;
      for (int i = 3; i < argc; ++i) switches += (i > 3 ? u" " : u"") + win32::U(argv[i]);
      return OpenProgram(ctx, win32::U(argv[2]), switches);
    }
  } catch (const std::exception& error) {
    std::printf("ERROR: %s\n", error.what());
    return 121;
  }
  return 120;
}
