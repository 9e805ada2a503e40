/*
 * These tests cover parsing and running the intermediary's command line. ParseIntermediaryCommand
 * turns the whole line, program path first, into a kind and its fields. RunIntermediary acts on
 * that command and returns an exit code, while the fake Windows layer records every task run and
 * process start so they can be counted.
 */
#include "companions/intermediary.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

std::string U8(const ustring& s) { return ToUtf8(s); }

// Switch letters match in either case. /R: and /U: take "task,folder", and the folder keeps its
// leading backslash. The /A: program may contain spaces, and what follows it becomes the
// arguments. fileNumber stays -1 without /Z:, and a line with no switch or an unknown one parses
// as Unknown.
TEST(Intermediary, CommandLines) {
  using Kind = IntermediaryCommand::Kind;
  struct Case {
    const char16_t* line;
    Kind kind;
    const char* program;
    const char* arguments;
    const char* task;
    const char* folder;
    int number;
  } cases[] = {
      {u"\"C:\\P F\\QELIntermediary.exe\" /FTS:\"C:\\P F\\tool.exe\" /x \"a b\"", Kind::StartProgram,
       "C:\\P F\\tool.exe", "/x \"a b\"", "", "", -1},
      {u"\"C:\\P F\\QELIntermediary.exe\" /R:Tool,\\Link Box /A:C:\\Program Files\\Link Box\\tool.exe /x",
       Kind::RunTask, "C:\\Program Files\\Link Box\\tool.exe", "/x", "Tool", "\\Link Box", -1},
      {u"C:\\P\\QELIntermediary.exe /u:Tool - 2,\\Link Box /z:12", Kind::RunUninstallTask, "", "", "Tool - 2",
       "\\Link Box", 12},
      {u"C:\\P\\QELIntermediary.exe", Kind::Unknown, "", "", "", "", -1},
      {u"C:\\P\\QELIntermediary.exe /X:1", Kind::Unknown, "", "", "", "", -1},
  };
  for (const Case& c : cases) {
    IntermediaryCommand command = ParseIntermediaryCommand(c.line);
    EXPECT_EQ(command.kind, c.kind) << U8(c.line);
    EXPECT_EQ(U8(command.program), c.program) << U8(c.line);
    EXPECT_EQ(U8(command.arguments), c.arguments) << U8(c.line);
    EXPECT_EQ(U8(command.taskName), c.task) << U8(c.line);
    EXPECT_EQ(U8(command.taskFolder), c.folder) << U8(c.line);
    EXPECT_EQ(command.fileNumber, c.number) << U8(c.line);
  }
}

// The task runs what it was made to run: nothing of the command line is
// passed to it. Without the task, the program starts without elevation.
TEST(Intermediary, ExitCodesSayWhatRan) {
  struct Case {
    const char16_t* line;
    bool taskThere, programStarts;
    int exitCode;
    size_t taskRuns, starts;
  } cases[] = {
      {u"i.exe /R:Tool,\\Box /A:C:\\App\\tool.exe /x", true, true, kIntermediaryDone, 1, 0},
      {u"i.exe /R:Tool,\\Box /A:C:\\App\\tool.exe /x", false, true, kIntermediaryUnelevated, 0, 1},
      {u"i.exe /R:Tool,\\Box /A:C:\\App\\tool.exe /x", false, false, kIntermediaryTaskFailed, 0, 1},
      {u"i.exe /U:Tool,\\Box /Z:0", false, true, kIntermediaryTaskFailed, 0, 0},
      {u"i.exe /U:Tool,\\Box /Z:0", true, true, kIntermediaryDone, 1, 0},
      {u"i.exe /FTS:\"C:\\App\\tool.exe\" /x", false, true, kIntermediaryDone, 0, 1},
      {u"i.exe /FTS:\"C:\\App\\tool.exe\" /x", false, false, kIntermediaryNotStarted, 0, 1},
      {u"i.exe /?", true, true, kIntermediaryUsage, 0, 0},
  };
  for (const Case& c : cases) {
    fake::Bench bench;
    fake::FakeWindows& w = bench.windows;
    if (c.taskThere) {
      // Tasks are keyed by folder plus name, so /R:Tool,\Box finds "\Box\Tool".
      w.tasks[u"\\Box\\Tool"] = {};
    }
    // Every start reports started as the row's programStarts says. Without a task, /R: falls back
    // to a plain start and /U: does not start anything.
    w.onStart = [&](const fake::FakeWindows::StartRecord&) {
      fake::FakeWindows::FakeProcess p;
      p.started = c.programStarts;
      return p;
    };
    EXPECT_EQ(RunIntermediary(bench.ctx, ParseIntermediaryCommand(c.line)), c.exitCode) << U8(c.line);
    ASSERT_EQ(w.taskRuns.size(), c.taskRuns) << U8(c.line);
    if (c.taskRuns) {
      EXPECT_EQ(U8(w.taskRuns[0].parameters), "");
    }
    ASSERT_EQ(w.starts.size(), c.starts) << U8(c.line);
    if (c.starts) {
      EXPECT_EQ(U8(w.starts[0].file), "C:\\App\\tool.exe");
      EXPECT_EQ(U8(w.starts[0].parameters), "/x");
    }
  }
}

}  // namespace
}  // namespace qel
