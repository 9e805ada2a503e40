/*
 * These tests follow the install log through its life. CreateLog picks a writable folder and opens
 * the file. WriteLogHeader writes the preliminary, hardware and optional diagnostic blocks.
 * Time-stamped lines wait in a buffer until FlushLog or CloseLog, and FinishLog either moves a
 * kept log into the install folder or deletes it. SetUp describes an elevated 64-bit install, and
 * most rows copy it into a fresh Bench so their files never mix.
 */
#include "control/install_log.h"

#include <gtest/gtest.h>

#include "definition/definition_file.h"
#include "fakes/fake_windows.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using test::RunToEnd;

class InstallLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.ProgramName = u"Tool Box";
    s.ProgramVersion = u" 2.1";
    s.CompactProgramName = u"ToolBox";
    s.UninstallerFileName = u"Uninstall-ToolBox.exe";
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
    s.TempFolder = u"C:\\Users\\admin\\AppData\\Local\\Temp";
    s.LocalAppDataFolder = u"C:\\Users\\admin\\AppData\\Local";
    s.InstallFolder = u"C:\\Program Files (x86)\\Tool Box";
    s.WindowsFolder = u"C:\\Windows";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.SysWow64Folder = u"C:\\Windows\\SysWOW64";
    s.ProgramFilesFolder = u"C:\\Program Files (x86)";
    s.OsMajor = 10;
    s.OsBuild = 19045;
    s.OsName = u"Windows 10";
    s.Is64BitOs = true;
    s.IsAdmin = true;
    s.ProcessUserAccount = u"PC\\admin";
    s.LoggedOnUser = u"PC\\admin";
    s.LoggedOnUserPrivilege = 1;
    s.UsedInstallMode = kModeAdmin;
    s.DepPolicy = 2;
    s.GuiType = u"WIZARD1";
  }
  // Calls run in the order create, header, close; closing writes out anything still buffered
  // before the text is read back.
  std::string HeaderFor(int mode) {
    EXPECT_TRUE(CreateLog(bench.ctx));
    WriteLogHeader(bench.ctx, mode);
    CloseLog(bench.ctx);
    return w.FileText(s.LogFilePath);
  }
  // Requiring the CRLF means the expected text must end where a log line ends, not midway through
  // a longer one.
  static bool Has(const std::string& text, const std::string& line) {
    return text.find(line + "\r\n") != std::string::npos;
  }

  Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// Mode 0 writes the full header through "BEGIN Program Installation". OsMajor 10 with OsBuild
// 19045 prints as "Windows 10 (10.0.19045)". The upgrade and silent lines appear only when their
// settings call for them.
TEST_F(InstallLogTest, HeaderOfAPlainInstall) {
  std::string log = HeaderFor(0);
  EXPECT_TRUE(log.starts_with("INSTALLATION LOG FILE FOR Tool Box 2.1\r\n\r\nDate and time log file started: 12/12/2026"));
  for (const char* line :
       {"**PRELIMINARY INFO**", "Uninstall Support: ENABLED", "Installation Type: Application", "GUI Type: WIZARD1",
        "UI Language: ENGLISH", "Installation Source: C:\\Dist",
        "Installation Destination: C:\\Program Files (x86)\\Tool Box", "OS Version: Windows 10 (10.0.19045)",
        "Running Under 64-Bit Windows: Yes", "DEP Policy: OS Components Only (opt-in)",
        "System folder detected (64-bit): C:\\Windows\\system32",
        "System folder detected (32-bit): C:\\Windows\\SysWOW64", "Running under account: PC\\admin (Admin)",
        "Install started by: PC\\admin (Admin)", "Impersonation Mode: Disabled",
        "Installation Mode: Admin/Normal install", "**HARDWARE INFO**", "CPU # of processors/cores: Unknown",
        "**PROGRAM INSTALLATION**", "12/12/2026 9:30:00 PM - BEGIN Program Installation"})
    EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
  EXPECT_FALSE(Has(log, "NO VERSIONS FOUND FOR UPGRADING"));
  EXPECT_FALSE(Has(log, "VERY SILENT INSTALL!"));
}

