// Folders of Windows and the shell as a 32-bit program sees them, and the
// definition's path keywords resolved against the real Windows.
#include <filesystem>

#include "core/registry_view.h"
#include "definition/folders.h"
#include "definition/path_keywords.h"
#include "win_test_support.h"
#include "ui/ui_context.h"
#include "ui/windowless_ui.h"

namespace qel::win32::test {
namespace {

using QuietUi = WindowlessUi;

// A context on the real Windows with the folders of a run resolved.
class RealRun {
 public:
  // OsMajor is fixed at 10, while the bitness of Windows comes from the real system. The state has
  // to be filled in before the folders are resolved, because InstallAs64Bit decides which Program
  // Files is used; the run then reads the registry in its 32-bit view.
  explicit RealRun(bool installAs64Bit = false) {
    state.OsMajor = 10;
    state.Is64BitOs = os.system.Is64BitOs();
    state.InstallAs64Bit = installAs64Bit;
    ResolveSystemFolders(ctx);
    ResolveProgramFilesFolders(ctx);
    UseRegistryView32(state);
  }
  // Makes the line the whole definition, replacing any earlier lines, runs correctfolders on it,
  // and returns the rewritten line.
  ustring Resolve(const ustring& line) {
    state.DefinitionLines = {line};
    correctfolders(ctx);
    return state.DefinitionLines[0];
  }

