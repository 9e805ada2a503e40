// What the uninstaller makes of out-of-range input: an edited QELun.dat or
// command line, a temp folder full of its own leftovers.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>

#include "fakes/fake_windows.h"
#include "uninstall/uninstaller.h"

namespace qel {
namespace {

// A number past INT_MAX reads as INT_MAX instead of wrapping: 4294967297 taken modulo 2^32 would
// be 1, and the test expects INT_MAX. Reading stops at the first non-digit, so "3 (old)" gives 3.
TEST(UninstallDefinitionNumbers, TooLargeReadsAsTheLargest) {
  struct Case {
    const char16_t* line;
    std::function<int(const UninstallDefinition&)> field;
    int expected;
  } cases[] = {
      {u"LANGUAGE:1033", [](const UninstallDefinition& d) { return d.language; }, 1033},
      {u"LANGUAGE:99999999999", [](const UninstallDefinition& d) { return d.language; }, INT_MAX},
      {u"OVFOLDERNUM:2147483647", [](const UninstallDefinition& d) { return d.overwriteBackupFolder; }, INT_MAX},
      {u"OVFOLDERNUM:2147483648", [](const UninstallDefinition& d) { return d.overwriteBackupFolder; }, INT_MAX},
      {u"SFBFOLDERNUM:4294967298", [](const UninstallDefinition& d) { return d.systemBackupFolder; }, INT_MAX},
      {u"64BITMODE:4294967297", [](const UninstallDefinition& d) { return d.sixtyFourBitMode; }, INT_MAX},
      {u"SFBFOLDERNUM:3 (old)", [](const UninstallDefinition& d) { return d.systemBackupFolder; }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    // Each line is parsed as the only entry of a MISCELLANEOUS section.
    EXPECT_EQ(c.field(ParseUninstallDefinition({u"<MISCELLANEOUS>", c.line, u"</MISCELLANEOUS>"})), c.expected);
  }
}

// The /Z: value is clamped in the same way. For "1-2" the test expects 12, so the dash does not
// end the number.
TEST(UninstallArguments, TooLargeFileNumberReadsAsTheLargest) {
  struct Case {
    const char16_t* fileSwitch;
    int expected;
  } cases[] = {
      {u"/Z:7", 7},
      {u"/Z:2147483647", INT_MAX},
      {u"/Z:2147483648", INT_MAX},
      {u"/Z:99999999999999999999", INT_MAX},
      {u"/z:1-2", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.fileSwitch));
    EXPECT_EQ(ParseUninstallArguments(u"\"C:\\App\\QELun.dat\" /AUTO " + ustring(c.fileSwitch)).fileNumber, c.expected);
  }
}

// A temp folder where every name the uninstaller could move itself to is
// taken (asking on and on stands for a loop without end).
class EveryParkingNameTaken : public fake::FakeWindows {
 public:
  // Every path containing \QELUn- reports as taken. After 100000 such checks it throws, so a
  // search that never gives up fails the test instead of hanging.
  bool FileExists(const ustring& path) override {
    if (!ContainsNoCase(path, u"\\QELUn-")) return FakeWindows::FileExists(path);
    if (++asked > 100000) throw std::runtime_error("the uninstaller looks for a free name without end");
    return true;
  }
  int asked = 0;
};

TEST(UninstallerParking, NoFreeNameLeavesItForTheRestart) {
  EveryParkingNameTaken w;
  const ustring folder = u"C:\\Program Files\\Tool Box";
  w.folders.insert({u"C:\\Program Files", folder, w.environment[u"TEMP"]});
  w.modulePath = folder + u"\\Uninstall-ToolBox.exe";
  w.AddFile(w.modulePath, "uninstaller");
  // The user is not an administrator, as for an installation made for that user alone.
  w.shellIsUserAnAdmin = 0;  // the user who installed it for himself
  w.AddFile(folder + u"\\QELun.dat", "NAME:Tool Box\r\nINSTALLEDPATH:" + ToUtf8(folder) +
                                          "\r\nREMPROGFOLDER:1\r\n*****END OF UNINSTALL DEFINITION FILE FOR Tool Box*****\r\n");
  Platform os = w.platform();
  SetupState state;
  SetupContext ctx{state, os};
  UninstallOptions options = ParseUninstallArguments(u"\"" + folder + u"\\QELun.dat\" /AUTO");

  // With no free name, the uninstall still ends as Done.
  EXPECT_EQ(RunUninstall(ctx, options, [](const ustring&, const ustring&) { return true; }), kUninstallDone);
  // This calls the base FileExists to get past the override, and checks that the uninstaller stays
  // in place and is scheduled for deletion at the restart.
  EXPECT_TRUE(w.FakeWindows::FileExists(w.modulePath));
  EXPECT_EQ(w.deleteAtRestart, std::vector<ustring>{w.modulePath});
}

}  // namespace
}  // namespace qel