// Both the defined and the actual install type matter. An upgrade-capable definition installing as
// Patch reports "Upgrade Version", and a Patch definition reports "Patch Version". If the
// upgrade-capable definition stays an Application, the header says nothing was found.
TEST_F(InstallLogTest, HeaderVariesWithInstallKind) {
  struct Case {
    const char16_t *defined, *type;
    std::vector<std::string> lines;
  } cases[] = {
      {u"ApplicationWithUpgradeSupport", u"Patch",
       {"Upgrade Version FOUND: Tool Box 2.0", "Upgrade Version location: C:\\Old"}},
      {u"Patch", u"Patch", {"Patch Version FOUND: Tool Box 2.0", "Patch Version location: C:\\Old"}},
      {u"ApplicationWithUpgradeSupport", u"Application", {"NO VERSIONS FOUND FOR UPGRADING"}},
  };
  for (const auto& c : cases) {
    Bench b;
    b.state = s;
    b.state.DefinedInstallType = c.defined;
    b.state.InstallType = c.type;
    b.state.FoundVersionText = u"Tool Box 2.0";
    b.state.FoundVersionFolder = u"C:\\Old";
    ASSERT_TRUE(CreateLog(b.ctx));
    WriteLogHeader(b.ctx, 0);
    CloseLog(b.ctx);
    std::string log = b.windows.FileText(b.state.LogFilePath);
    for (const auto& line : c.lines) EXPECT_TRUE(Has(log, line)) << line;
  }
}

// Each row changes a few fields through a lambda. BypassAdminCheck hides the account, and a
// non-admin treatment is shown beside the admin account. An unknown logged-on user prints
// NetUserInfoResult, IsNtPlatform false assumes admin, and quiet modes or "/IU /IBS" each add a
// banner line.
TEST_F(InstallLogTest, HeaderAccountCases) {
  struct Case {
    std::function<void(SetupState&)> set;
    std::vector<std::string> lines;
  } cases[] = {
      {[](SetupState& st) { st.BypassAdminCheck = true; },
       {"Running under account: Unknown (Admin & User Checks Disabled)"}},
      {[](SetupState& st) {
         st.IsAdmin = false;
         st.AdminTreatedAsNonAdmin = true;
         st.UsedInstallMode = kModeNonAdminTreated;
       },
       {"Running under account: PC\\admin (Admin, but treating as Non-Admin)",
        "Installation Mode: NON-ADMIN INSTALL (admin treated as non-admin)"}},
      {[](SetupState& st) {
         st.LoggedOnUser = u"PC\\user";
         st.LoggedOnUserPrivilege = 0;
         st.ImpersonateUser = true;
         st.UsedInstallMode = kModeAdminForUserUserProfile;
       },
       {"Install started by: PC\\user (Non-Admin)", "Impersonation Mode: Enabled",
        "Installation Mode: Admin install by non-admin; non-admin profile used"}},
      {[](SetupState& st) {
         st.LoggedOnUser.clear();
         st.LoggedOnUserPrivilege = 2;
         st.NetUserInfoResult = 2140;
       },
       {"Install started by: Unknown (Admin status unknown, N-U-G-I ret: 2140 )"}},
      {[](SetupState& st) { st.IsNtPlatform = false; }, {"Running under account: N/A (Admin assumed)"}},
      {[](SetupState& st) { st.Quiet = QuietMode::Silent; }, {"VERY SILENT INSTALL!"}},
      {[](SetupState& st) { st.Quiet = QuietMode::Passive; }, {"PASSIVE/SEMI-SILENT INSTALL!"}},
      {[](SetupState& st) { st.CommandLine = u"/IU /IBS"; },
       {"Started by the QEL Setup Internet Update Module (with bootstrapper)"}},
  };
  for (const auto& c : cases) {
    Bench b;
    b.state = s;
    c.set(b.state);
    ASSERT_TRUE(CreateLog(b.ctx));
    WriteLogHeader(b.ctx, 0);
    CloseLog(b.ctx);
    std::string log = b.windows.FileText(b.state.LogFilePath);
    for (const auto& line : c.lines) EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
  }
}

