// File associations: the definition line, the statements they become (and
// their undo), and the wizard's boxes that switch them off.
#include "install/registry/file_associations.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/registry/registry_statements.h"
#include "journal/undo.h"

namespace qel {
namespace {

// The cases show the parsing rules. Tags match in any case and order, and spaces around the parts
// are trimmed. A missing leading dot is added while the extension keeps its case. The icon falls
// back to the command, and <USERCHOICE> sets askUser. A line with no <WITH> gives no value.
TEST(FileTypeAssociationLineTest, PartsOfTheLine) {
  struct Case {
    const char16_t* value;
    bool parsed;
    const char16_t *extension, *command, *icon;
    bool ask;
  } cases[] = {
      {u"abc<WITH>C:\\Prog\\app.exe", true, u".abc", u"C:\\Prog\\app.exe", u"C:\\Prog\\app.exe", false},
      {u" .Box <with> C:\\Box\\box.exe /open <icon> C:\\Box\\doc.ico <userchoice> ", true, u".Box",
       u"C:\\Box\\box.exe /open", u"C:\\Box\\doc.ico", true},
      {u"txt2<WITH>notepad.exe \"%1\"<USERCHOICE>", true, u".txt2", u"notepad.exe \"%1\"", u"notepad.exe \"%1\"",
       true},
      {u"abc<WITH>app.exe<USERCHOICE><ICON>a.ico", true, u".abc", u"app.exe", u"a.ico", true},
      {u"abc app.exe", false, u"", u"", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.value));
    std::optional<FileTypeAssociation> a = ParseFileTypeAssociation(c.value);
    ASSERT_EQ(a.has_value(), c.parsed);
    // An unparsed line has nothing more to compare; its expected strings are empty and unused.
    if (!a) continue;
    EXPECT_EQ(a->extension, c.extension);
    EXPECT_EQ(a->command, c.command);
    EXPECT_EQ(a->icon, c.icon);
    EXPECT_EQ(a->askUser, c.ask);
  }
}

class FileAssociationsTest : public ::testing::Test {
 protected:
  // With the log open but no file, log lines collect in LogBuffer, where the refusal test looks
  // for them.
  void SetUp() override { s.LogOpen = true; }
  void Associate(std::initializer_list<const char16_t*> values) {
    // The optional is dereferenced unchecked, so every value passed here must parse.
    for (const char16_t* v : values) s.FileTypeAssociations.push_back(*ParseFileTypeAssociation(v));
  }
  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

TEST_F(FileAssociationsTest, AnAdministratorInstallWritesTheClassesRoot) {
  s.IsAdmin = true;
  Associate({u"abc<WITH>C:\\Prog\\app.exe", u"def<WITH>C:\\Prog\\app.exe /v %1<ICON>C:\\Prog\\def.ico"});
  AddFileAssociationStatements(bench.ctx);
  // For each type, the class is "file" plus the extension without its dot. A command without %1
  // gets " "%1"" appended, while one that has it, as in def, is kept as written. The default icon
  // is the bare command unless <ICON> names one.
  EXPECT_EQ(s.RegistryLines,
            (std::vector<ustring>{
                u"CREATEKEY:HKEY_CLASSES_ROOT\\.abc",
                u"SETKEYVALUE:HKEY_CLASSES_ROOT\\.abc<VALUE><TO>fileabc",
                u"CREATEKEY:HKEY_CLASSES_ROOT\\fileabc\\shell\\open\\command",
                u"SETKEYVALUE:HKEY_CLASSES_ROOT\\fileabc\\shell\\open\\command<VALUE><TO>C:\\Prog\\app.exe \"%1\"",
                u"CREATEKEY:HKEY_CLASSES_ROOT\\fileabc\\DefaultIcon",
                u"SETKEYVALUE:HKEY_CLASSES_ROOT\\fileabc\\DefaultIcon<VALUE><TO>C:\\Prog\\app.exe",
                u"CREATEKEY:HKEY_CLASSES_ROOT\\.def",
                u"SETKEYVALUE:HKEY_CLASSES_ROOT\\.def<VALUE><TO>filedef",
                u"CREATEKEY:HKEY_CLASSES_ROOT\\filedef\\shell\\open\\command",
                u"SETKEYVALUE:HKEY_CLASSES_ROOT\\filedef\\shell\\open\\command<VALUE><TO>C:\\Prog\\app.exe /v %1",
                u"CREATEKEY:HKEY_CLASSES_ROOT\\filedef\\DefaultIcon",
                u"SETKEYVALUE:HKEY_CLASSES_ROOT\\filedef\\DefaultIcon<VALUE><TO>C:\\Prog\\def.ico",
            }));
}

// Program types are never taken over, whatever the definition says, and the
// user's "no" holds; the per-user install writes the user's own classes, and
// the uninstall takes them away again.
TEST_F(FileAssociationsTest, RefusedAndUntickedTypesAreLeftOutAndTheRestIsUndone) {
  // A non-admin install writes HKEY_CURRENT_USER\SOFTWARE\CLASSES instead of the classes root.
  s.IsAdmin = false;
  Associate({u"exe<WITH>evil.exe", u"dllx<WITH>a.exe", u"Chm<WITH>a.exe", u"box<WITH>C:\\Box\\box.exe<USERCHOICE>",
             u"tool<WITH>C:\\Box\\box.exe<USERCHOICE>"});
  // Unticking .box appends <DISABLEDBYUSER> to its extension, as the log line below shows; .tool
  // stays ticked.
  ReadFileTypeChoices(s, {{u".box", false}, {u".tool", true}});
  AddFileAssociationStatements(bench.ctx);
  // The six lines are .tool's own: its key, its class name, the command key and value, and the
  // icon key and value. The three refused types and the unticked .box give none.
  ASSERT_EQ(s.RegistryLines.size(), 6u);
  EXPECT_EQ(s.RegistryLines[0], u"CREATEKEY:HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\.tool");
  for (const char16_t* type : {u".exe", u".dllx", u".Chm", u".box <DISABLEDBYUSER>"})
    EXPECT_NE(s.LogBuffer.find(u" - File Association disabled for filetype: " + ustring(type)), ustring::npos)
        << ToUtf8(type);

  ProcessRegistryStatements(bench.ctx);
  // The statements ran against the 32-bit view of the current user's hive, where the command is
  // read back with "%1" appended.
  std::optional<RegistryValue> command = w.QueryValue(
      RootKey::CurrentUser, u"SOFTWARE\\CLASSES\\filetool\\shell\\open\\command", u"", RegistryView::Bits32);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->text, u"C:\\Box\\box.exe \"%1\"");
  // Undoing the journal's changes for an uninstall removes both keys the install created.
  EXPECT_TRUE(UndoChanges(bench.ctx, s.Journal.Changes(), UndoPurpose::Uninstall).ok());
  EXPECT_FALSE(w.KeyExists(RootKey::CurrentUser, u"SOFTWARE\\CLASSES\\.tool", RegistryView::Bits32));
  EXPECT_FALSE(w.KeyExists(RootKey::CurrentUser, u"SOFTWARE\\CLASSES\\filetool", RegistryView::Bits32));
}

// Ten types ask the user: eight boxes; unticking the second switches off
// only the second type, and the ninth and tenth stay on.
TEST_F(FileAssociationsTest, EightBoxesAndTheUntickedOneIsOff) {
  for (int i = 1; i <= 10; ++i) {
    ustring line = u"t" + ToText(int64_t(i)) + u"<WITH>C:\\Box\\box.exe<USERCHOICE>";
    s.FileTypeAssociations.push_back(*ParseFileTypeAssociation(line));
  }
  // Only eight captions come back for ten asking types, in definition order, so the second is .t2.
  std::vector<ustring> captions = FileTypeChoices(s);
  ASSERT_EQ(captions.size(), 8u);
  EXPECT_EQ(captions[1], u".t2");
  std::vector<FileTypeBox> boxes;
  // Every box is ticked except the one captioned .t2.
  for (const ustring& caption : captions) boxes.push_back({caption, caption != u".t2"});
  ReadFileTypeChoices(s, boxes);
  // Only t2 is marked. t9 and t10 had no box, so they keep their association.
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(s.FileTypeAssociations[size_t(i - 1)].extension.ends_with(u"<DISABLEDBYUSER>"), i == 2) << i;
}

}  // namespace
}  // namespace qel
