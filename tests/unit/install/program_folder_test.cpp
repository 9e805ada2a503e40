/*
 * Checks SecureProgramFolder, which reads from SetupState the install folder, whether Setup made
 * it, the parent folders Setup made and the install mode, and returns the folder that received
 * Program Files' permissions. The first test runs a table of cases, each on a fresh fake::Bench,
 * and compares three things: the returned folder, the failure flag and the count of permission
 * writes. The second test makes only the permission call fail.
 */
#include "install/program_folder.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

// Which program folders get the permissions of Program Files: only folders
// Setup made for a per-machine product outside Program Files, and then the
// outermost folder it made (the rest inherit from it).
TEST(ProgramFolder, AFolderMadeOutsideProgramFilesGetsItsPermissions) {
  // Each row is one situation. secured is both the folder expected back and the only folder
  // written; nullptr means neither.
  struct Case {
    const char* name;
    const char16_t* installFolder;
    bool madeBySetup;
    // These are the folders Setup made above the install folder. With C:\Apps listed, C:\Apps is
    // secured instead of C:\Apps\Tool.
    std::vector<ustring> parentsMade;
    int16_t mode;
    const char16_t* secured;  // nullptr: left alone
  } cases[] = {
      {"made on the drive", u"C:\\Apps\\Tool", true, {}, kModeAdmin, u"C:\\Apps\\Tool"},
      {"made with its parent", u"C:\\Apps\\Tool", true, {u"C:\\Apps"}, kModeAdmin, u"C:\\Apps"},
      {"for a standard user by an admin", u"D:\\Tool", true, {}, kModeAdminForUserUserProfile, u"D:\\Tool"},
      {"in Program Files", u"C:\\Program Files (x86)\\Tool", true, {}, kModeAdmin, nullptr},
      {"in the other Program Files", u"C:\\PROGRAM FILES\\Tool", true, {}, kModeAdmin, nullptr},
      {"there before", u"C:\\Apps\\Tool", false, {}, kModeAdmin, nullptr},
      {"a per-user install", u"C:\\Apps\\Tool", true, {}, kModeNonAdmin, nullptr},
      {"an admin treated as a standard user", u"C:\\Apps\\Tool", true, {}, kModeNonAdminTreated, nullptr},
  };
  for (const Case& c : cases) {
    fake::Bench bench;
    SetupState& s = bench.state;
    s.ProgramFilesFolder = u"C:\\Program Files (x86)";
    // The 64-bit Program Files comes from the ProgramW6432 variable. The upper-case C:\PROGRAM
    // FILES case still counts as inside it.
    bench.windows.environment[u"ProgramW6432"] = u"C:\\Program Files";
    s.InstallFolder = c.installFolder;
    s.InstallFolderCreatedBySetup = c.madeBySetup;
    s.ProgramParentFoldersCreated = c.parentsMade;
    s.UsedInstallMode = c.mode;
    bench.windows.folders.insert(u"C:\\Apps");
    bench.windows.folders.insert(c.installFolder);
    // failed starts true, so the check below proves that a success clears it. The failure test
    // starts it false for the opposite reason.
    bool failed = true;
    std::optional<ustring> secured = SecureProgramFolder(bench.ctx, failed);
    EXPECT_FALSE(failed) << c.name;
    EXPECT_EQ(secured.value_or(u"(none)"), c.secured ? ustring(c.secured) : u"(none)") << c.name;
    // Exactly one write happens even when a parent folder is secured.
    EXPECT_EQ(bench.windows.programFolderPermissions.size(), c.secured ? 1u : 0u) << c.name;
  }
}

TEST(ProgramFolder, AFailureToSecureIsReported) {
  fake::Bench bench;
  SetupState& s = bench.state;
  s.InstallFolder = u"C:\\Apps\\Tool";
  s.InstallFolderCreatedBySetup = true;
  s.UsedInstallMode = kModeAdmin;
  bench.windows.folders.insert(u"C:\\Apps\\Tool");
  // Only the permission call gets code 5; returning 0 lets every other file call through.
  bench.windows.fileFault = [](std::string_view call, const ustring&) -> uint32_t {
    return call == "SetProgramFolderPermissions" ? 5 : 0;
  };
  bool failed = false;
  EXPECT_EQ(SecureProgramFolder(bench.ctx, failed), std::nullopt);
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace qel
