#include "install/run_program.h"

#include "core/own_folders.h"

#include "install/files/deletion.h"
#include "install/files/file_errors.h"
#include "install/files/file_table.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr char16_t kQuote = u'"';
constexpr uint32_t kWaitSlice = 1000;  // ms
// Slices are counted for the progress step only; the count wraps here.
constexpr int kSliceCountWrap = 10000;
constexpr int kSlicesBeforeProgressStep = 3;
constexpr uint32_t kRestartExitCode = 3010;  // ERROR_SUCCESS_REBOOT_REQUIRED

constexpr uint16_t kSignaturePe = 0x4550, kSignatureMz = 0x5A4D;

// "\x" but not "\\x": a file of the base folder.
bool HasSingleLeadingBackslash(const ustring& text) {
  return !text.empty() && text[0] == u'\\' && (text.size() < 2 || text[1] != u'\\');
}

// Drops the backslash of "\x"; relative names are put under `base`.
ustring AbsoluteAgainst(ustring text, const ustring& base) {
  if (HasSingleLeadingBackslash(text)) text.erase(0, 1);
  bool absolute = (!text.empty() && text[0] == u'\\') || (text.size() > 1 && text[1] == u':');
  return absolute ? text : base + u"\\" + text;
}

// The one progress step a caller asked for (WaitProgressStep 1), given once.
void GiveProgressStep(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.WaitProgressStep != 1) return;
  if (s.ShowProgressBar && ctx.progress) ctx.progress->UpdateProgBar(s);
  ctx.os.dialogs.ProcessPendingMessages();
  s.WaitProgressStep = 2;
}

// Waits for the process in one-second slices, letting the windows handle
// their messages before and after each, until it ends (or the wait fails).
// Returns its exit code; 0 when Windows cannot tell it.
uint32_t WaitInSlices(SetupContext& ctx, ProcessHandle process, bool progressStep) {
  int slices = 0;
  ProcessWait wait;
  do {
    ctx.os.dialogs.ProcessPendingMessages();
    wait = ctx.os.processes.WaitForProcess(process, kWaitSlice);
    if (++slices >= kSliceCountWrap) slices = 0;
    if (slices >= kSlicesBeforeProgressStep && progressStep) GiveProgressStep(ctx);
    ctx.os.dialogs.ProcessPendingMessages();
  } while (wait == ProcessWait::TimedOut);
  return ctx.os.processes.GetProcessExitCode(process).value_or(0);
}

int ResolveShowState(SetupContext& ctx, int showState, const ustring& programPath) {
  if (showState != kShowAutomatic) return showState;
  if (!IsProgramText(programPath)) return kShowNormal;
  return IsConsoleProgram(ctx, programPath) ? kShowHidden : kShowNormal;
}

void RemovePackageFolder(SetupContext& ctx, const ustring& folder) {
  try {
    RemoveFolderTree(ctx, folder, true);
  } catch (const FileError&) {
    // What could not be removed stays in the temp folder.
  }
}

// Writes the lines, each ended by CR LF, in the ANSI code page.
bool WriteAnsiLines(SetupContext& ctx, const ustring& path, std::initializer_list<ustring> lines) {
  int slot = FreeFileU(ctx.state);
  if (slot == 0) return false;
  try {
    OpenForOutput(ctx, path, slot, 0);
    for (const ustring& line : lines) PrintU(ctx, slot, line);
  } catch (const FileError&) {
    CloseU(ctx, slot);
    return false;
  }
  return CloseU(ctx, slot);
}

// The answer file that makes an extracted package's setup.exe run without
// any window and never restart Windows itself.
bool WritePackageConfiguration(SetupContext& ctx, const ustring& path) {
  return WriteAnsiLines(ctx, path,
                        {u"<Configuration Product=\"*\">",
                         u"<Display Level=\"none\" CompletionNotice=\"no\" SuppressModal=\"yes\" AcceptEula=\"yes\" />",
                         u"<Setting Id=\"SETUP_REBOOT\" Value=\"NEVER\" />", u"</Configuration>"});
}

