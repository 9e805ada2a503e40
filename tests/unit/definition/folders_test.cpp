/*
 * Tests ResolveSystemFolders and ResolveProgramFilesFolders, which fill SetupState's folder fields
 * from the fake shell special folders, the Windows and system directory calls, the TEMP variable
 * and the registry. The fixture sets a 64-bit Windows 10 before each test; cases that need other
 * settings build their own Bench.
 */
#include "definition/folders.h"

#include <gtest/gtest.h>

#include "core/registry_view.h"
#include "fakes/fake_windows.h"

namespace qel {
namespace {

// Registry key whose ProgramFilesDir and CommonFilesDir values name the program folders.
constexpr char16_t kCurrentVersion[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.OsMajor = 10;
    s.Is64BitOs = true;
  }
  fake::Bench b;
  SetupState& s = b.state;
  fake::FakeWindows& w = b.windows;
};

TEST_F(FoldersTest, SystemFoldersComeFromTheShell) {
  // One trailing backslash is trimmed from the shell's answer; the folders not set here come from
  // the fake's defaults.
  w.specialFolders[kCsidlWindows] = u"D:\\WINNT\\";
  w.specialFolders[kCsidlFonts] = u"D:\\WINNT\\Fonts\\";
  // TEMP supplies both TempFolder and DesignatedTempFolder.
  w.environment[u"TEMP"] = u"D:\\Temp";
  ResolveSystemFolders(b.ctx);
  EXPECT_EQ(s.WindowsFolder, u"D:\\WINNT");  // one trailing backslash removed
  EXPECT_EQ(s.SystemFolder, u"C:\\Windows\\system32");
  EXPECT_EQ(s.FontsFolder, u"D:\\WINNT\\Fonts");
  EXPECT_EQ(s.CommonAppDataFolder, u"C:\\ProgramData");
  EXPECT_EQ(s.LocalAppDataFolder, u"C:\\Users\\admin\\AppData\\Local");
  EXPECT_EQ(s.SysWow64Folder, u"C:\\Windows\\SysWOW64");
  EXPECT_EQ(s.TempFolder, u"D:\\Temp");
  EXPECT_EQ(s.DesignatedTempFolder, u"D:\\Temp");
}

TEST_F(FoldersTest, WithoutTheShellWindowsAndSystemComeFromTheSystemCalls) {
  // With the shell's System entry gone, the Windows folder from the system call is used too,
  // although the shell still has a Windows entry.
  w.specialFolders.erase(kCsidlSystem);
  w.windowsFolder = u"E:\\Windows";
  w.systemFolder = u"E:\\Windows\\System32";
  ResolveSystemFolders(b.ctx);
  // Both are taken together, so they never name two different Windows.
  EXPECT_EQ(s.WindowsFolder, u"E:\\Windows");
  EXPECT_EQ(s.SystemFolder, u"E:\\Windows\\System32");
}

// With shell, system calls and TEMP all empty, fixed C:\WINDOWS paths are used; only CommonAppData
// depends on OsMajor, 5 giving the Documents and Settings path and 6 ProgramData.
TEST_F(FoldersTest, FallbacksWhenWindowsGivesNothing) {
  struct Case {
    int osMajor;
    const char16_t* commonAppData;
  } cases[] = {{5, u"C:\\Documents and Settings\\All Users\\Application Data"}, {6, u"C:\\ProgramData"}};
  for (const Case& c : cases) {
    // A fresh Bench per case, since the fixture's Bench is a 64-bit Windows 10.
    fake::Bench bench;
    bench.windows.specialFolders.clear();
    bench.windows.windowsFolder.clear();
    bench.windows.systemFolder.clear();
    bench.windows.environment.erase(u"TEMP");
    bench.state.OsMajor = c.osMajor;
    bench.state.Is64BitOs = false;
    ResolveSystemFolders(bench.ctx);
    const SetupState& r = bench.state;
    EXPECT_EQ(r.TempFolder, u"C:\\WINDOWS\\TEMP");
    EXPECT_EQ(r.DesignatedTempFolder, u"C:\\WINDOWS\\TEMP");
    EXPECT_EQ(r.WindowsFolder, u"C:\\WINDOWS");
    EXPECT_EQ(r.SystemFolder, u"C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(r.FontsFolder, u"C:\\WINDOWS\\Fonts");
    EXPECT_EQ(r.CommonAppDataFolder, c.commonAppData) << c.osMajor;
    EXPECT_EQ(r.LocalAppDataFolder, u"");
    // SysWow64Folder stays empty on a 32-bit system.
    EXPECT_EQ(r.SysWow64Folder, u"");
  }
}

TEST_F(FoldersTest, TempFolderOfOnlyABackslashLeavesTheSystemFolderAsDesignatedTemp) {
  // A TEMP of a lone backslash becomes empty once the trailing backslash is trimmed, so
  // DesignatedTempFolder falls back to SystemFolder.
  w.environment[u"TEMP"] = u"\\";
  ResolveSystemFolders(b.ctx);
  EXPECT_EQ(s.TempFolder, u"");
  EXPECT_EQ(s.DesignatedTempFolder, u"C:\\Windows\\system32");
}

// A 32-bit product takes the 32-bit folders; a 64-bit product takes the 64-bit registry view, else
// the (x86) name without " (x86)" if that folder exists, else the (x86) folder itself.
TEST_F(FoldersTest, ProgramFilesByBitnessOfTheProduct) {
  struct Case {
    const char* name;
    bool installAs64Bit, registryValues, nativeFolderExists;
    const char16_t *programFiles, *commonFiles;
  } cases[] = {
      {"32-bit product", false, true, true, u"C:\\Program Files (x86)", u"C:\\Program Files (x86)\\Common Files"},
      {"64-bit product, from the 64-bit registry view", true, true, true, u"D:\\Programs",
       u"D:\\Programs\\Shared"},
      {"64-bit product, name without (x86)", true, false, true, u"C:\\Program Files",
       u"C:\\Program Files\\Common Files"},
      {"64-bit product, no 64-bit folder at all", true, false, false, u"C:\\Program Files (x86)",
       u"C:\\Program Files (x86)\\Common Files"},
  };
  for (const Case& c : cases) {
    fake::Bench bench;
    fake::FakeWindows& win = bench.windows;
    bench.state.Is64BitOs = true;
    bench.state.InstallAs64Bit = c.installAs64Bit;
    // The folders must exist in the fake for their values to be accepted.
    for (const char16_t* folder : {u"C:\\Program Files\\Common Files", u"D:\\Programs", u"D:\\Programs\\Shared"})
      win.folders.insert(folder);
    // Removing C:\Program Files leaves no native 64-bit folder.
    if (!c.nativeFolderExists) win.folders.erase(u"C:\\Program Files");
    if (c.registryValues) {
      // Only the 64-bit view holds the 64-bit folders.
      win.SetValue(RootKey::LocalMachine, kCurrentVersion, u"ProgramFilesDir", RegistryValue::String(u"D:\\Programs"),
                   RegistryView::Bits64);
      win.SetValue(RootKey::LocalMachine, kCurrentVersion, u"CommonFilesDir",
                   RegistryValue::String(u"D:\\Programs\\Shared"), RegistryView::Bits64);
      // The 32-bit view holds the (x86) folder, which the 32-bit product case expects.
      win.SetValue(RootKey::LocalMachine, kCurrentVersion, u"ProgramFilesDir",
                   RegistryValue::String(u"C:\\Program Files (x86)"), RegistryView::Bits32);
    }
    ResolveProgramFilesFolders(bench.ctx);
    EXPECT_EQ(bench.state.ProgramFilesFolder, c.programFiles) << c.name;
    EXPECT_EQ(bench.state.CommonFilesFolder, c.commonFiles) << c.name;
  }
}

TEST_F(FoldersTest, ProgramFilesFromTheRegistryWhenTheShellHasNone) {
  // Without the shell entry the 32-bit registry value is used, its trailing backslash trimmed.
  w.specialFolders.erase(kCsidlProgramFiles);
  w.folders.insert(u"D:\\Apps");
  w.SetValue(RootKey::LocalMachine, kCurrentVersion, u"ProgramFilesDir", RegistryValue::String(u"D:\\Apps\\"),
             RegistryView::Bits32);
  ResolveProgramFilesFolders(b.ctx);
  EXPECT_EQ(s.ProgramFilesFolder, u"D:\\Apps");

  // A value naming a folder that is not there gives nothing.
  w.folders.erase(u"D:\\Apps");
  ResolveProgramFilesFolders(b.ctx);
  EXPECT_EQ(s.ProgramFilesFolder, u"");
}

}  // namespace
}  // namespace qel