// /DIAG replaces the installation block with a diagnostic block that ends the file. Disk figures
// come from BaseFolder's drive, so 2<<30 bytes prints as "2.00G". Each DLL line shows presence and
// size, so the five-byte psapi.dll gives "True/5".
TEST_F(InstallLogTest, DiagnosticHeaderEndsWithTheDllBlock) {
  s.CommandLine = u"/DIAG";
  s.BaseFolder = u"D:\\Apps";
  w.folders.insert(u"C:\\Windows\\system32");
  w.AddFile(u"C:\\Windows\\system32\\psapi.dll", "12345");
  w.disks[u"D:\\"] = DiskSpace{2ull << 30, 1ull << 30};
  std::string log = HeaderFor(0);
  EXPECT_TRUE(Has(log, "***DIAGNOSTIC MODE***"));
  EXPECT_TRUE(Has(log, "Disk space total (D): 2.00G"));
  EXPECT_TRUE(Has(log, "GIF89.DLL in System Folder: False/0"));
  EXPECT_TRUE(Has(log, "psapi.dll in System Folder: True/5"));
  EXPECT_TRUE(log.ends_with("\r\nEND DIAGNOSTIC MODE LOG FILE\r\n"));
  EXPECT_FALSE(Has(log, "**PROGRAM INSTALLATION**"));
}

// Mode -1 writes through the hardware block and then stops.
TEST_F(InstallLogTest, ShortHeaderStopsAfterTheHardware) {
  std::string log = HeaderFor(-1);
  EXPECT_TRUE(Has(log, "**HARDWARE INFO**"));
  EXPECT_FALSE(Has(log, "**PROGRAM INSTALLATION**"));
  EXPECT_FALSE(Has(log, "***DIAGNOSTIC MODE***"));
}

TEST_F(InstallLogTest, EncodingFollowsTheDefinition) {
  struct Case {
    int codePage;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {'B', 0xF8, '\r', '\n'}},
      {65001, {0xEF, 0xBB, 0xBF, 'B', 0xC3, 0xB8, '\r', '\n'}},
      {1200, {0xFF, 0xFE, 'B', 0, 0xF8, 0, '\r', 0, '\n', 0}},
  };
  // DefaultTextCodePage alone changes the bytes. WriteLogPlain adds no time stamp but still ends
  // the line with CRLF in the chosen encoding.
  for (const auto& c : cases) {
    Bench b;
    b.state = s;
    b.state.DefaultTextCodePage = c.codePage;
    ASSERT_TRUE(CreateLog(b.ctx));
    WriteLogPlain(b.ctx, u"B\u00F8");
    CloseLog(b.ctx);
    EXPECT_EQ(b.windows.files[b.state.LogFilePath], c.bytes) << c.codePage;
  }
}

// The time stamp comes from the bench's clock, and nothing reaches the file until FlushLog.
TEST_F(InstallLogTest, LinesAreBufferedUntilFlushed) {
  ASSERT_TRUE(CreateLog(bench.ctx));
  WriteLogLine(bench.ctx, u" - BEGIN Copying Files");
  EXPECT_EQ(w.FileText(s.LogFilePath), "");
  FlushLog(bench.ctx);
  EXPECT_EQ(w.FileText(s.LogFilePath), "12/12/2026 9:30:00 PM - BEGIN Copying Files\r\n");
}

// The order tried is the trimmed Setup folder, then temp, then local app data, with the file named
// "Install Log-" plus the compact name. When all three are read-only in a silent run, RunToEnd
// reports exit code 6 and qelreturnerror.dat is expected to be empty.
TEST_F(InstallLogTest, FolderOrderAndExitSix) {
  EXPECT_TRUE(CreateLog(bench.ctx));
  EXPECT_EQ(s.LogFilePath, u"C:\\Dist\\Install Log-ToolBox.txt");

  Bench readOnly;
  readOnly.state = s;
  readOnly.windows.readOnlyFolders.insert(u"C:\\Dist");
  EXPECT_TRUE(CreateLog(readOnly.ctx));
  EXPECT_EQ(readOnly.state.LogFilePath, u"C:\\Users\\admin\\AppData\\Local\\Temp\\Install Log-ToolBox.txt");

  readOnly.windows.readOnlyFolders.insert(u"C:\\Users\\admin\\AppData\\Local\\Temp");
  EXPECT_TRUE(CreateLog(readOnly.ctx));
  EXPECT_EQ(readOnly.state.LogFilePath, u"C:\\Users\\admin\\AppData\\Local\\Install Log-ToolBox.txt");

  readOnly.windows.readOnlyFolders.insert(u"C:\\Users\\admin\\AppData\\Local");
  readOnly.state.Quiet = QuietMode::Silent;
  EXPECT_EQ(readOnly.RunToEnd([&] { CreateLog(readOnly.ctx); }), 6);
  EXPECT_TRUE(readOnly.windows.FileText(u"C:\\Users\\admin\\AppData\\Local\\Temp\\qelreturnerror.dat").empty());
}