// A self-extracting package marked for a silent install: extracted into a
// fresh folder of the temp folder, its setup.exe then runs with an answer
// file. False when the run must end with false; otherwise the request names
// the extracted setup and `packageFolder` the folder to remove afterwards
// (empty when there is no temp folder and the command runs as it is).
bool PrepareSilentPackage(SetupContext& ctx, RunRequest& request, ustring& packageFolder) {
  size_t marker = FindNoCase(request.program, kSilentPackageMarker);
  ustring package = marker == ustring::npos ? request.program : Trim(request.program.substr(0, marker));
  ustring base = RemoveTrailingBackslash(ctx.os.system.GetTempFolder());
  if (base.empty()) return true;

  // A folder of our own: the extracted setup.exe runs elevated from there,
  // so nothing someone else prepared may be in it.
  std::optional<ustring> made = CreateOwnFolderIn(ctx, base, u"QELTFT1-");
  if (!made) return false;
  ustring folder = *made;
  RunRequest extract;
  extract.program = package + u" /extract:" + Quoted(folder) + u" /quiet";
  extract.wait = true;
  extract.showState = kShowHidden;
  extract.method = kStartDirect;
  bool ready = RunProgram(ctx, extract).started && FileExistsU(ctx, folder + u"\\setup.exe");
  ustring configuration = folder + u"\\config.xml";
  ready = ready && WritePackageConfiguration(ctx, configuration) && FileExistsU(ctx, configuration);
  if (!ready) {
    RemovePackageFolder(ctx, folder);
    return false;
  }
  request.program = folder + u"\\setup.exe";
  request.arguments = u"/config config.xml";
  request.folder.clear();
  packageFolder = folder;
  return true;
}

// The command with its program path in quotes. Windows takes an unquoted
// command line with blanks apart at the first blank that leaves an existing
// file ("C:\Program Files\App\x.exe" may start "C:\Program.exe").
ustring WithQuotedProgram(const ustring& command) {
  if (command.empty() || command[0] == kQuote) return command;
  SplitCommand split = SplitCommandLine(command);
  bool quotable = IsProgramText(split.fileName) || ContainsNoCase(split.fileName, u".CMD") ||
                  ContainsNoCase(split.fileName, u".MSI");
  if (split.programPath.find(u' ') == ustring::npos || !quotable) return command;
  return Quoted(split.programPath) + (split.arguments.empty() ? u"" : u" " + split.arguments);
}

// Starts the (split) program by the request's method and waits when asked.
RunOutcome StartAndWait(SetupContext& ctx, const RunRequest& request) {
  SplitCommand split = SplitCommandLine(request.program);
  const ustring& program = split.programPath;
  ustring arguments = request.arguments.empty() ? split.arguments : request.arguments;
  ustring folder = request.folder.empty() ? split.folder : request.folder;
  int show = ResolveShowState(ctx, request.showState, program);

  Processes& processes = ctx.os.processes;
  ProcessHandle process = 0;
  bool started = false;
  switch (request.method) {
    case kStartShellOpen:
      if (request.wait) return {};
      return {processes.ShellOpen(ShellRequest{u"Open", program, arguments, folder, show, 0})};
    case kStartDirect:
      started = processes.StartProcess(Quoted(program) + u" " + arguments, folder, show, process);
      break;
    case kStartShell:
      started = processes.ShellStart(
          ShellRequest{request.elevate ? u"runas" : u"open", program, arguments, folder, show, request.owner}, process);
      break;
    default:
      return {};
  }
  if (!started) return {};
  RunOutcome outcome{true};
  // A document handed to a program that was running already gives no
  // process to wait for.
  if (request.wait && process) {
    uint32_t exitCode = WaitInSlices(ctx, process, request.progressStep);
    outcome.exitCode = static_cast<int32_t>(exitCode);
    if (exitCode == kRestartExitCode) ctx.state.RestartRequired = true;
  }
  processes.CloseProcess(process);
  return outcome;
}

}  // namespace

