/*
 * Tests the registry statement language and its undo. ParseRegistryLine turns a single line into a
 * RegistryStatement. The fixture wraps lines in a <REGISTRY> section, loads it with
 * ParseRegistrySection, runs it with ProcessRegistryStatements against FakeWindows, and plays the
 * journal's undo lines back, last first, through CarryOutRegistryUndo. Each test can thus check
 * both what was written and that uninstalling restores the earlier state. Further tests cover the
 * logged-on user's hive under impersonation, the old version's uninstall data, conditions, [KEEP]
 * and broken lines.
 */
#include "install/registry/registry_statements.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "run_to_end.h"
#include "uninstall/registry_undo.h"

namespace qel {
namespace {

// The cases show the parsing rules. Keywords and root names match in any case, and blanks around
// parts are trimmed. A missing root means HKEY_LOCAL_MACHINE, and a trailing backslash is dropped.
// (default) in any case names the empty value. The type is upper-cased and defaults to STRING.
// <IF>, <USING> and <LINENUM> fill condition, dataFile and lineNumber; lineNumber defaults to 1.
TEST(RegistryStatementSyntax, LinesBecomeFields) {
  struct Case {
    const char16_t* line;
    StatementKind kind;
    bool keep;
    // Empty when the line has no [32BIT] or [64BIT] tag.
    std::optional<RegistryView> view;
    RootKey root;
    const char16_t* subkey;
    const char16_t* valueName;
    const char16_t* data;
    const char16_t* type;
    // nullopt when there is no <IF>, which differs from an empty condition.
    std::optional<ustring> condition;
    const char16_t* file;
    int lineNumber;
  } cases[] = {
      {u"CREATEKEY:[KEEP][64BIT]HKEY_CURRENT_USER\\Software\\Box", StatementKind::CreateKey, true,
       RegistryView::Bits64, RootKey::CurrentUser, u"Software\\Box", u"", u"", u"STRING", std::nullopt, u"", 1},
      {u"  deletekey: [32BIT] Software\\Old\\", StatementKind::DeleteKey, false, RegistryView::Bits32,
       RootKey::LocalMachine, u"Software\\Old", u"", u"", u"STRING", std::nullopt, u"", 1},
      {u"DELETEVALUE:HKEY_CLASSES_ROOT\\.box<VALUE>(default)", StatementKind::DeleteValue, false, std::nullopt,
       RootKey::ClassesRoot, u".box", u"", u"", u"STRING", std::nullopt, u"", 1},
      {u"SETKEYVALUE:[KEEP][64BIT]HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>(DEFAULT)<TO>1<TYPE>dword",
       StatementKind::SetKeyValue, true, RegistryView::Bits64, RootKey::LocalMachine, u"Software\\Box", u"", u"1",
       u"DWORD", std::nullopt, u"", 1},
      {u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Path<TO> %ProgramFiles%\\Box <IF>Box<USING>C:\\v.txt"
       u"<LINENUM>3",
       StatementKind::SetKeyValue, false, std::nullopt, RootKey::LocalMachine, u"Software\\Box", u"Path",
       u"%ProgramFiles%\\Box", u"STRING", ustring(u"Box"), u"C:\\v.txt", 3},
      {u"SETKEYVALUE:HKEY_USERS\\.DEFAULT\\Box<VALUE>Empty<TO>", StatementKind::SetKeyValue, false, std::nullopt,
       RootKey::Users, u".DEFAULT\\Box", u"Empty", u"", u"STRING", std::nullopt, u"", 1},
      // A root is named only by the key's first component: a subkey named
      // after a root does not move the key into another hive.
      {u"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\Software\\HKEY_CURRENT_USER\\Box", StatementKind::DeleteKey, false,
       RegistryView::Bits32, RootKey::LocalMachine, u"Software\\HKEY_CURRENT_USER\\Box", u"", u"", u"STRING",
       std::nullopt, u"", 1},
      {u"CREATEKEY:Software\\HKEY_USERS\\Box", StatementKind::CreateKey, false, std::nullopt, RootKey::LocalMachine,
       u"Software\\HKEY_USERS\\Box", u"", u"", u"STRING", std::nullopt, u"", 1},
      {u"DELETEVALUE:hkey_current_user\\Box<VALUE>A", StatementKind::DeleteValue, false, std::nullopt,
       RootKey::CurrentUser, u"Box", u"A", u"", u"STRING", std::nullopt, u"", 1},
      {u"CREATEKEY:HKEY_USERSX\\Box", StatementKind::CreateKey, false, std::nullopt, RootKey::LocalMachine,
       u"HKEY_USERSX\\Box", u"", u"", u"STRING", std::nullopt, u"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    std::vector<RegistryStatement> statements = ParseRegistryLine(c.line);
    // Each of these lines yields exactly one statement.
    ASSERT_EQ(statements.size(), 1u);
    const RegistryStatement& st = statements[0];
    EXPECT_EQ(st.kind, c.kind);
    EXPECT_EQ(st.keep, c.keep);
    EXPECT_EQ(st.view, c.view);
    // Only an exact first component names the root. HKEY_USERSX\Box falls back to
    // HKEY_LOCAL_MACHINE, with the whole text as subkey.
    EXPECT_EQ(st.root, c.root);
    EXPECT_EQ(st.subkey, c.subkey);
    EXPECT_EQ(st.valueName, c.valueName);
    EXPECT_EQ(st.data, c.data);
    EXPECT_EQ(st.type, c.type);
    EXPECT_EQ(st.condition, c.condition);
    EXPECT_EQ(st.dataFile, c.file);
    EXPECT_EQ(st.lineNumber, c.lineNumber);
  }
}

class RegistryStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On a 64-bit system, a statement without a view tag works in the 32-bit view, and its undo
    // lines say [32BIT].
    s.Is64BitOs = true;
    s.LogOpen = true;  // no file: the lines stay in the buffer
  }
  // Runs the statements as the installation's registry step does.
  void Process(const std::vector<ustring>& lines) {
    // The two numbers given to ParseRegistrySection are the one-based lines of the opening and
    // closing markers: 1 and the list's size.
    s.DefinitionLines = {u"<REGISTRY>"};
    s.DefinitionLines.insert(s.DefinitionLines.end(), lines.begin(), lines.end());
    s.DefinitionLines.push_back(u"</REGISTRY>");
    // Clearing the journal keeps the undo lines to those of this call.
    s.Journal.Clear();
    ParseRegistrySection(bench.ctx, 1, int(s.DefinitionLines.size()));
    ProcessRegistryStatements(bench.ctx);
  }
  // Carries the recorded undo lines out as the uninstaller does, last first.
  void Uninstall() {
    // The lines are taken as a copy and walked from the end, so the deepest key or latest value is
    // undone before what contains it.
    const std::vector<ustring> undo = s.Journal.RegistryUndoLines();
    for (auto it = undo.rbegin(); it != undo.rend(); ++it)
      EXPECT_EQ(CarryOutRegistryUndo(bench.ctx, ParseRegistryStatement(*it), RegistryView::Bits32), UndoResult::Done)
          << ToUtf8(*it);
  }
  // Reads HKEY_LOCAL_MACHINE, in the 32-bit view unless another view is given.
  std::optional<RegistryValue> Value(const ustring& key, const ustring& name, RegistryView view = RegistryView::Bits32) {
    return w.QueryValue(RootKey::LocalMachine, key, name, view);
  }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// A new key two levels below an existing one is undone by two DELETEKEY
// lines, shallowest first, with the view used; the uninstaller takes both.
TEST_F(RegistryStatementsTest, NestedNewKeysAreRecordedShallowestFirst) {
  w.CreateKey(RootKey::LocalMachine, u"Software\\Box", RegistryView::Bits32);
  // The second statement finds Software\Box already there. It logs a failure and records nothing,
  // so no undo touches the existing key.
  Process({u"CREATEKEY:HKEY_LOCAL_MACHINE\\Software\\Box\\A\\B", u"CREATEKEY:HKEY_LOCAL_MACHINE\\Software\\Box"});
  // Both new levels get a line, shallowest first. Played back in reverse, B is deleted before A.
  EXPECT_EQ(s.Journal.RegistryUndoLines(),
            (std::vector<ustring>{u"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Box\\A",
                                  u"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Box\\A\\B"}));
  EXPECT_NE(s.LogBuffer.find(u" - Failed (key already exists)"), ustring::npos);
  Uninstall();
  EXPECT_FALSE(w.KeyExists(RootKey::LocalMachine, u"Software\\Box\\A", RegistryView::Bits32));
  // Only the keys made by Setup go; the key that was found there stays.
  EXPECT_TRUE(w.KeyExists(RootKey::LocalMachine, u"Software\\Box", RegistryView::Bits32));
}

// An administrator installing for the logged-on user writes HKEY_CURRENT_USER
// statements into that user's hive; his own hive and HKLM are his own.
TEST_F(RegistryStatementsTest, CurrentUserStatementsGoToTheLoggedOnUser) {
  s.ImpersonateUser = true;
  // The administrator's own value must survive the write to the user's hive.
  w.SetValue(RootKey::CurrentUser, u"Software\\Box", u"Theme", RegistryValue::String(u"admin's"), RegistryView::Bits32);
  Process({u"SETKEYVALUE:HKEY_CURRENT_USER\\Software\\Box<VALUE>Theme<TO>dark",
           u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Theme<TO>machine"});
  // Impersonation has ended by the time processing returns, and it was started once.
  EXPECT_FALSE(w.impersonating);
  EXPECT_EQ(w.impersonations, 1);  // for the HKEY_CURRENT_USER statement only
  // In FakeWindows, the logged-on user's hive sits under HKEY_USERS at this SID, and the
  // HKEY_CURRENT_USER write lands there.
  auto user = w.registryKeys.find(u"HKEY_USERS\\S-1-5-21-1001\\Software\\Box");
  ASSERT_NE(user, w.registryKeys.end());
  EXPECT_EQ(user->second[u"Theme"].text, u"dark");
  EXPECT_EQ(w.QueryValue(RootKey::CurrentUser, u"Software\\Box", u"Theme", RegistryView::Bits32)->text, u"admin's");
  EXPECT_EQ(Value(u"Software\\Box", u"Theme")->text, u"machine");
  size_t start = s.LogBuffer.find(u" - Starting Impersonation");
  ASSERT_NE(start, ustring::npos);
  // The start of impersonation is logged before the statement's own line.
  EXPECT_LT(start, s.LogBuffer.find(u"HKEY_CURRENT_USER\\Software\\Box<VALUE>Theme"));
  EXPECT_NE(s.LogBuffer.find(u" - Ending Impersonation"), ustring::npos);
}

// Working for the logged-on user, the undo lines of HKEY_CURRENT_USER
// statements name that user's hive under HKEY_USERS: the uninstaller, run by
// an administrator with his own HKEY_CURRENT_USER, undoes them there.
TEST_F(RegistryStatementsTest, TheLoggedOnUsersChangesAreUndoneInHisHive) {
  s.ImpersonateUser = true;
  // Indexing the map creates the user's Software key, so Box is the shallowest new key.
  w.registryKeys[u"HKEY_USERS\\S-1-5-21-1001\\Software"];
  w.SetValue(RootKey::CurrentUser, u"Software\\Box", u"Theme", RegistryValue::String(u"admin's"), RegistryView::Bits32);
  Process({u"SETKEYVALUE:HKEY_CURRENT_USER\\Software\\Box\\Deep<VALUE>Size<TO>big",
           u"SETKEYVALUE:HKEY_CURRENT_USER\\Software\\Box<VALUE>Theme<TO>dark"});
  const ustring user = u"[32BIT]HKEY_USERS\\S-1-5-21-1001\\Software\\Box";
  // The undo lines name the user's hive by its SID, with the 32-bit view. Keys come first,
  // shallowest first, then the values in the order they were set.
  EXPECT_EQ(s.Journal.RegistryUndoLines(),
            (std::vector<ustring>{u"DELETEKEY:" + user, u"DELETEKEY:" + user + u"\\Deep",
                                  u"DELETEVALUE:" + user + u"\\Deep<VALUE>Size", u"DELETEVALUE:" + user + u"<VALUE>Theme"}));
  ASSERT_FALSE(w.impersonating);
  // The uninstaller runs without impersonation yet undoes in the user's hive, while the admin's
  // own Theme stays.
  Uninstall();
  EXPECT_EQ(w.registryKeys.count(u"HKEY_USERS\\S-1-5-21-1001\\Software\\Box"), 0u);
  std::optional<RegistryValue> own = w.QueryValue(RootKey::CurrentUser, u"Software\\Box", u"Theme", RegistryView::Bits32);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->text, u"admin's");
}

// An earlier version's undo lines are taken over, but for the removal of its
// installed-programs entry, in either form.
TEST_F(RegistryStatementsTest, OldRegistryStatementsWithoutTheEntry) {
  // The uninstall data has a files section, the registry section and a line after it. Only lines
  // between the registry markers count.
  w.AddFile(u"C:\\Box\\QELun.dat",
            "<UNINSTALLFILES>\r\nC:\\Box\\box.exe\r\n</UNINSTALLFILES>\r\n<REGISTRY>\r\n"
            "DELETEVALUE:[32BIT]HKEY_CURRENT_USER\\Software\\Box<VALUE>Theme\r\n"
            "DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Box 1.0\r\n"
            "DeleteKey:HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Box 1.0\r\n"
            "DELETEKEY:[64BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Box\r\n</REGISTRY>\r\nDELETEKEY:HKEY_LOCAL_MACHINE\\After\r\n");
  // The removal of the Box 1.0 entry under CurrentVersion\Uninstall is left out in both forms:
  // under HKEY_LOCAL_MACHINE with a view tag, and under HKEY_CURRENT_USER with a mixed-case
  // keyword. The other lines are kept as written.
  EXPECT_EQ(GetOldRegistryStatements(bench.ctx, u"C:\\Box\\QELun.dat"),
            (std::vector<ustring>{u"DELETEVALUE:[32BIT]HKEY_CURRENT_USER\\Software\\Box<VALUE>Theme",
                                  u"DELETEKEY:[64BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Box"}));
  // A file that cannot be read ends Setup with 13, silently in the error file.
  bench.UseRealLanguageFile();
  // In silent mode the message goes to qelreturnerror.dat in TempFolder, and RunToEnd returns the
  // exit code 13.
  s.Quiet = QuietMode::Silent;
  s.TempFolder = u"C:\\Temp";
  w.folders.insert(s.TempFolder);
  EXPECT_EQ(bench.RunToEnd([&] { GetOldRegistryStatements(bench.ctx, u"C:\\Box\\QELun1.dat"); }), 13);
  EXPECT_NE(w.FileText(u"C:\\Temp\\qelreturnerror.dat").find("An error occurred while getting the old version's "
                                                                 "registry lines."),
            std::string::npos);
}

// Values set, replaced and deleted come back exactly, whatever their type.
TEST_F(RegistryStatementsTest, ValuesComeBackAsTheyWere) {
  const ustring key = u"Software\\Box";
  RegistryValue binary;
  binary.type = RegistryValue::Type::Binary;
  binary.bytes = {0x00, 0x7F, 0xFF};
  RegistryValue multi;
  multi.type = RegistryValue::Type::MultiString;
  // The string is built with a length of 7 so the NUL between the two parts is kept; a literal
  // alone would stop at it.
  multi.text = ustring(u"one\0two", 7);
  w.SetValue(RootKey::LocalMachine, key, u"Blob", binary, RegistryView::Bits32);
  w.SetValue(RootKey::LocalMachine, key, u"List", multi, RegistryView::Bits32);
  w.SetValue(RootKey::LocalMachine, key, u"Count", RegistryValue::Dword(15), RegistryView::Bits32);
  w.SetValue(RootKey::LocalMachine, key, u"Name", RegistryValue::String(u"old name"), RegistryView::Bits32);
  // The statements delete, replace, condition, keep and add values. <IF>5 holds because the
  // current value 15 contains 5.
  Process({u"DELETEVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Blob",
           u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>List<TO>new",
           u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Count<TO>7<TYPE>DWORD<IF>5",
           u"SETKEYVALUE:[KEEP]HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Name<TO>%SystemRoot%\\box",
           u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>New<TO>"});
  EXPECT_FALSE(Value(key, u"Blob"));
  EXPECT_EQ(Value(key, u"List")->text, u"new");
  EXPECT_EQ(Value(key, u"Count")->number, 7u) << "\"15\" contains \"5\"";
  // Data that holds %SystemRoot% is stored as ExpandString.
  EXPECT_EQ(Value(key, u"Name")->type, RegistryValue::Type::ExpandString);
  EXPECT_EQ(Value(key, u"New")->text, u"");
  // Undo restores each old value with its type and data. It restores Name despite [KEEP] because
  // Name existed before, and it removes New.
  Uninstall();
  EXPECT_EQ(Value(key, u"Blob")->bytes, binary.bytes);
  EXPECT_EQ(Value(key, u"List")->type, RegistryValue::Type::MultiString);
  EXPECT_EQ(Value(key, u"List")->text, multi.text);
  EXPECT_EQ(Value(key, u"Count")->number, 15u);
  EXPECT_EQ(Value(key, u"Name")->text, u"old name") << "[KEEP] over an existing value is still undone";
  EXPECT_FALSE(Value(key, u"New"));
}

// A value whose key did not exist takes its key with it at uninstall.
TEST_F(RegistryStatementsTest, AValueInANewKeyTakesTheKeyAlong) {
  // Neither Box nor Sub exists in the 64-bit view before this statement.
  Process({u"SETKEYVALUE:[64BIT]HKEY_LOCAL_MACHINE\\Software\\Box\\Sub<VALUE>Count<TO>3<TYPE>DWORD"});
  // Both new keys are recorded shallowest first, then the value. Reversed, the value goes first,
  // then Sub, then Box.
  EXPECT_EQ(s.Journal.RegistryUndoLines(),
            (std::vector<ustring>{u"DELETEKEY:[64BIT]HKEY_LOCAL_MACHINE\\Software\\Box",
                                  u"DELETEKEY:[64BIT]HKEY_LOCAL_MACHINE\\Software\\Box\\Sub",
                                  u"DELETEVALUE:[64BIT]HKEY_LOCAL_MACHINE\\Software\\Box\\Sub<VALUE>Count"}));
  Uninstall();
  EXPECT_FALSE(w.KeyExists(RootKey::LocalMachine, u"Software\\Box", RegistryView::Bits64));
}

// "[KEEP]" on a new value records nothing; "[64BIT]" writes the 64-bit view;
// a condition that does not hold writes nothing; a key with subkeys is not
// deleted (the log gives the system's code) and nothing is recorded.
TEST_F(RegistryStatementsTest, KeptConditionalAndRefusedStatements) {
  // Software\Full has a subkey, so deleting it is refused.
  w.CreateKey(RootKey::LocalMachine, u"Software\\Full\\Child", RegistryView::Bits32);
  // The [KEEP] value is new, so it records nothing. <IF><EXIST> finds no Only value and writes
  // none.
  Process({u"SETKEYVALUE:[KEEP][64BIT]HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>(DEFAULT)<TO>1<TYPE>DWORD",
           u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Only<TO>x<IF><EXIST>",
           u"DELETEKEY:HKEY_LOCAL_MACHINE\\Software\\Full"});
  EXPECT_EQ(Value(u"Software\\Box", u"", RegistryView::Bits64)->number, 1u);
  // The 64-bit tag wrote only that view.
  EXPECT_FALSE(Value(u"Software\\Box", u"", RegistryView::Bits32));
  EXPECT_FALSE(Value(u"Software\\Box", u"Only", RegistryView::Bits32));
  EXPECT_TRUE(w.KeyExists(RootKey::LocalMachine, u"Software\\Full", RegistryView::Bits32));
  EXPECT_TRUE(s.Journal.RegistryUndoLines().empty());
  // Both error codes appear in the log, and none of the three statements is in the journal.
  EXPECT_NE(s.LogBuffer.find(u" - Failed (Error #-1)"), ustring::npos);
  EXPECT_NE(s.LogBuffer.find(u" - Failed (Error #5)"), ustring::npos);
}

// A SETKEYVALUE line without <VALUE> or <TO> is dropped with a notice;
// "[KEEP]" counts for the first 50 statements only.
TEST_F(RegistryStatementsTest, LoadingDropsBrokenLinesAndLimitsKeep) {
  // One line lacks <VALUE> and the other lacks <TO>; each is dropped with a notice.
  std::vector<ustring> lines{u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<TO>x",
                             u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>v"};
  // 51 kept CREATEKEY lines, one past the limit.
  for (int i = 0; i < 51; ++i) lines.push_back(u"CREATEKEY:[KEEP]HKEY_LOCAL_MACHINE\\Software\\K" + ToText(i));
  s.DefinitionLines = {u"<REGISTRY>"};
  s.DefinitionLines.insert(s.DefinitionLines.end(), lines.begin(), lines.end());
  s.DefinitionLines.push_back(u"</REGISTRY>");
  ParseRegistrySection(bench.ctx, 1, int(s.DefinitionLines.size()));
  // Nothing is processed here; the test reads the queued RegistryLines straight after loading.
  EXPECT_EQ(s.PendingNotices.size(), 2u);
  ASSERT_EQ(s.RegistryLines.size(), 51u);
  // Index 49, the 50th kept statement, still has [KEEP]; the 51st loses it.
  EXPECT_TRUE(ParseRegistryStatement(s.RegistryLines[49]).keep);
  EXPECT_FALSE(ParseRegistryStatement(s.RegistryLines[50]).keep);
}

}  // namespace
}  // namespace qel