// When Setup runs from inside temp, the log skips that folder and goes to temp itself.
TEST_F(InstallLogTest, SetupInsideTempWritesTheLogToTemp) {
  s.SetupFolderTrimmed = u"C:\\Users\\admin\\AppData\\Local\\Temp\\sfx";
  w.folders.insert(s.SetupFolderTrimmed);
  EXPECT_TRUE(CreateLog(bench.ctx));
  EXPECT_EQ(s.LogFilePath, u"C:\\Users\\admin\\AppData\\Local\\Temp\\Install Log-ToolBox.txt");
}

TEST_F(InstallLogTest, KeptLogReplacesTheEarlierOneAndPatchKeepsItsOwn) {
  w.folders.insert(s.InstallFolder);
  w.AddFile(s.InstallFolder + u"\\QELLastInstallLog.txt", "old");
  w.AddFile(s.InstallFolder + u"\\QELLastInstallLog-Patch.txt", "old patch");
  // A read-only earlier log must still be replaced. The key is created and queried with different
  // case, so the lookup ignores case, and LastInstallLogPath is written in the 32-bit view.
  w.attributes[s.InstallFolder + u"\\QELLastInstallLog.txt"] = 1;  // read-only, as CloseLog leaves it
  w.SetValue(RootKey::LocalMachine, u"SOFTWARE\\QEL Setup", u"x", RegistryValue::String(u""), RegistryView::Bits32);
  s.AuthoringToolKeyPresent = true;
  ASSERT_TRUE(CreateLog(bench.ctx));
  WriteLogLine(bench.ctx, u" - END Program Installation");
  CloseLog(bench.ctx);
  FinishLog(bench.ctx);
  EXPECT_EQ(s.LogFilePath, s.InstallFolder + u"\\QELLastInstallLog.txt");
  EXPECT_NE(w.FileText(s.LogFilePath).find("END Program Installation"), std::string::npos);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\QELLastInstallLog-Patch.txt"), "old patch");
  EXPECT_FALSE(w.FileExists(u"C:\\Dist\\Install Log-ToolBox.txt"));
  EXPECT_EQ(w.QueryValue(RootKey::LocalMachine, u"SOFTWARE\\QEL SETUP", u"LastInstallLogPath", RegistryView::Bits32)
                ->text,
            s.LogFilePath);

  s.InstallType = s.DefinedInstallType = u"Patch";
  // Only a Patch install uses the "-Patch" name, so an application install leaves the patch log
  // alone.
  EXPECT_EQ(KeptLogName(s), u"QELLastInstallLog-Patch.txt");
}

// With KeepLogFile false, FinishLog deletes the log unless /SHOWLOG is about to show it.
TEST_F(InstallLogTest, NotKeptLogIsDeletedUnlessShown) {
  s.KeepLogFile = false;
  for (bool show : {false, true}) {
    Bench b;
    b.state = s;
    if (show) b.state.CommandLine = u"/SHOWLOG";
    ASSERT_TRUE(CreateLog(b.ctx));
    ustring path = b.state.LogFilePath;
    CloseLog(b.ctx);
    FinishLog(b.ctx);
    EXPECT_EQ(b.windows.FileExists(path), show);
  }
}

// The description is trimmed before being written.
TEST_F(InstallLogTest, DiscardAndCriticalErrorAndStopLog) {
  ASSERT_TRUE(CreateLog(bench.ctx));
  WriteCriticalErrorBlock(bench.ctx, 53, u"  File not found ");
  std::string log = w.FileText(s.LogFilePath);
  EXPECT_NE(log.find("**CRITICAL ERROR ENCOUNTERED!**\r\nERROR NUMBER: 53\r\nERROR DESCRIPTION: File not found\r\n\r\n"
                     "**INSTALL FAILED!**\r\n"),
            std::string::npos);
  ustring path = s.LogFilePath;
  DiscardLog(bench.ctx);
  EXPECT_FALSE(w.FileExists(path));

  // After DiscardLog, WriteStopLog still writes its stamped line to LogFilePath and leaves the log
  // closed.
  WriteStopLog(bench.ctx, u" - Missing requirement");
  log = w.FileText(s.LogFilePath);
  EXPECT_TRUE(log.ends_with("12/12/2026 9:30:00 PM - Missing requirement\r\n"));
  EXPECT_FALSE(s.LogOpen);
}

