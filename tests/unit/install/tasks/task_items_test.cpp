/*
 * Tests how TASKSCHEDULERITEM blocks in a definition's MISCELLANEOUS section become
 * TaskSchedulerItem entries, how their key lines are parsed into create, run and delete requests,
 * and how definition time values become Task Scheduler times. The TaskBlocks fixture reads a whole
 * definition through the section and settings passes. The Read helper skips those passes and hands
 * one item straight to ParseTaskItem, and the time tests call ConvertTaskTime with a fixed clock.
 * Passwords are checked to be masked in the log text and dropped from the lines kept for the
 * uninstaller.
 */
#include "install/tasks/task_items.h"

#include <gtest/gtest.h>

#include <functional>

#include "checks/windows_identity.h"
#include "definition/definition_file.h"
#include "definition/settings.h"
#include "fakes/fake_windows.h"
#include "install/tasks/task_time.h"

namespace qel {
namespace {

using fake::Bench;

std::string U8(const ustring& s) { return ToUtf8(s); }

// This is the message box text expected when a block's closing line is not found in time.
constexpr char kMissingClose[] =
    "QELSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> section.";

class TaskBlocks : public ::testing::Test {
 protected:
  // Loads the language file and identifies Windows before any parse, then gives both setup folder
  // fields a value.
  void SetUp() override {
    bench.UseRealLanguageFile();
    IdentifyWindows(bench.ctx);
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
  }
  // Parses a definition whose MISCELLANEOUS section holds `misc`; the exit
  // code, or -1.
  int Parse(const std::string& misc) {
    // A minimal definition that wraps the given section text with program info and one install
    // line.
    std::string text = "<PROGRAMINFO>\r\nNAME:Tool Box\r\n</PROGRAMINFO>\r\n<MISCELLANEOUS>\r\n" + misc +
                       "</MISCELLANEOUS>\r\n<INSTALL>\r\nbox.exe <TO> <PROGRAMFOLDER>\\box.exe\r\n</INSTALL>\r\n";
    ReadDefinitionBytes(bench.ctx, std::vector<uint8_t>(text.begin(), text.end()));
    // The blocks are gathered while these passes run. A fatal error stops them, and Parse then
    // returns that exit code.
    return bench.RunToEnd([&] {
      LocateSections(bench.ctx);
      ParseSettings(bench.ctx, 1);
      ParseSettings(bench.ctx, 2);
    });
  }
  Bench bench;
  SetupState& s = bench.state;
};

// Each block is parsed alone. The header matches in any case, even with leading blanks, and the
// kind is whatever follows the colon. Text keeps every key line trimmed, each after a CRLF, with
// the AppliesTo and NADoWhere lines included.
TEST_F(TaskBlocks, BlocksBecomeItemsWithTheirKindTextAndContexts) {
  struct Case {
    std::string block;
    const char* kind;
    const char* text;
    int appliesTo, naDoWhere;
  } cases[] = {
      {"TASKSCHEDULERITEM:CREATE\r\n  TaskName: Nightly \r\n/TASKSCHEDULERITEM\r\n", "CREATE", "\r\nTaskName: Nightly", 0,
       0},
      // Nothing after the colon: an empty kind (a create); a blank before the kind stays in it.
      {"TASKSCHEDULERITEM:\r\n/TASKSCHEDULERITEM\r\n", "", "", 0, 0},
      {"  TaskSchedulerItem: Delete\r\n/TaskSchedulerItem\r\n", " Delete", "", 0, 0},
      {"TASKSCHEDULERITEM:RUN\r\nAppliesTo:NonAdmin\r\nNADoWhere:Admin\r\n/TASKSCHEDULERITEM\r\n", "RUN",
       "\r\nAppliesTo:NonAdmin\r\nNADoWhere:Admin", 2, 1},
      {"TASKSCHEDULERITEM:CREATE\r\nAPPLIESTO:ADMIN\r\nNADOWHERE:non-admin\r\n/TASKSCHEDULERITEM\r\n", "CREATE",
       "\r\nAPPLIESTO:ADMIN\r\nNADOWHERE:non-admin", 1, 2},
      {"TASKSCHEDULERITEM:CREATE\r\nAPPLIESTO:1\r\nAPPLIESTO:ALL\r\n/TASKSCHEDULERITEM\r\n", "CREATE",
       "\r\nAPPLIESTO:1\r\nAPPLIESTO:ALL", 0, 0},
  };
  // Worked: AppliesTo NonAdmin gives 2 and Admin gives 1, and NADoWhere reads the same way, in any
  // case and with or without a hyphen. APPLIESTO:1 followed by APPLIESTO:ALL ends at 0.
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.block), -1) << c.block;
    ASSERT_EQ(s.TaskSchedulerItems.size(), 1u) << c.block;
    const TaskSchedulerItem& item = s.TaskSchedulerItems[0];
    EXPECT_EQ(U8(item.Kind), c.kind) << c.block;
    EXPECT_EQ(U8(item.Text), c.text) << c.block;
    EXPECT_EQ(item.AppliesTo, c.appliesTo) << c.block;
    EXPECT_EQ(item.NaDoWhere, c.naDoWhere) << c.block;
  }
}