bool IsProgramText(const ustring& text) {
  for (ustring_view extension : {u".EXE", u".COM", u".BAT", u".PIF"})
    if (ContainsNoCase(text, extension)) return true;
  return false;
}

SplitCommand ResolveRunCommand(SetupContext& ctx, ustring& command, const ustring& baseFolder) {
  if (command.empty() || baseFolder.empty()) return {};
  // A quoted program is resolved inside its quotes; in front of them the
  // base folder would not join the path.
  if (command[0] == kQuote)
    command = kQuote + AbsoluteAgainst(command.substr(1), baseFolder);
  else
    command = AbsoluteAgainst(command, baseFolder);
  SplitCommand split = SplitCommandLine(command);
  RestoreSetupFolder(ctx, split.folder);
  return split;
}

void RestoreSetupFolder(SetupContext& ctx, const ustring& folder) {
  if (folder.empty()) return;
  SystemInfo& system = ctx.os.system;
  if (system.SetCurrentFolder(folder)) return;
  // The drive first, then the folder on it; failures are of no consequence.
  if (folder.size() > 1 && folder[1] == u':') system.SetCurrentFolder(folder.substr(0, 2) + u"\\");
  system.SetCurrentFolder(folder);
}

bool IsConsoleProgram(SetupContext& ctx, const ustring& programPath) {
  uint32_t type = ctx.os.processes.GetExecutableType(programPath);
  uint16_t signature = uint16_t(type & 0xFFFF);
  uint16_t windowsVersion = uint16_t(type >> 16);
  return windowsVersion == 0 && (signature == kSignaturePe || signature == kSignatureMz);
}

RunOutcome RunProgram(SetupContext& ctx, RunRequest request) {
  ustring packageFolder;
  // Only a waited run can clean up the extracted package after it.
  if (request.wait && (ContainsNoCase(request.program, kSilentPackageMarker) ||
                       ContainsNoCase(request.arguments, kSilentPackageMarker))) {
    if (!PrepareSilentPackage(ctx, request, packageFolder)) return {};
  }
  RunOutcome outcome = StartAndWait(ctx, request);
  if (!packageFolder.empty()) RemovePackageFolder(ctx, packageFolder);
  return outcome;
}

RunOutcome RunAsLoggedOnUser(SetupContext& ctx, const ustring& command, const ustring& folder, bool hidden,
                             bool wait) {
  ustring workingFolder = Trim(folder).empty() ? SplitCommandLine(command).folder : folder;
  ProcessHandle process = 0;
  if (!ctx.os.accounts.StartAsLoggedOnUser(WithQuotedProgram(command), workingFolder, hidden,
                                           wait ? &process : nullptr)) {
    return {};
  }
  RunOutcome outcome{true};
  if (wait && process) {
    outcome.exitCode = static_cast<int32_t>(WaitInSlices(ctx, process, false));
    ctx.os.processes.CloseProcess(process);
  }
  return outcome;
}

bool RunAtMediumIntegrity(SetupContext& ctx, const ustring& command, bool hidden) {
  return ctx.os.accounts.StartAtMediumIntegrity(WithQuotedProgram(command), SplitCommandLine(command).folder, hidden);
}

bool StartForTheUser(SetupContext& ctx, const ustring& command) {
  const SetupState& s = ctx.state;
  if (s.UserTokenReady && RunAsLoggedOnUser(ctx, command, u"", false, false).started) return true;
  if (s.IsAdmin && s.OsMajor >= 6 && RunAtMediumIntegrity(ctx, command, false)) return true;
  // Elevated with someone else's administrator account: a program opened
  // with these rights would hand them to the user at the screen.
  bool otherAccount = !s.LoggedOnUser.empty() && !s.ProcessUserAccount.empty() &&
                      !EqualsNoCase(s.LoggedOnUser, s.ProcessUserAccount);
  if (s.IsAdmin && (otherAccount || s.OnBehalfOfStandardUser)) return false;
  return ctx.os.processes.Run(command, false, false).started;
}

void ReleaseUserToken(SetupContext& ctx) { ctx.os.accounts.ReleaseLoggedOnUserToken(); }

}  // namespace qel
