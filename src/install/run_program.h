#pragma once
// Starting other programs: through the shell or directly, waited for in
// slices of a second while Setup's windows stay alive; as the logged-on
// standard user or at medium integrity when an elevated Setup must not pass
// its own rights on.
#include "core/setup_context.h"
#include "install/split_command.h"

namespace qel {

// Show states handed to Windows. Automatic: hidden for console programs,
// normal for everything else.
enum ShowState : int { kShowHidden = 0, kShowNormal = 1, kShowMinimized = 2, kShowAutomatic = 999 };

// How RunProgram starts a program: through the shell with a process handle
// (can be waited for), through the shell's plain open (never waited for), or
// by creating the process directly.
enum StartMethod : int { kStartShell = 1, kStartShellOpen = 2, kStartDirect = 3 };

// The marker of a self-extracting package to be installed silently.
inline constexpr char16_t kSilentPackageMarker[] = u"*MS-SFX-SILENT*";

struct RunRequest {
  ustring program;    // program path, quoted or not, possibly followed by arguments
  ustring arguments;  // when given, they replace the arguments in `program`
  ustring folder;     // working folder; empty: the program's own folder
  bool wait = false;
  int showState = kShowNormal;
  bool elevate = false;  // shell start: the "runas" verb instead of "open"
  int method = kStartShell;
  uintptr_t owner = 0;        // shell start: window owning the shell's dialogs
  bool progressStep = false;  // give the pending WaitProgressStep during the wait
};

// How a start went: whether the program started (and, when waited for,
// ended), and the exit code of a program that was waited for (0 otherwise,
// and when Windows cannot tell it).
struct RunOutcome {
  bool started = false;
  int32_t exitCode = 0;
  explicit operator bool() const { return started; }
};

// A text names a program when it contains ".EXE", ".COM", ".BAT" or ".PIF"
// anywhere, ignoring case.
bool IsProgramText(const ustring& text);

// Makes a relative command absolute: "\tool.exe" and "tool.exe" name files
// of `baseFolder` (a network path keeps its two backslashes). The command is
// changed in place and split; the current folder becomes the program's
// folder. An empty command or base changes nothing and splits to nothing.
SplitCommand ResolveRunCommand(SetupContext& ctx, ustring& command, const ustring& baseFolder);

// Sets the current folder back (after ResolveRunCommand); empty: nothing.
void RestoreSetupFolder(SetupContext& ctx, const ustring& folder);

// A console or MS-DOS program (or batch file): it runs hidden.
bool IsConsoleProgram(SetupContext& ctx, const ustring& programPath);

// Starts the program and, when asked, waits for it without a time limit;
// an exit code of 3010 then sets RestartRequired.
RunOutcome RunProgram(SetupContext& ctx, RunRequest request);

// Starts the command with the logged-on user's token (taken at startup);
// the working folder is the command's own folder when `folder` is blank.
RunOutcome RunAsLoggedOnUser(SetupContext& ctx, const ustring& command, const ustring& folder, bool hidden,
                             bool wait);

// Starts the command with the token of a medium-integrity process of the
// interactive session, so that an elevated Setup opens it without its own
// rights. Not waited for.
bool RunAtMediumIntegrity(SetupContext& ctx, const ustring& command, bool hidden);

// Opens a program (Notepad with the log) for the person at the screen
// without Setup's own rights: as the logged-on user when Setup holds that
// user's token, else at medium integrity. Setup's own token serves only when
// it is that user's anyway; false when the program could not be opened so.
bool StartForTheUser(SetupContext& ctx, const ustring& command);

// Closes the logged-on user's token when one is held (when Setup ends).
void ReleaseUserToken(SetupContext& ctx);

}  // namespace qel