TEST_F(TaskBlocks, KeyLinesOfABlockAreNotSettingsAndBlocksKeepTheirOrder) {
  // KEEPLOGFILE:0 inside the block is only item text, so KeepLogFile stays true. SHOWSUCCESSFUL:0
  // outside any block is applied, and the two items keep their definition order.
  ASSERT_EQ(Parse("TASKSCHEDULERITEM:CREATE\r\nKEEPLOGFILE:0\r\n/TASKSCHEDULERITEM\r\nSHOWSUCCESSFUL:0\r\n"
                  "TASKSCHEDULERITEM:UNINSTALLRUN\r\nTaskName:b\r\n/TASKSCHEDULERITEM\r\n"),
            -1);
  EXPECT_TRUE(s.KeepLogFile);
  EXPECT_FALSE(s.ShowSuccessful);
  ASSERT_EQ(s.TaskSchedulerItems.size(), 2u);
  EXPECT_EQ(KindOf(s.TaskSchedulerItems[0]), TaskItemKind::Create);
  EXPECT_EQ(KindOf(s.TaskSchedulerItems[1]), TaskItemKind::UninstallRun);
}

TEST_F(TaskBlocks, TheClosingLineMustBeWithinEightyLines) {
  auto block = [](int keyLines, bool close) {
    std::string text = "TASKSCHEDULERITEM:CREATE\r\n";
    for (int i = 0; i < keyLines; ++i) text += "TaskDesc:line\r\n";
    return text + (close ? "/TASKSCHEDULERITEM\r\n" : "");
  };
  // With 79 key lines the closing line comes 80 lines after the header and is accepted. With 80 it
  // comes at 81 and reads the same as a block never closed: exit code 2 and one error box.
  EXPECT_EQ(Parse(block(79, true)), -1);
  for (const std::string& text : {block(80, true), block(3, false)}) {
    // Clears what the previous Parse showed, so each run counts exactly one message box.
    bench.fakeUi.notices.clear();
    bench.windows.messageBoxes.clear();
    EXPECT_EQ(Parse(text), 2);
    ASSERT_EQ(bench.windows.messageBoxes.size(), 1u);
    EXPECT_EQ(U8(bench.windows.messageBoxes[0].text), kMissingClose);
    EXPECT_EQ(U8(bench.windows.messageBoxes[0].caption), "Error");
  }
}

// ---- Key lines ------------------------------------------------------------------

struct Read {
  Bench bench;
  TaskRequests requests;
  bool ok = false;
  // Builds one item the way the block reader stores it, with Text led by a CRLF. It can adjust the
  // state first, and it records whether ParseTaskItem accepted the item.
  Read(const char16_t* kind, const ustring& lines, const std::function<void(SetupState&)>& setUp = {}) {
    if (setUp) setUp(bench.state);
    TaskSchedulerItem item;
    item.Kind = kind;
    item.Text = u"\r\n" + lines;
    ok = ParseTaskItem(bench.ctx, item, requests);
  }
};

