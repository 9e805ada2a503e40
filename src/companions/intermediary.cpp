/*
 * Parses the intermediary's command line into an IntermediaryCommand and carries it out, returning
 * one of the kIntermediary exit codes. ParseIntermediaryCommand drops the program's own path,
 * picks the kind from the leading switch and fills the task and program fields. RunIntermediary
 * then runs the named task through ctx.os.tasks, starts a program through ctx.os.processes, or
 * tries the task first and the program second. A text that starts with none of the three switches
 * stays Unknown and gives the usage code.
 */
#include "companions/intermediary.h"

#include "common/paths.h"
#include "install/split_command.h"

namespace qel {

namespace {

// "name,\folder" (the folder below the task tree's root).
void ReadTask(const ustring& value, IntermediaryCommand& c) {
  // rfind takes the last ",\", so a task name may hold commas of its own; the folder keeps its
  // backslash ("Tool,\Apps" gives name "Tool", folder "\Apps"), and with no ",\" the whole value
  // is the name and the folder is the root "\".
  size_t comma = value.rfind(u",\\");
  c.taskName = Trim(value.substr(0, comma));
  c.taskFolder = comma == ustring::npos ? u"\\" : Trim(value.substr(comma + 1));
}

// The text of the switch up to the next one, and what follows that switch.
std::pair<ustring, ustring> SwitchValue(const ustring& text, size_t at, ustring_view next) {
  // The search is case-insensitive and starts at `at`; for "/R:T,\F /A:x.exe -q" from 3 it gives
  // ("T,\F", "x.exe -q"), and without the next switch the second half is empty.
  size_t end = FindNoCase(text, next, at);
  if (end == ustring::npos) return {Trim(text.substr(at)), u""};
  return {Trim(text.substr(at, end - at)), Trim(text.substr(end + next.size()))};
}

void ReadProgram(const ustring& text, IntermediaryCommand& c) {
  SplitCommand split = SplitCommandLine(text);
  c.program = split.programPath;
  c.arguments = split.arguments;
}

bool Start(SetupContext& ctx, const ustring& program, const ustring& arguments) {
  // An empty program (a "/R:" line with no "/A:") is never started, so the RunTask fallback then
  // reports kIntermediaryTaskFailed.
  if (program.empty()) return false;
  ShellRequest request;
  request.file = program;
  request.parameters = arguments;
  // The started program gets its own folder as the working folder.
  request.folder = FolderOf(program);
  ProcessHandle process = 0;
  if (!ctx.os.processes.ShellStart(request, process)) return false;
  // The handle is only closed: the intermediary does not wait for the program.
  if (process) ctx.os.processes.CloseProcess(process);
  return true;
}

bool RunTask(SetupContext& ctx, const IntermediaryCommand& c) {
  TaskRunCall call;
  call.folder = c.taskFolder;
  call.name = c.taskName;
  // An empty task name fails without asking the task service.
  return !c.taskName.empty() && ctx.os.tasks.RunTask(call);
}

}  // namespace

IntermediaryCommand ParseIntermediaryCommand(const ustring& commandLine) {
  ustring text = SplitCommandLine(commandLine).arguments;
  IntermediaryCommand c;
  if (StartsWithNoCase(text, u"/FTS:")) {
    c.kind = IntermediaryCommand::Kind::StartProgram;
    // 5 is the length of "/FTS:"; the rest is split into program path and arguments.
    ReadProgram(Trim(text.substr(5)), c);
  } else if (StartsWithNoCase(text, u"/R:")) {
    c.kind = IntermediaryCommand::Kind::RunTask;
    auto [task, program] = SwitchValue(text, 3, u" /A:");
    ReadTask(task, c);
    ReadProgram(program, c);
  } else if (StartsWithNoCase(text, u"/U:")) {
    c.kind = IntermediaryCommand::Kind::RunUninstallTask;
    auto [task, number] = SwitchValue(text, 3, u" /Z:");
    ReadTask(task, c);
    // fileNumber keeps -1 when "/Z:" is absent or has no value.
    if (!number.empty()) c.fileNumber = int(ReadLeadingNumber(number));
  }
  return c;
}

int RunIntermediary(SetupContext& ctx, const IntermediaryCommand& c) {
  using Kind = IntermediaryCommand::Kind;
  switch (c.kind) {
    case Kind::StartProgram: return Start(ctx, c.program, c.arguments) ? kIntermediaryDone : kIntermediaryNotStarted;
    case Kind::RunTask:
      if (RunTask(ctx, c)) return kIntermediaryDone;
      // Only when the task cannot run is the "/A:" program started, without elevation.
      return Start(ctx, c.program, c.arguments) ? kIntermediaryUnelevated : kIntermediaryTaskFailed;
    case Kind::RunUninstallTask: return RunTask(ctx, c) ? kIntermediaryDone : kIntermediaryTaskFailed;
    default: return kIntermediaryUsage;
  }
}

}  // namespace qel