  // Declaration order matters: os binds to the platform that windows has made, and ctx is built
  // from state, os and ui, so all of them must come before it.
  std::unique_ptr<Win32Platform> windows = CreateWin32Platform();
  Platform& os = windows->platform();
  QuietUi quiet;
  SetupUi ui{quiet, quiet, quiet};
  SetupState state;
  UiContext ctx{{state, os}, ui};
};

// Compares without regard to case, since Windows may report a folder as C:\Windows or C:\windows;
// on a mismatch both paths are printed.
#define EXPECT_SAME_PATH(actual, expected) \
  EXPECT_TRUE(EqualsNoCase(actual, expected)) << ToUtf8(actual) << " is not " << ToUtf8(expected)

TEST(ShellFolders, ProgramFilesAreTheOnesOfA32BitProgram) {
  auto windows = CreateWin32Platform();
  SystemInfo& system = windows->platform().system;
  // Every expected path below assumes 64-bit Windows, where this program sees the x86 folders.
  ASSERT_TRUE(system.Is64BitOs());
  EXPECT_SAME_PATH(system.GetSpecialFolder(0x26), u"C:\\Program Files (x86)");
  EXPECT_SAME_PATH(system.GetSpecialFolder(0x2A), u"C:\\Program Files (x86)");
  EXPECT_SAME_PATH(system.GetSpecialFolder(0x2B), u"C:\\Program Files (x86)\\Common Files");
  EXPECT_SAME_PATH(system.GetEnvironmentVariable(u"ProgramFiles"), u"C:\\Program Files (x86)");
  EXPECT_SAME_PATH(system.GetEnvironmentVariable(u"CommonProgramFiles"), u"C:\\Program Files (x86)\\Common Files");
  // With CSIDL_FLAG_CREATE the mapping holds too.
  EXPECT_SAME_PATH(system.GetSpecialFolder(0x8026), u"C:\\Program Files (x86)");
}

TEST(ShellFolders, WindowsAndSystemFolders) {
  auto windows = CreateWin32Platform();
  SystemInfo& system = windows->platform().system;
  EXPECT_SAME_PATH(system.GetSpecialFolder(0x24), u"C:\\windows");
  EXPECT_SAME_PATH(system.GetSpecialFolder(0x25), u"C:\\windows\\system32");
  EXPECT_SAME_PATH(system.GetSpecialFolder(0x14), u"C:\\windows\\Fonts");
  EXPECT_SAME_PATH(system.GetWindowsFolder(), u"C:\\windows");
  EXPECT_SAME_PATH(system.GetSystemFolder(), u"C:\\windows\\system32");
  // An unknown folder number gives an empty string rather than an error.
  EXPECT_EQ(system.GetSpecialFolder(0x7F), u"");  // no such folder
}

TEST(ShellFolders, LocalTimeIsTodays) {
  auto windows = CreateWin32Platform();
  SYSTEMTIME before;
  GetLocalTime(&before);
  LocalTime now = windows->platform().system.LocalNow();
  // Only year and month are compared exactly with GetLocalTime; day and hour are only checked to
  // be in range.
  EXPECT_EQ(now.year, before.wYear);
  EXPECT_EQ(now.month, before.wMonth);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.hour, 23);
}

TEST(ShellFolders, NoUserEnvironmentWithoutTheUsersToken) {
  auto windows = CreateWin32Platform();
  // Without the user's token, no user environment can be read, so the variable comes back empty.
  EXPECT_EQ(windows->platform().accounts.GetUserEnvironmentVariable(u"TEMP"), u"");
}

TEST(ShellFolders, FoldersOfARun) {
  RealRun run32;
  EXPECT_SAME_PATH(run32.state.ProgramFilesFolder, u"C:\\Program Files (x86)");
  EXPECT_SAME_PATH(run32.state.CommonFilesFolder, u"C:\\Program Files (x86)\\Common Files");
  EXPECT_SAME_PATH(run32.state.SystemFolder, u"C:\\windows\\system32");
  EXPECT_SAME_PATH(run32.state.SysWow64Folder, u"C:\\windows\\syswow64");
  EXPECT_SAME_PATH(run32.state.CommonAppDataFolder, u"C:\\ProgramData");
  EXPECT_FALSE(run32.state.TempFolder.empty());
  EXPECT_FALSE(run32.state.TempFolder.ends_with(u"\\"));

  // InstallAs64Bit switches Program Files and Common Files to the native folders, while the other
  // folders in run32 are the same for both runs.
  RealRun run64(true);
  EXPECT_SAME_PATH(run64.state.ProgramFilesFolder, u"C:\\Program Files");
  EXPECT_SAME_PATH(run64.state.CommonFilesFolder, u"C:\\Program Files\\Common Files");
}

TEST(ShellFolders, KeywordsAgainstTheRealWindows) {
  RealRun run;
  // A hex folder number resolves to its folder and keeps the text after it. Several keywords in
  // one line each resolve, with the "|" between them kept. A REGVAL whose key is missing gives the
  // fallback after its "|".
  EXPECT_SAME_PATH(run.Resolve(u"<&H26>\\Vendor"), u"C:\\Program Files (x86)\\Vendor");
  EXPECT_SAME_PATH(run.Resolve(u"<&H2B>"), u"C:\\Program Files (x86)\\Common Files");
  EXPECT_SAME_PATH(run.Resolve(u"<%ProgramFiles%>"), u"C:\\Program Files (x86)");
  EXPECT_SAME_PATH(run.Resolve(u"<SYSTEMFOLDER>|<ROOTDRIVE>"), u"C:\\windows\\system32|C:\\");
  EXPECT_EQ(run.Resolve(u"<REGVAL:HKEY_CURRENT_USER\\Software\\QEL no such key\\x|fallback>"), u"fallback");
}

TEST(ShellFolders, RegistryValuesAreReadInTheViewOfTheRun) {
  RealRun run;
  ustring key = u"SOFTWARE\\" + UniqueName(u"QELKeywords");
  Registry& registry = run.os.registry;
  ASSERT_TRUE(registry.SetValue(RootKey::LocalMachine, key, u"Dir", RegistryValue::String(u"D:\\x86"),
                                RegistryView::Bits32));
  ASSERT_TRUE(registry.SetValue(RootKey::LocalMachine, key, u"Dir", RegistryValue::String(u"D:\\x64"),
                                RegistryView::Bits64));
  ustring line = u"<REGVAL:HKEY_LOCAL_MACHINE\\" + key + u"\\Dir>";
  // The run reads the 32-bit view by default, because the constructor calls UseRegistryView32;
  // after UseRegistryView64 the same line reads the other value.
  EXPECT_EQ(run.Resolve(line), u"D:\\x86");
  UseRegistryView64(run.state);
  EXPECT_EQ(run.Resolve(line), u"D:\\x64");
  // 64-bit Windows itself names its Program Files in its own view.
  EXPECT_SAME_PATH(
      run.Resolve(u"<REGVAL:HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir>"),
      u"C:\\Program Files");
  // The keys are deleted from both views, because a different value was written to each.
  registry.DeleteKey(RootKey::LocalMachine, key, RegistryView::Bits32);
  registry.DeleteKey(RootKey::LocalMachine, key, RegistryView::Bits64);
}

TEST(ShellFolders, DesignatedTempFolderIsMadeOnDisk) {
  RealRun run;
  TempFolder temp;
  run.state.TempFolder = temp.path();
  // The designated temp folder is made on disk under state.TempFolder, with a name starting
  // "QELTF1-".
  ustring first = run.Resolve(u"<TEMPFOLDERDESIGNATED>");
  EXPECT_TRUE(first.starts_with(temp / u"QELTF1-")) << ToUtf8(first);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(W(first))));
  // A second use in the same run gives the same folder, not a new one.
  EXPECT_EQ(run.Resolve(u"<TEMPFOLDERDESIGNATED>\\x"), first + u"\\x");
}

}  // namespace
}  // namespace qel::win32::test