std::string Text(const ustring& s) { return U8(s); }
std::string Num(long long n) { return std::to_string(n); }
std::string Flag(bool b) { return b ? "true" : "false"; }

// Each line is parsed alone as a CREATE item, and each row reads one request field back as a
// string.
TEST(TaskKeys, CreateKeysFillTheirFieldsInTheirForms) {
  struct Case {
    const char16_t* line;
    std::function<std::string(const TaskCreateRequest&)> field;
    std::string expected;
  } cases[] = {
      {u"TaskName: \"Nightly \"check\"\" ", [](auto& r) { return Text(r.TaskName); }, "Nightly check"},
      {u"taskfolder:\"\\Vendor\"", [](auto& r) { return Text(r.TaskFolder); }, "\\Vendor"},
      {u"ActionExe:\"C:\\App\\a.exe\"", [](auto& r) { return Text(r.ActionExe); }, "C:\\App\\a.exe"},
      // Arguments keep their quotes; a value may hold colons.
      {u"ActionExeArgs: /x \"C:\\y z\"", [](auto& r) { return Text(r.ActionExeArgs); }, "/x \"C:\\y z\""},
      {u"ActionEmailAttachment(0):\"C:\\a.txt\"", [](auto& r) { return Text(r.ActionEmailAttachment); },
       "C:\\a.txt"},
      {u"DeletXpiredTaskAfter:PT1H", [](auto& r) { return Text(r.DeleteExpiredTaskAfter); }, "PT1H"},
      {u"ActionType:TASK_ACTION_SHOW_MESSAGE", [](auto& r) { return Num(r.ActionType); }, "7"},
      {u"LogonType:task_logon_interactive_token", [](auto& r) { return Num(r.LogonType); }, "3"},
      {u"TriggerType:TASK_TRIGGER_LOGON", [](auto& r) { return Num(r.TriggerType); }, "9"},
      {u"TriggerType:2", [](auto& r) { return Num(r.TriggerType); }, "2"},
      {u"TriggerDaysOfWeek:MONDAY, FRIDAY", [](auto& r) { return Num(r.TriggerDaysOfWeek); }, "34"},
      {u"TriggerMonthsOfYear:JANUARY,DECEMBER", [](auto& r) { return Num(r.TriggerMonthsOfYear); }, "2049"},
      {u"TriggerDaysOfMonth:DAY_1,DAY_31", [](auto& r) { return Num(r.TriggerDaysOfMonth); }, "1073741825"},
      {u"TriggerWeeksOfMonth:WEEK_2,4", [](auto& r) { return Num(r.TriggerWeeksOfMonth); }, "6"},
      {u"TriggerStateChange:TASK_SESSION_UNLOCK", [](auto& r) { return Num(r.TriggerStateChange); }, "8"},
      {u"Priority:THREAD_PRIORITY_BELOW_NORMAL", [](auto& r) { return Num(r.Priority); }, "7"},
      {u"MultipleInstances:0", [](auto& r) { return Num(r.MultipleInstances); }, "0"},
      {u"RestartCount:3 times", [](auto& r) { return Num(r.RestartCount); }, "3"},
      {u"Hidden:true", [](auto& r) { return Flag(r.Hidden); }, "true"},
      {u"RunElevated:1", [](auto& r) { return Flag(r.RunElevated); }, "true"},
      {u"WakeToRun:0", [](auto& r) { return Flag(r.WakeToRun); }, "false"},
      {u"BlockHardTerminate:FALSE", [](auto& r) { return Flag(r.BlockHardTerminate); }, "false"},
      {u"TriggerStartTime:2027-01-02T08:00:00", [](auto& r) { return Text(r.TriggerStartTime); },
       "2027-01-02T08:00:00"},
      {u"TriggerStopTime:NOW+1T10:00", [](auto& r) { return Text(r.TriggerStopTime); }, "2026-12-13T10:00:00"},
      // A name is a name: only number keys read the enumerations.
      {u"TaskName:MAY", [](auto& r) { return Text(r.TaskName); }, "MAY"},
      // A blank value leaves the default; a line without a colon is no key.
      {u"MultipleInstances:", [](auto& r) { return Num(r.MultipleInstances); }, "2"},
      {u"TriggerType -5", [](auto& r) { return Num(r.TriggerType); }, "-1"},
      {u"PW:secret", [](auto& r) { return Text(r.Password); }, "secret"},
  };
  // Worked: quotes are stripped from names and paths but kept in ActionExeArgs. Names combine by
  // OR: MONDAY, FRIDAY gives 2 + 32 = 34, JANUARY,DECEMBER gives 1 + 2048 = 2049, and DAY_1,DAY_31
  // gives 1 + 2^30. Names may mix with numbers, so WEEK_2,4 gives 6. RestartCount reads its
  // leading number. NOW+1 counts from the bench clock, which these expectations put on 2026-12-12.
  for (const auto& c : cases) {
    Read read(u"CREATE", c.line);
    EXPECT_TRUE(read.ok) << Text(c.line);
    EXPECT_EQ(c.field(read.requests.create), c.expected) << Text(c.line);
  }
}

