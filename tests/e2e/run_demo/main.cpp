// qel_run_demo: the end of an installation as far as running programs goes,
// for the end-to-end tests.
//   qel_run_demo items <definition>
//     Runs the RUNPROGRAMS items of the definition with the definition's
//     folder as Setup folder, logging into run-log.txt there, and prints
//     "RunExitCode=<n> RestartRequired=<0|1>": the exit code Windows gave
//     for the last program waited for (0 when none was), and whether the
//     run asks for a restart.
//   qel_run_demo open <command> [Setup switches...]
//     Opens the command as the program to open at the end of a standard
//     user's install started with those switches.
// Exit code 0, or 120 for a usage error.
#include "platform/win32/windows_api.h"

#include <cstdio>
#include <optional>

#include "control/install_log.h"
#include "definition/settings.h"
#include "core/text_codec.h"
#include "install/open_at_end.h"
#include "install/run_program.h"
#include "install/run_program_items.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"
#include "ui/ui_context.h"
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

// Passes every call on to Windows and keeps the exit code Windows reported
// for the last program that was waited for until it ended. The end of an
// installation judges no exit codes, so it keeps none; this demo's check
// wants to see them come back.
class ExitCodeWitness : public Processes {
 public:
  explicit ExitCodeWitness(Processes& windows) : windows_(windows) {}

  ProcessResult Run(const ustring& commandLine, bool hidden, bool wait) override {
    return windows_.Run(commandLine, hidden, wait);
  }
  bool ShellStart(const ShellRequest& request, ProcessHandle& process) override {
    return windows_.ShellStart(request, process);
  }
  bool ShellOpen(const ShellRequest& request) override { return windows_.ShellOpen(request); }
  bool StartProcess(const ustring& commandLine, const ustring& folder, int showState,
                    ProcessHandle& process) override {
    return windows_.StartProcess(commandLine, folder, showState, process);
  }
  ProcessWait WaitForProcess(ProcessHandle process, uint32_t milliseconds) override {
    return windows_.WaitForProcess(process, milliseconds);
  }
  std::optional<uint32_t> GetProcessExitCode(ProcessHandle process) override {
    auto code = windows_.GetProcessExitCode(process);
    if (code && *code != STILL_ACTIVE) lastExitCode = *code;
    return code;
  }
  void CloseProcess(ProcessHandle process) override { windows_.CloseProcess(process); }
  uint32_t GetExecutableType(const ustring& path) override { return windows_.GetExecutableType(path); }
  bool HoldNamedMutex(const ustring& name) override { return windows_.HoldNamedMutex(name); }
  bool NamedMutexExists(const ustring& name) override { return windows_.NamedMutexExists(name); }
  bool ClaimNamedMutex(const ustring& name) override { return windows_.ClaimNamedMutex(name); }
  void ReleaseNamedMutex(const ustring& name) override { windows_.ReleaseNamedMutex(name); }
  std::vector<RunningProcess> ListProcesses(ProcessListing how) override { return windows_.ListProcesses(how); }
  bool TerminateProcessById(uint32_t id, uint32_t exitCode) override {
    return windows_.TerminateProcessById(id, exitCode);
  }
  uint32_t RmStartSession(uint32_t& session, ustring& key) override { return windows_.RmStartSession(session, key); }
  uint32_t RmRegisterFiles(uint32_t session, const std::vector<ustring>& files) override {
    return windows_.RmRegisterFiles(session, files);
  }
  RestartManagerList RmGetList(uint32_t session, uint32_t room) override { return windows_.RmGetList(session, room); }
  uint32_t RmShutdown(uint32_t session, bool force) override { return windows_.RmShutdown(session, force); }
  uint32_t RmEndSession(uint32_t session) override { return windows_.RmEndSession(session); }

  uint32_t lastExitCode = 0;

 private:
  Processes& windows_;
};

void TakeComputerFolders(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.SystemFolder = ctx.os.system.GetSystemFolder();
  s.WindowsFolder = ctx.os.system.GetWindowsFolder();
  s.TempFolder = ctx.os.system.GetTempFolder();
  s.OsMajor = ctx.os.system.GetOsVersion().major;
}

int RunItems(SetupContext& ctx, const ExitCodeWitness& exitCodes, const ustring& definition) {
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
  std::printf("RunExitCode=%ld RestartRequired=%d\n", static_cast<long>(static_cast<int32_t>(exitCodes.lastExitCode)),
              s.RestartRequired ? 1 : 0);
  return 0;
}

int OpenProgram(UiContext& ctx, const ustring& command, const ustring& switches) {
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
  Platform& real = windows->platform();
  ExitCodeWitness exitCodes(real.processes);
  Platform os{real.system, real.accounts, real.registry, real.files, real.resources, exitCodes, real.dialogs,
              real.security, real.tasks};
  SetupState state;
  NoWindows none;
  SetupUi ui{none, none, none};
  UiContext ctx{{state, os}, ui};
  TakeComputerFolders(ctx);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    if (action == u"items") return RunItems(ctx, exitCodes, win32::U(argv[2]));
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