// CloseLog deletes the staged uninstaller, the update module, QELTEMP.GIF and QEL-SetACL.exe,
// wherever their paths point.
TEST_F(InstallLogTest, CloseRemovesTemporaryWorkingFiles) {
  w.folders.insert(s.TempFolder + u"\\QELTF1-x");
  s.UninstallerTempPath = s.TempFolder + u"\\QELTF1-x\\S-Uninstall-ToolBox.exe";
  s.UpdateModulePath = s.TempFolder + u"\\QELTF1-x\\QELIU.exe";
  std::vector<ustring> made{s.UninstallerTempPath, s.UpdateModulePath, s.TempFolder + u"\\QELTEMP.GIF",
                            s.TempFolder + u"\\QEL-SetACL.exe"};
  for (const ustring& path : made) w.AddFile(path, "x");
  ASSERT_TRUE(CreateLog(bench.ctx));
  CloseLog(bench.ctx);
  for (const ustring& path : made) EXPECT_FALSE(w.FileExists(path)) << ToUtf8(path);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A log another program holds open refuses the append: the lines wait for
// the next flush instead of being lost.
TEST(InstallLogFlush, LinesWaitForALogHeldByAnotherProgram) {
  fake::Bench b;
  SetupState& s = b.state;
  s.CompactProgramName = u"ToolBox";
  s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
  ASSERT_TRUE(CreateLog(b.ctx));
  WriteLogPlain(b.ctx, u" - BEGIN Copying Files");
  b.windows.heldElsewhere.insert(s.LogFilePath);
  // FlushLog reports false and keeps the pending text, so the next successful flush writes both
  // lines in order.
  EXPECT_FALSE(FlushLog(b.ctx));
  b.windows.heldElsewhere.clear();
  WriteLogPlain(b.ctx, u" - END Copying Files");
  EXPECT_TRUE(FlushLog(b.ctx));
  EXPECT_EQ(b.windows.FileText(s.LogFilePath), " - BEGIN Copying Files\r\n - END Copying Files\r\n");
}

// UTF-32 is read only: what Setup writes "in the definition's encoding" is
// then UTF-16 LE with its mark, never a file with a mark and nothing else.
TEST(InstallLogEncoding, AUtf32DefinitionGivesUtf16Files) {
  fake::Bench b;
  SetupState& s = b.state;
  s.CompactProgramName = u"ToolBox";
  s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
  s.CommandLine = u"/DATDIAG";
  std::u32string text = U"<PROGRAMINFO>\r\nNAME:Gr\u00fc\u00dfe\r\n</PROGRAMINFO>\r\n";
  // The definition is built by hand: the four-byte mark, then each code point as four
  // little-endian bytes. With /DATDIAG, ReadDefinitionBytes also writes the decoded text as
  // QELset-noenc.dat in the Setup folder.
  std::vector<uint8_t> bytes{0xFF, 0xFE, 0x00, 0x00};
  for (char32_t c : text)
    for (int shift : {0, 8, 16, 24}) bytes.push_back(uint8_t(c >> shift));
  ReadDefinitionBytes(b.ctx, bytes);
  EXPECT_EQ(s.DefinitionEncoding, 12000);
  EXPECT_EQ(s.DefaultTextCodePage, 1200);
  EXPECT_EQ(b.windows.FileText(u"C:\\Dist\\QELset-noenc.dat"),
            "<PROGRAMINFO>\r\nNAME:Gr\u00fc\u00dfe\r\n</PROGRAMINFO>\r\n");

  ASSERT_TRUE(CreateLog(b.ctx));
  WriteLogPlain(b.ctx, u"Gr\u00fc\u00dfe");
  CloseLog(b.ctx);
  const std::vector<uint8_t>& log = b.windows.files.at(s.LogFilePath);
  // The log starts with the UTF-16 LE mark, and its content then reads back as the same words.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], 0xFF);
  EXPECT_EQ(log[1], 0xFE);
  EXPECT_EQ(b.windows.FileText(s.LogFilePath), "Gr\u00fc\u00dfe\r\n");
}

}  // namespace
}  // namespace qel