TEST(TaskKeys, CurrentUserStandsForTheAccountTheTaskIsMadeFor) {
  // Current User matches in any case. It becomes the process account, or the logged-on user while
  // impersonation is active, and an empty kind reads as a create.
  auto setUp = [](bool impersonating) {
    return [=](SetupState& s) {
      s.ProcessUserAccount = u"PC\\admin";
      s.LoggedOnUser = u"PC\\user";
      s.ImpersonationActive = impersonating;
    };
  };
  Read own(u"CREATE", u"UserId:Current User\r\nTriggerUserId:CURRENT USER", setUp(false));
  EXPECT_EQ(Text(own.requests.create.UserId), "PC\\admin");
  EXPECT_EQ(Text(own.requests.create.TriggerUserId), "PC\\admin");
  Read user(u"", u"UserId:Current User", setUp(true));
  EXPECT_EQ(Text(user.requests.create.UserId), "PC\\user");
}

TEST(TaskKeys, RunAndDeleteKeysFillTheirRequests) {
  Read run(u"run", u"TaskName:\"Check\"\r\nTaskFolder:\\V\r\nExeParams:-q\r\nSessionId:-1\r\n"
                   u"ExtraFlags:TASK_RUN_AS_SELF,TASK_RUN_IGNORE_CONSTRAINTS\r\nUserAcct:PC\\u\r\nHidden:yes");
  ASSERT_TRUE(run.ok);  // Hidden is no run key
  const TaskRunRequest& r = run.requests.run;
  EXPECT_EQ(Text(r.TaskName), "Check");
  EXPECT_EQ(Text(r.TaskFolder), "\\V");
  EXPECT_EQ(Text(r.Parameters), "-q");
  EXPECT_EQ(r.SessionId, -1);
  // TASK_RUN_AS_SELF and TASK_RUN_IGNORE_CONSTRAINTS combine to 3.
  EXPECT_EQ(r.ExtraFlags, 3);
  EXPECT_EQ(Text(r.UserAccount), "PC\\u");
  Read fresh(u"RUN", u"TaskName:x");
  // Left unset, a run request's session is -99 and its folder is the root, so a fresh run takes
  // the plain run call.
  EXPECT_EQ(fresh.requests.run.SessionId, -99);
  EXPECT_EQ(Text(fresh.requests.run.TaskFolder), "\\");

  Read remove(u"UNINSTALLDELETE", u"TaskName:*.*\r\nNoStop:True\r\nTaskFolder:\\Vendor");
  ASSERT_TRUE(remove.ok);
  EXPECT_EQ(Text(remove.requests.remove.TaskName), "*.*");
  EXPECT_EQ(Text(remove.requests.remove.TaskFolder), "\\Vendor");
  EXPECT_TRUE(remove.requests.remove.NoStop);
}

