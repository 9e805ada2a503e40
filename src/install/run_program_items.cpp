/*
 * Turns RUNPROGRAMS lines into items and later runs them. ParseRunProgramsSection fills
 * RunProgramItems through ParseRunProgramLine. ProcessRunProgramItems then takes each item in
 * turn: it resolves the command against the trimmed Setup folder and lets ChooseStart pick one
 * start. That start fixes both the log text and the route: the logged-on user's token, the command
 * interpreter, or RunProgram's shell start. Each item is logged and the log flushed before
 * StartItem runs it, and the current folder is set back after every item.
 */
#include "install/run_program_items.h"

#include <algorithm>

#include "core/log_writer.h"
#include "definition/section_lines.h"
#include "install/run_program.h"

namespace qel {

namespace {

// Matched anywhere in the line, ignoring case; the command is the text before whichever tag comes
// first.
constexpr char16_t kNoWaitTag[] = u"<NOWAIT>";
constexpr char16_t kAsNonAdminTag[] = u"<NARUNASNA>";


// What one item's start looks like in the log and how it is made.
struct ItemStart {
  const char16_t* logText;
  bool asUser;      // with the logged-on user's token
  bool throughCmd;  // a document opened by the command interpreter
  bool hidden;
};

// Wait is checked first, so a waited item starts like a program even when it names a document.
// Only a not-waited non-program run as the user goes through the command interpreter, and it is
// always hidden. Example: wait false, program false, asUser true gives the CmdExecute entry.
ItemStart ChooseStart(bool wait, bool program, bool asUser, bool console) {
  if (wait) {
    if (asUser)
      return console ? ItemStart{u" - RUN PROGRAM (Run as Non-Admin, runmode 0): ", true, false, true}
                     : ItemStart{u" - RUN PROGRAM (Run as Non-Admin): ", true, false, false};
    return console ? ItemStart{u" - RUN PROGRAM (runmode 0): ", false, false, true}
                   : ItemStart{u" - RUN PROGRAM: ", false, false, false};
  }
  if (program) {
    if (asUser)
      return console ? ItemStart{u" - RUN PROGRAM (Run as Non-Admin, NO WAIT, runmode 0): ", true, false, true}
                     : ItemStart{u" - RUN PROGRAM (Run as Non-Admin, NO WAIT): ", true, false, false};
    return console ? ItemStart{u" - RUN PROGRAM (NO WAIT, runmode 0): ", false, false, true}
                   : ItemStart{u" - RUN PROGRAM (NO WAIT): ", false, false, false};
  }
  // A document: the user's token cannot open it through the shell, the
  // command interpreter can.
  if (asUser) return ItemStart{u" - RUN PROGRAM (Run as Non-Admin, NO WAIT, CmdExecute): ", true, true, true};
  return ItemStart{u" - RUN PROGRAM (NO WAIT): ", false, false, false};
}

// On the user's route a command holding "%" gets no interpreter line, so the item counts as failed
// without anything being started.
bool StartItem(SetupContext& ctx, const RunProgramItem& item, const ItemStart& how, const ustring& folder) {
  if (how.asUser) {
    std::optional<ustring> command = item.Command;
    if (how.throughCmd) command = CommandInterpreterLine(ctx.state.SystemFolder, item.Command);
    return command && RunAsLoggedOnUser(ctx, *command, u"", how.hidden, item.Wait).started;
  }
  RunRequest request;
  request.program = item.Command;
  request.folder = folder;
  request.wait = item.Wait;
  request.showState = how.hidden ? kShowHidden : kShowNormal;
  request.method = kStartShell;
  return RunProgram(ctx, request).started;
}

}  // namespace

RunProgramItem ParseRunProgramLine(const ustring& line) {
  RunProgramItem item;
  ustring text = Trim(line);
  size_t noWait = FindNoCase(text, kNoWaitTag);
  size_t asNonAdmin = FindNoCase(text, kAsNonAdminTag);
  item.Wait = noWait == ustring::npos;
  item.RunAsNonAdmin = asNonAdmin != ustring::npos;
  // When neither tag is found, both positions are npos and the whole trimmed text is the command.
  // Example: "setup.exe /q <NOWAIT>" gives "setup.exe /q" with Wait false.
  item.Command = Trim(text.substr(0, std::min(noWait, asNonAdmin)));
  if (item.Command.size() >= 1 && item.Command[0] == u'\\' && (item.Command.size() == 1 || item.Command[1] != u'\\'))
    item.Command.erase(0, 1);
  return item;
}

void ParseRunProgramsSection(SetupContext& ctx, int startLine, int endLine) {
  SetupState& s = ctx.state;
  // A second parse replaces the earlier items rather than adding to them.
  s.RunProgramItems.clear();
  ForEachLineBetween(s, startLine, endLine, [&](const ustring& line) {
    if (s.DropUpgradeFolderLines && ContainsNoCase(line, u"<UPGRADEFOLDER>")) return;
    if (Trim(line).empty()) return;
    s.RunProgramItems.push_back(ParseRunProgramLine(line));
  });
}

void ParseUninstallRunProgramsSection(SetupContext& ctx, int startLine, int endLine) {
  SetupState& s = ctx.state;
  s.UninstallRunLines.clear();
  ForEachLineBetween(s, startLine, endLine, [&](const ustring& line) {
    if (s.DropUpgradeFolderLines && ContainsNoCase(line, u"<UPGRADEFOLDER>")) return;
    ustring text = Trim(line);
    if (!text.empty()) s.UninstallRunLines.push_back(std::move(text));
  });
}

void ProcessRunProgramItems(SetupContext& ctx) {
  SetupState& s = ctx.state;
  for (RunProgramItem& item : s.RunProgramItems) {
    SplitCommand split = ResolveRunCommand(ctx, item.Command, s.SetupFolderTrimmed);
    // The user's token is used only when the item asks for it, ImpersonateUser is set and OsMajor
    // is at least 6; otherwise the item runs with Setup's own rights.
    bool asUser = item.RunAsNonAdmin && s.ImpersonateUser && s.OsMajor >= 6;
    bool console = IsConsoleProgram(ctx, split.programPath);
    ItemStart how = ChooseStart(item.Wait, IsProgramText(item.Command), asUser, console);
    WriteLogLine(ctx, how.logText + item.Command);
    // The program may take long or restart Windows: the log is on disk first.
    FlushLog(ctx);
    bool started = StartItem(ctx, item, how, split.folder);
    WriteLogLine(ctx, started ? u" - RUN PROGRAM SUCCESSFUL" : u" - RUN PROGRAM FAILED!");
    // ResolveRunCommand moved the current folder to the program's folder; setting it back lets the
    // next item resolve from the Setup folder again.
    RestoreSetupFolder(ctx, s.SetupFolderTrimmed);
  }
}

}  // namespace qel
