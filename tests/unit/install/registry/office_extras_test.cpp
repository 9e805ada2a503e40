// Access and Office: where Access is, the trusted locations and first-run
// values an install adds, and those an upgrade carries over.
#include "install/registry/office_extras.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/registry/registry_statements.h"

namespace qel {
namespace {

// This is the trusted-locations key for version 16.0. Each location is a Location<n> subkey below
// it, in the current-user hive or in either machine view.
constexpr char16_t kTrusted[] = u"SOFTWARE\\Microsoft\\Office\\16.0\\Access\\Security\\Trusted Locations";

class OfficeExtrasTest : public ::testing::Test {
 protected:
  // A 64-bit system with 32-bit registry bitness makes machine-wide statements go to both views.
  // The version's leading space joins the name into the Description "Box 2.0", and the install
  // folder's trailing backslash stays in Path.
  void SetUp() override {
    s.LogOpen = true;
    s.Is64BitOs = true;
    s.RegistryBitness = 32;
    s.ProgramName = u"Box";
    s.ProgramVersion = u" 2.0";
    s.InstallFolder = u"C:\\Program Files\\Box\\";
  }
  // Returns the queued registry lines that contain part, in queue order, so the index checks below
  // depend on the order of writing.
  std::vector<ustring> LinesWith(const ustring& part) const {
    std::vector<ustring> found;
    for (const ustring& line : s.RegistryLines)
      if (line.find(part) != ustring::npos) found.push_back(line);
    return found;
  }
  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// Location1 and Location2 exist for the user: the install folder takes 3, the
// second folder 4; each machine view counts on its own from 0. A network
// folder allows network locations once per root.
TEST_F(OfficeExtrasTest, TrustedLocationsTakeTheNextFreeNumbers) {
  // Scope 1 writes the user's locations and both machine views; scope 2, in the next test, writes
  // only the user's.
  s.InstallScope = 1;
  // A network folder becomes the second location and adds AllowNetworkLocations.
  s.AccessTl = u"\\\\server\\data\\";
  // Location0 to Location2 exist in the user's 32-bit view, so the user's new locations are
  // numbered 3 and 4. The machine views are empty and start at 0.
  for (int n : {0, 1, 2}) w.CreateKey(RootKey::CurrentUser, ustring(kTrusted) + u"\\Location" + ToText(int64_t(n)),
                                      RegistryView::Bits32);
  AddAccessTrustedLocations(bench.ctx, u"16.0");
  const ustring user = u"[32BIT]HKEY_CURRENT_USER\\" + ustring(kTrusted);
  // The order is user, then 32-bit machine, then 64-bit machine, with two locations each.
  EXPECT_EQ(LinesWith(u"CREATEKEY:"),
            (std::vector<ustring>{u"CREATEKEY:" + user + u"\\Location3", u"CREATEKEY:" + user + u"\\Location4",
                                  u"CREATEKEY:[32BIT]HKEY_LOCAL_MACHINE\\" + ustring(kTrusted) + u"\\Location0",
                                  u"CREATEKEY:[32BIT]HKEY_LOCAL_MACHINE\\" + ustring(kTrusted) + u"\\Location1",
                                  u"CREATEKEY:[64BIT]HKEY_LOCAL_MACHINE\\" + ustring(kTrusted) + u"\\Location0",
                                  u"CREATEKEY:[64BIT]HKEY_LOCAL_MACHINE\\" + ustring(kTrusted) + u"\\Location1"}));
  // There is one AllowNetworkLocations per root and view: user, 32-bit machine and 64-bit machine.
  EXPECT_EQ(LinesWith(u"AllowNetworkLocations").size(), 3u);
  EXPECT_EQ(LinesWith(u"<VALUE>Path<TO>").front(),
            u"SETKEYVALUE:" + user + u"\\Location3<VALUE>Path<TO>C:\\Program Files\\Box\\");
  EXPECT_EQ(LinesWith(u"<VALUE>Path<TO>")[1], u"SETKEYVALUE:" + user + u"\\Location4<VALUE>Path<TO>\\\\server\\data\\");
  // Each of the six locations gets the description, and subfolders allowed as DWORD 1.
  EXPECT_EQ(LinesWith(u"<VALUE>Description<TO>Box 2.0").size(), 6u);
  EXPECT_EQ(LinesWith(u"<VALUE>AllowSubfolders<TO>1<TYPE>DWORD").size(), 6u);
}

TEST_F(OfficeExtrasTest, APerUserInstallTrustsForTheUserOnly) {
  s.InstallScope = 2;
  AddAccessTrustedLocations(bench.ctx, u"16.0");
  // Without AccessTl only the install folder is trusted, so only one key is made.
  EXPECT_EQ(LinesWith(u"CREATEKEY:").size(), 1u);
  EXPECT_TRUE(LinesWith(u"HKEY_LOCAL_MACHINE").empty());
  EXPECT_TRUE(LinesWith(u"AllowNetworkLocations").empty());
}

// Keys that exist are not made again; the values are written only where
// absent, so the user's own choices stay; the uninstall data names the
// version.
TEST_F(OfficeExtrasTest, FirstRunValuesOnlyWhereAbsent) {
  const ustring office = u"SOFTWARE\\Microsoft\\Office\\16.0";
  // qmenable is already 1 under Common, and FirstRun exists with no values. Only missing keys get
  // CREATEKEY lines.
  w.SetValue(RootKey::CurrentUser, office + u"\\Common", u"qmenable", RegistryValue::Dword(1), RegistryView::Bits32);
  w.CreateKey(RootKey::CurrentUser, office + u"\\FirstRun", RegistryView::Bits32);
  AddOfficeFirstRunValues(bench.ctx, u"16.0");
  // The version, with a trailing comma, is appended to OfficeFirstRunAdded, the list kept for the
  // uninstall data.
  EXPECT_EQ(s.OfficeFirstRunAdded, u"16.0,");
  EXPECT_NE(s.LogBuffer.find(u" - Added Office First Run info for version 16.0 to be installed during Registry "
                             u"operations later."),
            ustring::npos);
  EXPECT_EQ(LinesWith(u"CREATEKEY:").size(), 2u);
  EXPECT_TRUE(LinesWith(u"CREATEKEY:[32BIT]HKEY_CURRENT_USER\\" + office + u"\\FirstRun").empty());
  // Four DWORD values are queued, each written only if it does not exist yet.
  EXPECT_EQ(LinesWith(u"<TYPE>DWORD<IF><NOTEXIST>").size(), 4u);

  // After processing, the values that were absent hold what the statements gave, among them
  // PTWOptIn as 0.
  ProcessRegistryStatements(bench.ctx);
  auto value = [&](const ustring& key, const ustring& name) {
    return w.QueryValue(RootKey::CurrentUser, office + key, name, RegistryView::Bits32)->number;
  };
  EXPECT_EQ(value(u"\\Common", u"qmenable"), 1u);
  EXPECT_EQ(value(u"\\Common\\General", u"ShownFirstRunOptin"), 1u);
  EXPECT_EQ(value(u"\\Common\\PTWatson", u"PTWOptIn"), 0u);
  EXPECT_EQ(value(u"\\FirstRun", u"disablemovie"), 1u);
}

TEST_F(OfficeExtrasTest, AnUpgradeAddsWhatTheEarlierVersionAdded) {
  // The earlier list has an empty item between two versions. The carried-over list keeps the two
  // versions and drops the empty item.
  s.FoundAccessOfficeFirstRunAdded = u"14.0,,16.0,";
  AddEarlierOfficeFirstRunValues(bench.ctx);
  EXPECT_EQ(s.OfficeFirstRunAdded, u"14.0,16.0,");
  s.OfficeFirstRunAdded.clear();
  // With carrying over switched off, nothing is added.
  s.AccessOfficeFirstRunOnUpg = false;
  AddEarlierOfficeFirstRunValues(bench.ctx);
  EXPECT_EQ(s.OfficeFirstRunAdded, u"");
}

// Builds a 1024-byte zero-filled image with 'MZ' at the start and 0x80 at offset 60. The 16-bit
// machine value goes at 0x84, four bytes past that offset, low byte first.
std::vector<uint8_t> Image(uint16_t machine) {
  std::vector<uint8_t> bytes(1024, 0);
  bytes[0] = 'M', bytes[1] = 'Z', bytes[60] = 0x80;
  bytes[0x84] = uint8_t(machine), bytes[0x85] = uint8_t(machine >> 8);
  return bytes;
}

// The cases show how FindAccessFolder works. It reads CurVer from the classes root without regard
// to case, then takes the InstallRoot Path of that version from whichever view has it. It accepts
// the path only with a trailing backslash and stores it without one. AccessBitness comes from the
// machine value in MSACCESS.EXE. Version 13 is not looked up, although its key is set.
TEST_F(OfficeExtrasTest, TheAccessFolderFromItsRegisteredVersion) {
  struct Case {
    const char* what;
    const char16_t* current;
    const char16_t* path;
    RegistryView view;
    uint16_t machine;
    const char16_t *folder, *bitness;
  } cases[] = {
      {"32-bit Access 16", u"Access.Application.16", u"C:\\Office\\", RegistryView::Bits32, 0x014C, u"C:\\Office",
       u"32"},
      {"found in the 64-bit view", u"access.application.14", u"C:\\Office\\", RegistryView::Bits64, 0x8664,
       u"C:\\Office", u"64"},
      {"no trailing backslash", u"Access.Application.16", u"C:\\Office", RegistryView::Bits32, 0x014C, u"", u""},
      {"a version not looked up", u"Access.Application.13", u"C:\\Office\\", RegistryView::Bits32, 0x014C, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Bench b;
    b.state.Is64BitOs = true;
    b.windows.SetValue(RootKey::ClassesRoot, u"Access.Application\\CurVer", u"", RegistryValue::String(c.current),
                       RegistryView::Bits32);
    // All three versions get the same path, so only CurVer decides which one counts.
    for (const char16_t* n : {u"13", u"14", u"16"})
      b.windows.SetValue(RootKey::LocalMachine, u"SOFTWARE\\Microsoft\\Office\\" + ustring(n) + u".0\\Access\\InstallRoot",
                         u"Path", RegistryValue::String(c.path), c.view);
    b.windows.folders.insert(u"C:\\Office");
    b.windows.files[u"C:\\Office\\MSACCESS.EXE"] = Image(c.machine);
    FindAccessFolder(b.ctx);
    EXPECT_EQ(b.state.AccessFolder, c.folder);
    EXPECT_EQ(b.state.AccessBitness, c.bitness);
  }
  // A registered path whose folder and MSACCESS.EXE are absent leaves AccessFolder empty.
  fake::Bench b;
  b.windows.SetValue(RootKey::ClassesRoot, u"Access.Application\\CurVer", u"", RegistryValue::String(u"Access.Application.16"),
                     RegistryView::Bits32);
  b.windows.SetValue(RootKey::LocalMachine, u"SOFTWARE\\Microsoft\\Office\\16.0\\Access\\InstallRoot", u"Path",
                     RegistryValue::String(u"C:\\Gone\\"), RegistryView::Bits32);
  FindAccessFolder(b.ctx);
  EXPECT_EQ(b.state.AccessFolder, u"") << "no MSACCESS.EXE in the folder";
}

}  // namespace
}  // namespace qel