// Each case holds a value its key cannot take, or a kind that is not known, and one such line
// fails the whole item. 99999999999 and 3000000000 do not fit 32 bits, and 4294967296 is 2^32.
TEST(TaskKeys, ValuesThatDoNotFitTheirKeyFailTheItem) {
  struct Case {
    const char16_t* kind;
    const char16_t* lines;
  } cases[] = {
      {u"CREATE", u"Hidden:yes"},
      {u"CREATE", u"TaskName:a\r\nWakeToRun:on"},
      {u"CREATE", u"Priority:99999999999"},
      {u"CREATE", u"TriggerDaysOfWeek:MONDAY,someday,3000000000"},
      {u"RUN", u"SessionId:4294967296"},
      {u"DELETE", u"NoStop:maybe"},
      {u" CREATE", u"TaskName:a"},
      {u"MAKE", u"TaskName:a"},
  };
  for (const Case& c : cases) EXPECT_FALSE(Read(c.kind, c.lines).ok) << Text(c.kind) << " " << Text(c.lines);
}

TEST(TaskKeys, APasswordNeverLeavesTheItemInTheClear) {
  const ustring text = u"\r\nTaskName:a\r\nPW:s3cret:x\r\n pw :other";
  // The log copy replaces the value after each PW key with eight stars, whatever the key's case or
  // surrounding blanks, and colons in the value go too. The file lines drop the PW lines and the
  // leading empty line entirely.
  EXPECT_EQ(Text(TaskTextForLog(text)), "\r\nTaskName:a\r\nPW:********\r\n pw :********");
  std::vector<ustring> lines = TaskLinesForFile(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Text(lines[0]), "TaskName:a");
}

// ---- Times ------------------------------------------------------------------------

TEST(TaskTimes, DefinitionTimesBecomeTaskSchedulerTimes) {
  // The clock sits at 10:00:05 on the year's last day, so any move to tomorrow crosses into the
  // next year.
  const LocalTime now{2026, 12, 31, 10, 0, 5};
  struct Case {
    const char16_t* value;
    const char* expected;
  } cases[] = {
      {u"2027-03-05T07:30:00", "2027-03-05T07:30:00"},
      {u"2027/3/5T7:30", "2027-03-05T07:30:00"},
      // A time alone: today while it is still to come, else tomorrow (across the year's end).
      {u"T09:00:00", "2027-01-01T09:00:00"},
      {u"11:00", "2026-12-31T11:00:00"},
      {u"NOWT11:00", "2026-12-31T11:00:00"},
      {u"T10:00:05", "2026-12-31T10:00:05"},
      {u"NOW+2T08:30", "2027-01-02T08:30:00"},
      {u"NOW+7TNOW", "2027-01-07T10:00:05"},
      {u"NOW", "2026-12-31T10:00:05"},
      {u"", "2026-12-31T10:00:05"},
      {u"now+90", "2026-12-31T11:30:05"},
      // Past midnight the time lies before now: tomorrow.
      {u"NOW+900", "2027-01-01T01:00:05"},
      // A time-zone suffix is kept, and without a date means tomorrow.
      {u"2027-01-02T08:00:00+02:00", "2027-01-02T08:00:00+02:00"},
      {u"T23:00:00-05:00", "2027-01-01T23:00:00-05:00"},
  };
  // Worked: T09:00:00 is before 10:00:05 and moves to 2027-01-01, while T10:00:05, equal to now,
  // stays today. A bare number after NOW+ counts minutes: now+90 is 11:30:05, and NOW+900, fifteen
  // hours, is 01:00:05. NOW+7TNOW adds seven days and keeps now's time.
  for (const Case& c : cases) EXPECT_EQ(U8(ConvertTaskTime(c.value, now)), c.expected) << U8(c.value);
  // The stamp keeps the date, hours and minutes and drops the seconds.
  EXPECT_EQ(U8(TaskStamp({2024, 3, 5, 7, 30, 59})), "20240305-0730");
}

TEST(TaskTimes, AtEightATimeOfNineIsToday) {
  EXPECT_EQ(U8(ConvertTaskTime(u"T09:00:00", {2026, 6, 1, 8, 0, 0})), "2026-06-01T09:00:00");
  EXPECT_EQ(U8(ConvertTaskTime(u"T09:00:00", {2026, 6, 1, 10, 0, 0})), "2026-06-02T09:00:00");
}

}  // namespace
}  // namespace qel
