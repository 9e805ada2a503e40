/*
 * Tests ParseSettings, which reads the definition's settings into SetupState, and LocateSections,
 * which finds where each section starts and ends. Each test builds a definition text, loads it
 * with ReadDefinitionBytes, finds the sections, and runs one or two parse passes inside RunToEnd.
 * RunToEnd gives -1 when setup goes on and otherwise the exit code. The bench uses the real
 * language file and the fake Windows identity, so message texts and the automatic GUI style follow
 * them. Later passes run on the state the earlier ones left, which is how the per-pass defaults
 * are checked. The last group checks that definition errors end with code 2 and their message in
 * each run mode.
 */
#include "definition/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "checks/windows_identity.h"
#include "definition/definition_file.h"
#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using test::RunToEnd;

// These helpers turn fields of different types into strings, so that one table of cases can
// compare them all.
std::string U8(const ustring& s) { return ToUtf8(s); }
std::string B(bool b) { return b ? "true" : "false"; }
std::string N(long long n) { return std::to_string(n); }

// A definition with the given lines in its sections (INSTALL always there).
struct Sections {
  // NAME is present by default because a definition without it is an error, as the error cases
  // show.
  std::string programInfo = "NAME:Tool Box\r\nVERSION:2.1\r\n";
  std::string prerequisites, gui, miscellaneous, extra;
};

// The INSTALL section always has one line, because a definition without it ends setup. The extra
// text goes after INSTALL, for sections the struct has no field for.
std::string Text(const Sections& d) {
  return "<PROGRAMINFO>\r\n" + d.programInfo + "</PROGRAMINFO>\r\n<PREREQUISITES>\r\n" + d.prerequisites +
         "</PREREQUISITES>\r\n<GUI>\r\n" + d.gui + "</GUI>\r\n<MISCELLANEOUS>\r\n" + d.miscellaneous +
         "</MISCELLANEOUS>\r\n<INSTALL>\r\nbox.exe <TO> <PROGRAMFOLDER>\\box.exe\r\n</INSTALL>\r\n" + d.extra;
}

class SettingsTest : public ::testing::Test {
 protected:
  // The real language file makes message texts match the ones expected. IdentifyWindows sets the
  // OS version that the automatic GUI style depends on.
  void SetUp() override {
    bench.UseRealLanguageFile();
    IdentifyWindows(bench.ctx);
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
  }
  void Define(const std::string& text) {
    ReadDefinitionBytes(bench.ctx, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Loads `text` and runs the passes up to `pass`; the exit code, or -1.
  int Parse(const std::string& text, int pass = 1) {
    // The state is kept between calls, so a test that calls Parse twice sees the first call's
    // settings carry into the second where a pass does not reset them.
    Define(text);
    return bench.RunToEnd([&] {
      LocateSections(bench.ctx);
      // Passes run from 1 up to pass, in order, because the second pass depends on what the first
      // one set.
      for (int p = 1; p <= pass; ++p) ParseSettings(bench.ctx, p);
    });
  }
  // A PROGRAMINFO line is added after the default NAME and VERSION so the required NAME is kept;
  // other sections are replaced. A line may contain "\r\n" to give several lines.
  int ParseLine(const std::string& section, const std::string& line, int pass = 1) {
    Sections d;
    if (section == "PROGRAMINFO") d.programInfo += line + "\r\n";
    if (section == "PREREQUISITES") d.prerequisites = line + "\r\n";
    if (section == "GUI") d.gui = line + "\r\n";
    if (section == "MISCELLANEOUS") d.miscellaneous = line + "\r\n";
    return Parse(Text(d), pass);
  }

  Bench bench;
  SetupState& s = bench.state;
  fake::FakeUi& ui = bench.fakeUi;
};

struct KeyCase {
  const char* section;
  const char* line;
  // Reads the field under test from the state after parsing and returns it as text.
  std::function<std::string(const SetupState&)> field;
  std::string expected;
};

TEST_F(SettingsTest, KeysGiveTheirFieldsInTheirValueForm) {
  // Text values keep the blank after the colon, so "NAME: Tool" gives " Tool", while the
  // uninstaller name is trimmed and the compact name keeps only letters and digits. Leading and
  // trailing backslashes are dropped from folders. An unknown TYPE becomes Application, and
  // UPGRADEFOLDERMODE 7 becomes 1. Sizes and speeds are uppercased, as in "500m" to "500M". Image
  // paths are uppercased and joined to SetupFolderTrimmed. <UNCHECKED> clears the checked flag,
  // and <RANDOM>1 always keeps the address. A FILETYPEASSOCIATE line without <WITH> adds nothing.
  const KeyCase cases[] = {
      // Text values keep a blank after the colon; keys are found anywhere.
      {"PROGRAMINFO", "NAME: Tool", [](auto& s) { return U8(s.ProgramName); }, " Tool"},
      {"PROGRAMINFO", "NAME: Tool", [](auto& s) { return U8(s.UninstallerFileName); }, "Uninstall-Tool.exe"},
      {"PROGRAMINFO", "NAME:My (Big) Tool v1.0!", [](auto& s) { return U8(s.CompactProgramName); }, "MyBigToolv10"},
      {"PROGRAMINFO", "VERSION:3.0", [](auto& s) { return U8(s.ProgramVersion); }, " 3.0"},
      {"PROGRAMINFO", "VERSION:", [](auto& s) { return U8(s.ProgramVersion); }, ""},
      {"PROGRAMINFO", "INITIALFOLDER:\\Tools\\Box", [](auto& s) { return U8(s.InitialFolder); }, "Tools\\Box"},
      {"PROGRAMINFO", "INITIALBASEPATH:D:\\Apps\\", [](auto& s) { return U8(s.InitialBasePath); }, "D:\\Apps"},
      {"PROGRAMINFO", "type:patch", [](auto& s) { return U8(s.InstallType + u"/" + s.DefinedInstallType); },
       "Patch/Patch"},
      {"PROGRAMINFO", "TYPE: AppWithUpgrade ", [](auto& s) { return U8(s.InstallType); },
       "ApplicationWithUpgradeSupport"},
      {"PROGRAMINFO", "TYPE:UPGRADEONLY", [](auto& s) { return U8(s.InstallType); }, "UpgradeOnly"},
      {"PROGRAMINFO", "TYPE:SOMETHING", [](auto& s) { return U8(s.InstallType); }, "Application"},
      {"PROGRAMINFO", "PATCHINFO: see readme", [](auto& s) { return U8(s.PatchInfo); }, " see readme"},
      {"PROGRAMINFO", "UPGRADETHIS: Old Box <run> \\bin\\old.exe",
       [](auto& s) { return U8(s.UpgradeThisNames.at(0) + u"|" + s.UpgradeThisRunPaths.at(0)); },
       "Old Box|bin\\old.exe"},
      {"PROGRAMINFO", "UPGRADETHIS:Old<RUN>\\\\server\\old.exe",
       [](auto& s) { return U8(s.UpgradeThisRunPaths.at(0)); }, "\\\\server\\old.exe"},
      {"PROGRAMINFO", "PATCHTHIS: Box 1.0 ", [](auto& s) { return U8(s.UpgradeThisNames.at(0)); }, "Box 1.0"},
      {"PROGRAMINFO", "UPGRADEFOLDERMODE:7", [](auto& s) { return N(s.UpgradeFolderMode); }, "1"},
      {"PROGRAMINFO", "UPGRADEFOLDERMODE:3", [](auto& s) { return N(s.UpgradeFolderMode); }, "3"},
      {"PROGRAMINFO", "INSTALLAS64BIT:1", [](auto& s) { return B(s.ProcessRegistryAs64Bit); }, "true"},
      {"PROGRAMINFO", "PROCESSREGISTRYAS64BIT:1", [](auto& s) { return B(s.InstallAs64Bit); }, "false"},
      {"PROGRAMINFO", "UPGRADEREMOVEOFB:0", [](auto& s) { return B(s.UpgradeRemoveOfb); }, "false"},
      {"PROGRAMINFO", "UPGRADELEAVEOLDREGISTRY:1",
       [](auto& s) { return B(s.UpgradeLeaveOldRegistry) + B(s.UpgradeLeaveOld); }, "truefalse"},
      {"PROGRAMINFO", "LONGPATHINSTALL:1", [](auto& s) { return B(s.LongPathInstall); }, "true"},
      {"PROGRAMINFO", "PROGRAMFOLDEROVERWRITE:0", [](auto& s) { return B(s.ProgramFolderOverwrite); }, "false"},
      // Flags and numbers: the leading number; halves round to even.
      {"GUI", "SHOWWELCOME:0.4", [](auto& s) { return B(s.ShowWelcome); }, "true"},
      {"GUI", "SHOWWELCOME:yes", [](auto& s) { return B(s.ShowWelcome); }, "false"},
      {"GUI", "  xx ShowWelcome: 1", [](auto& s) { return B(s.ShowWelcome); }, "true"},
      {"GUI", "HIRESOLUTIONSCALE:2.5", [](auto& s) { return N(s.HiResolutionScale); }, "2"},
      {"GUI", "HIRESOLUTIONSCALE:3.5", [](auto& s) { return N(s.HiResolutionScale); }, "4"},
      {"GUI", "DISPLAYVERSION: 7 big", [](auto& s) { return N(s.DisplayVersion); }, "7"},
      {"GUI", "DISPLAYVERSION:-32768", [](auto& s) { return N(s.DisplayVersion); }, "-32768"},
      {"GUI", "USELANGUAGE: German", [](auto& s) { return U8(s.UseLanguage); }, " German"},
      {"GUI", "GUITYPE:wizard", [](auto& s) { return U8(s.GuiType); }, "WIZARD1"},
      {"GUI", "GUITYPE:WIZARD5", [](auto& s) { return U8(s.GuiType) + B(s.Wizard5Style); }, "WIZARD3true"},
      // "AUTO" on Windows 10.0: the newest style.
      {"GUI", "GUITYPE:CLASSIC", [](auto& s) { return U8(s.GuiType) + B(s.Wizard6Style); }, "WIZARD3true"},
      {"GUI", "WIZARDLEFTIMAGE:pics\\left.png", [](auto& s) { return U8(s.WizardLeftImage); },
       "C:\\Dist\\PICS\\LEFT.PNG"},
      {"GUI", "WIZARDSMALLIMAGE:\\small.png", [](auto& s) { return U8(s.WizardSmallImage); }, "C:\\Dist\\SMALL.PNG"},
      {"GUI", "SHOWANIMATION:1", [](auto& s) { return B(s.AnimationOff); }, "false"},
      {"GUI", "SHOWANIMATION:2", [](auto& s) { return B(s.AnimationOff); }, "true"},
      {"GUI", "SHOWABOUTBUTTON:1", [](auto& s) { return B(s.ShowAboutButton); }, "false"},  // second pass only
      {"GUI", "PROGRAMSCHECKVISIBLE:1", [](auto& s) { return B(s.ProgramsCheckVisible); }, "true"},
      {"GUI", "DESKTOPCHECKVISIBLE:0", [](auto& s) { return B(s.DesktopCheckVisible); }, "false"},
      {"GUI", "SHOWTASKPROGRESSBAR:0", [](auto& s) { return B(s.ShowTaskProgressBar) + B(s.ShowProgressBar); },
       "falsetrue"},
      {"GUI", "MSGONSUCCESSEND:Thanks!", [](auto& s) { return U8(s.SuccessEndMessage); }, "Thanks!"},
      {"PREREQUISITES", "HD:500m", [](auto& s) { return U8(s.RequiredDiskSpace); }, "500M"},
      {"PREREQUISITES", "RAM: 2 GB", [](auto& s) { return U8(s.RequiredRam); }, " 2 GB"},
      {"PREREQUISITES", "CPU:2g", [](auto& s) { return U8(s.RequiredCpuSpeed) + B(s.CpuSpeedAllCores); }, "2Gfalse"},
      {"PREREQUISITES", "CPUALL:3G", [](auto& s) { return U8(s.RequiredCpuSpeed) + B(s.CpuSpeedAllCores); },
       "3Gtrue"},
      {"PREREQUISITES", "CPUCOUNT:4", [](auto& s) { return N(s.RequiredCpuCount); }, "4"},
      {"PREREQUISITES", "VIDEORES:1024 x 768",
       [](auto& s) { return N(s.RequiredScreenWidth) + "x" + N(s.RequiredScreenHeight); }, "1024x768"},
      {"PREREQUISITES", "VIDEOBIT:32", [](auto& s) { return N(s.RequiredColorBits); }, "32"},
      {"PREREQUISITES", "ADMINBYNONADMINBACKUP:2", [](auto& s) { return N(s.AdminByNonAdminBackup); }, "2"},
      {"PREREQUISITES", "ADMINBYNONADMIN:3", [](auto& s) { return N(s.AdminByNonAdmin); }, "3"},
      {"PREREQUISITES", "ALLOWNONADMIN:1", [](auto& s) { return N(s.AllowNonAdmin); }, "1"},
      {"PREREQUISITES", "NOINSTALLOS:XP,VISTA", [](auto& s) { return U8(s.NoInstallOs); }, "XP,VISTA"},
      {"PREREQUISITES", "REQUIRESELEVATEDADMIN:1", [](auto& s) { return B(s.RequiresElevatedAdmin); }, "true"},
      {"PREREQUISITES", "PROVIDEDURLMAIN:https://x.test/list", [](auto& s) { return U8(s.ProvidedUrlMain); },
       "https://x.test/list"},
      {"MISCELLANEOUS", "OPENPROGRAM: C:\\P\\box.exe <UNCHECKED>",
       [](auto& s) { return U8(s.OpenProgram) + B(s.OpenProgramChecked); }, "C:\\P\\box.exe" "false"},
      {"MISCELLANEOUS", "OPENREADME: readme.txt ", [](auto& s) { return U8(s.OpenReadme) + B(s.OpenReadmeChecked); },
       "readme.txt" "true"},
      {"MISCELLANEOUS", "OPENURLINSTALL:https://x.test/thanks", [](auto& s) { return U8(s.OpenUrlInstall); },
       "https://x.test/thanks"},
      {"MISCELLANEOUS", "OPENURLINSTALL:https://x.test/a<RANDOM>1",
       [](auto& s) { return U8(s.OpenUrlInstall) + N(s.OpenUrlInstallOneIn); }, "https://x.test/a1"},
      {"MISCELLANEOUS", "ALWAYSREGISTER:0", [](auto& s) { return B(s.AlwaysRegisterOff); }, "true"},
      {"MISCELLANEOUS", "AUTOKEEPEXTRAFILES: 12", [](auto& s) { return N(s.AutoKeepExtraFiles); }, "12"},
      {"MISCELLANEOUS", "INSTDIAG:sysfile", [](auto& s) { return B(s.InstDiagSysFile); }, "true"},
      {"MISCELLANEOUS", "REBOOT:1", [](auto& s) { return B(s.RestartRequired); }, "true"},
      {"MISCELLANEOUS", "KEEPLOGFILE:0", [](auto& s) { return B(s.KeepLogFile); }, "false"},
      {"MISCELLANEOUS", "ALLOWINSTALLFILEMOVES:5", [](auto& s) { return N(s.AllowInstallFileMoves); }, "5"},
      {"MISCELLANEOUS", "PROCESSCLOSEMODE:2", [](auto& s) { return N(s.ProcessCloseMode); }, "2"},
      {"MISCELLANEOUS", "ACLFORCE64USE:1", [](auto& s) { return B(s.AclForce64Use) + B(s.AclForce32Use); },
       "truefalse"},
      {"MISCELLANEOUS", "AUDIOLOOP:1", [](auto& s) { return B(s.AudioLoop); }, "true"},
      {"MISCELLANEOUS", "OSDIAG:6.1.7601.1.1", [](auto& s) { return U8(s.OsDiag); }, "6.1.7601.1.1"},
      {"MISCELLANEOUS", "UPDATECLOSEPROCESS:box.exe", [](auto& s) { return U8(s.UpdateCloseProcess); }, "box.exe"},
      {"MISCELLANEOUS", "INSTALLINTERMEDIARY:1", [](auto& s) { return B(s.InstallIntermediary); }, "true"},
      {"MISCELLANEOUS", "FILETYPEASSOCIATE:box<WITH>C:\\Box\\box.exe<USERCHOICE>",
       [](auto& s) { return U8(s.FileTypeAssociations.at(0).extension) + B(s.FileTypeChoicePresent); }, ".boxtrue"},
      {"MISCELLANEOUS", "FILETYPEASSOCIATE:box C:\\Box\\box.exe",
       [](auto& s) { return N(s.FileTypeAssociations.size()) + B(s.FileTypeChoicePresent); }, "0false"},
  };
  // Each case gets a fresh bench, so a setting from one case cannot leak into the next; the
  // fixture's own bench is not used here.
  for (const KeyCase& c : cases) {
    Bench b;
    b.UseRealLanguageFile();
    IdentifyWindows(b.ctx);
    // Image paths are joined to this folder, which gives C:\Dist\PICS\LEFT.PNG in the image cases.
    b.state.SetupFolderTrimmed = u"C:\\Dist";
    Sections d;
    std::string section = c.section, line = std::string(c.line) + "\r\n";
    if (section == "PROGRAMINFO") d.programInfo += line;
    if (section == "PREREQUISITES") d.prerequisites = line;
    if (section == "GUI") d.gui = line;
    if (section == "MISCELLANEOUS") d.miscellaneous = line;
    std::string text = Text(d);
    ReadDefinitionBytes(b.ctx, std::vector<uint8_t>(text.begin(), text.end()));
    int end = b.RunToEnd([&] {
      LocateSections(b.ctx);
      ParseSettings(b.ctx, 1);
    });
    // -1 means parsing did not end setup; a case that ended it would make its field check
    // meaningless.
    ASSERT_EQ(end, -1) << c.line;
    EXPECT_EQ(c.field(b.state), c.expected) << c.line;
  }
}

// The zero case is in the table above. Here 1 clears the flag, while any other number, such as 5,
// leaves it as it was.
TEST_F(SettingsTest, AlwaysRegisterZeroSetsOneClearsOthersLeave) {
  for (auto [line, before, after] : {std::tuple{"ALWAYSREGISTER:1", true, false},
                                     std::tuple{"ALWAYSREGISTER:5", true, true},
                                     std::tuple{"ALWAYSREGISTER:5", false, false}}) {
    s.AlwaysRegisterOff = before;
    ASSERT_EQ(ParseLine("MISCELLANEOUS", line), -1);
    EXPECT_EQ(s.AlwaysRegisterOff, after) << line << before;
  }
}

TEST_F(SettingsTest, UpgradeAppWithUpgradeIsUpgradeOnlyWithTheUoSwitch) {
  // With the /uo switch, APPWITHUPGRADE becomes UpgradeOnly, both as the installed type and as the
  // defined one.
  s.CommandLine = u"/uo";
  ASSERT_EQ(ParseLine("PROGRAMINFO", "TYPE:APPWITHUPGRADE"), -1);
  EXPECT_EQ(s.InstallType, u"UpgradeOnly");
  EXPECT_EQ(s.DefinedInstallType, u"UpgradeOnly");
}

// For a patch with the format flag on, which is the default, the name is taken from VERSION and
// the version is emptied. With PATCH5XFORMATFLAG:0 the NAME is kept and VERSION keeps its leading
// blank.
TEST_F(SettingsTest, PatchTakesItsNameFromTheVersionUnlessTheFlagIsOff) {
  Sections d;
  d.programInfo = "NAME:Tool Box\r\nVERSION:Tool Box 2.1 Fix\r\nTYPE:PATCH\r\n";
  ASSERT_EQ(Parse(Text(d)), -1);
  EXPECT_EQ(s.ProgramName, u"Tool Box 2.1 Fix");
  EXPECT_EQ(s.ProgramVersion, u"");
  d.programInfo += "PATCH5XFORMATFLAG:0\r\n";
  ASSERT_EQ(Parse(Text(d)), -1);
  EXPECT_EQ(s.ProgramName, u"Tool Box");
  EXPECT_EQ(s.ProgramVersion, u" Tool Box 2.1 Fix");
}

TEST_F(SettingsTest, UpgradeThisKeepsAtMost149EntriesInLineOrderEachPass) {
  Sections d;
  // 160 lines alternate PATCHTHIS on odd numbers with UPGRADETHIS on even ones: p1, u2, p3 and so
  // on up to u160.
  for (int i = 1; i <= 160; ++i) d.programInfo += (i % 2 ? "PATCHTHIS:p" : "UPGRADETHIS:u") + N(i) + "\r\n";
  // After two passes there are still 149 entries: p1 to p149 in line order. The list is not
  // doubled by the second pass, and lines from 150 on are dropped.
  ASSERT_EQ(Parse(Text(d), 2), -1);
  ASSERT_EQ(s.UpgradeThisNames.size(), 149u);
  EXPECT_EQ(s.UpgradeThisNames[0], u"p1");
  EXPECT_EQ(s.UpgradeThisNames[1], u"u2");
  EXPECT_EQ(s.UpgradeThisNames[148], u"p149");
  EXPECT_EQ(s.UpgradeThisRunPaths.size(), 149u);
}

// The switches are found anywhere in the command line and in any case, and SILENT wins over
// PASSIVE when both are given.
TEST_F(SettingsTest, SilentAndPassiveSwitchesSetTheRunMode) {
  struct {
    const char16_t* args;
    QuietMode mode;
  } cases[] = {{u"", QuietMode::Interactive},
               {u"/passive", QuietMode::Passive},
               {u"/PASSIVE /SILENT", QuietMode::Silent},
               {u"/VERYSILENT", QuietMode::Silent},
               {u"x/QUIETx", QuietMode::Silent}};
  for (const auto& c : cases) {
    // Reset before each case, because a switch only ever raises the mode here.
    s.Quiet = QuietMode::Interactive;
    s.CommandLine = c.args;
    ASSERT_EQ(Parse(Text({})), -1);
    EXPECT_EQ(s.Quiet, c.mode) << U8(c.args);
  }
}

TEST_F(SettingsTest, StartMenuCheckBoxReplacesTheProgramsCheckBox) {
  // When both check boxes are asked for, the Start menu box is shown and the programs box is
  // hidden.
  ASSERT_EQ(ParseLine("GUI", "PROGRAMSCHECKVISIBLE:1\r\nSTARTMENUCHECKVISIBLE:1"), -1);
  EXPECT_FALSE(s.ProgramsCheckVisible);
  EXPECT_TRUE(s.StartMenuCheckVisible);
}

// With no GUITYPE the type is WIZARD3. Version 6.1 picks style 4, version 10.0 and 6.0 pick style
// 6, and 5.1 picks neither.
TEST_F(SettingsTest, AutoGuiTypeFollowsTheWindowsVersionInTheFirstPass) {
  struct {
    int major, minor;
    bool style4, style6;
  } cases[] = {{10, 0, false, true}, {6, 1, true, false}, {6, 0, false, true}, {5, 1, false, false}};
  for (const auto& c : cases) {
    s.OsMajor = c.major;
    s.OsMinor = c.minor;
    // Reset so that only the current case's version decides.
    s.Wizard4Style = s.Wizard6Style = false;
    ASSERT_EQ(Parse(Text({})), -1);
    EXPECT_EQ(s.GuiType, u"WIZARD3");
    EXPECT_EQ(s.Wizard4Style, c.style4) << c.major << "." << c.minor;
    EXPECT_EQ(s.Wizard6Style, c.style6) << c.major << "." << c.minor;
  }
}

TEST_F(SettingsTest, AnimationStaysOffWhileItIsUnavailable) {
  s.AnimationUnavailable = true;
  // SHOWANIMATION:1 cannot turn animation on while it is marked unavailable.
  ASSERT_EQ(ParseLine("GUI", "SHOWANIMATION:1"), -1);
  EXPECT_TRUE(s.AnimationOff);
}

TEST_F(SettingsTest, ForcedLanguageReplacesUseLanguage) {
  // A forced language name overrides whatever USELANGUAGE says.
  s.LangForceName = u"FRENCH";
  ASSERT_EQ(ParseLine("GUI", "USELANGUAGE:German"), -1);
  EXPECT_EQ(s.UseLanguage, u"FRENCH");
}

// Each pass resets the settings its table marks "each pass" and keeps the
// others; GUITYPE: counts in the first pass only, SHOWABOUTBUTTON: in the
// second only.
TEST_F(SettingsTest, DefaultsPerPass) {
  Sections first;
  first.programInfo += "INITIALFOLDER:Box\r\nUNINSTALLSUPPORT:1\r\nUPGRADEFOLDERMODE:2\r\nTYPE:PATCH\r\n"
                       "PATCH5XFORMATFLAG:0\r\nUPGRADEFORCECOPY:1\r\n";
  first.prerequisites = "ADMINBYNONADMIN:2\r\nNOLIMITOS:1\r\nBYPASSADMINCHECK:1\r\nPROVIDEDURLMAIN:x\r\n";
  first.gui = "GUITYPE:WIZARD1\r\nUSELANGUAGE:German\r\nSHOWWELCOME:1\r\nDESKTOPCHECKVISIBLE:0\r\n"
              "SHOWABOUTBUTTON:1\r\nHIRESOLUTIONSCALE:3\r\n";
  first.miscellaneous = "KEEPLOGFILE:0\r\nLINKUACADMIN:1\r\nAUTOKEEPEXTRAFILES:3\r\nOPENPROGRAM:x.exe\r\n"
                        "ALLOWINSTALLFILEMOVES:9\r\nNOSYSTEMRESTORE:1\r\nAUDIOLOOP:1\r\n";
  // The first pass reads every line. Its values are recorded so that the second pass can be shown
  // to reset only some of them.
  ASSERT_EQ(Parse(Text(first)), -1);
  const std::map<std::string, std::function<std::string()>> fields = {
      {"InitialFolder", [&] { return U8(s.InitialFolder); }},
      {"UpgradeFolderMode", [&] { return N(s.UpgradeFolderMode); }},
      {"InstallType", [&] { return U8(s.InstallType); }},
      {"Patch5xFormatFlag", [&] { return B(s.Patch5xFormatFlag); }},
      {"UpgradeForceCopy", [&] { return B(s.UpgradeForceCopy); }},
      {"AdminByNonAdmin", [&] { return N(s.AdminByNonAdmin); }},
      {"NoLimitOs", [&] { return B(s.NoLimitOs); }},
      {"BypassAdminCheck", [&] { return B(s.BypassAdminCheck); }},
      {"ProvidedUrlMain", [&] { return U8(s.ProvidedUrlMain); }},
      {"GuiType", [&] { return U8(s.GuiType); }},
      {"UseLanguage", [&] { return U8(s.UseLanguage); }},
      {"ShowWelcome", [&] { return B(s.ShowWelcome); }},
      {"DesktopCheckVisible", [&] { return B(s.DesktopCheckVisible); }},
      {"ShowAboutButton", [&] { return B(s.ShowAboutButton); }},
      {"HiResolutionScale", [&] { return N(s.HiResolutionScale); }},
      {"KeepLogFile", [&] { return B(s.KeepLogFile); }},
      {"LinkUacAdmin", [&] { return B(s.LinkUacAdmin); }},
      {"AutoKeepExtraFiles", [&] { return N(s.AutoKeepExtraFiles); }},
      {"OpenProgram", [&] { return U8(s.OpenProgram); }},
      {"AllowInstallFileMoves", [&] { return N(s.AllowInstallFileMoves); }},
      {"NoSystemRestore", [&] { return B(s.NoSystemRestore); }},
      {"AudioLoop", [&] { return B(s.AudioLoop); }},
  };
  std::map<std::string, std::string> afterFirst;
  for (const auto& [name, value] : fields) afterFirst[name] = value();
  // GUITYPE is read in the first pass, but SHOWABOUTBUTTON is ignored there even though its line
  // is present.
  EXPECT_EQ(afterFirst["GuiType"], "WIZARD1");
  EXPECT_EQ(afterFirst["ShowAboutButton"], "false");
  EXPECT_EQ(afterFirst["UseLanguage"], "German");

  // The second pass sees a definition without those lines (as if they were
  // blanked), but with GUITYPE: and SHOWABOUTBUTTON: that only it reads.
  Sections second;
  second.gui = "GUITYPE:WIZARD4\r\nSHOWABOUTBUTTON:1\r\n";
  // Loading a new text replaces the definition lines but leaves the state alone, which is what
  // lets kept values survive.
  Define(Text(second));
  ASSERT_EQ(bench.RunToEnd([&] {
              LocateSections(bench.ctx);
              ParseSettings(bench.ctx, 2);
            }),
            -1);
  const std::map<std::string, std::string> afterSecond = {
      {"InitialFolder", "Box"},           // kept
      {"UpgradeFolderMode", "1"},         // each pass
      {"InstallType", "Application"},     // each pass
      {"Patch5xFormatFlag", "true"},      // each pass
      {"UpgradeForceCopy", "true"},       // kept
      {"AdminByNonAdmin", "1"},           // each pass
      {"NoLimitOs", "false"},             // each pass
      {"BypassAdminCheck", "true"},       // kept
      {"ProvidedUrlMain", "https://qelsetup.example.com/prerequisites/main.txt"},
      {"GuiType", "WIZARD1"},             // first pass only
      {"UseLanguage", ""},                // each pass
      {"ShowWelcome", "true"},            // kept
      {"DesktopCheckVisible", "true"},    // each pass
      {"ShowAboutButton", "true"},        // second pass only
      {"HiResolutionScale", "1"},         // each pass
      {"KeepLogFile", "true"},            // each pass
      {"LinkUacAdmin", "true"},           // kept
      {"AutoKeepExtraFiles", "0"},        // each pass
      {"OpenProgram", ""},                // each pass
      {"AllowInstallFileMoves", "30"},    // each pass
      {"NoSystemRestore", "true"},        // kept
      {"AudioLoop", "true"},              // kept
  };
  for (const auto& [name, value] : fields) {
    EXPECT_EQ(value(), afterSecond.at(name)) << name;
  }
  // GUITYPE:WIZARD4 in the second pass does not set the style flag, because GUITYPE counts in the
  // first pass only.
  EXPECT_FALSE(s.Wizard4Style);
}

TEST_F(SettingsTest, MessageBlockJoinsItsLinesWithCrLf) {
  Sections d;
  d.gui = "MSGONSTARTUP:  First line\r\n";
  for (int i = 2; i <= 20; ++i) d.gui += "   line " + N(i) + "  \r\n";
  // MSGONSUCCESSEND has no end marker, so only the text on its own line is taken and "not part"
  // stays out.
  d.gui += "/ENDMSGONSTARTUP\r\nMSGONFOLDERCHANGE:Only one\r\n/ENDMSGONFOLDERCHANGE\r\n"
           "MSGONSUCCESSEND:no end marker\r\nnot part\r\n";
  ASSERT_EQ(Parse(Text(d)), -1);
  // The lines are joined with "\r\n", so splitting on "\n" leaves a "\r" on every line but the
  // last. The first line keeps the blanks that follow its colon.
  std::vector<ustring> lines = Split(s.StartupMessage, u'\n');
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], u"  First line\r");
  EXPECT_EQ(lines[1], u"line 2\r");
  EXPECT_EQ(lines[19], u"line 20");
  EXPECT_EQ(s.FolderChangeMessage, u"Only one");
  EXPECT_EQ(s.SuccessEndMessage, u"no end marker");
}

TEST_F(SettingsTest, SectionsAreFoundByTheirLastMarkerAnywhereInALine) {
  std::string text =
      "<programinfo>\r\nNAME:A\r\n  x <PROGRAMINFO> y\r\nNAME:B\r\n</PROGRAMINFO>\r\n"
      "<INSTALL>\r\nbox.exe <TO> <PROGRAMFOLDER>\\box.exe\r\n</INSTALL>\r\n<UNINSTALLREGISTRY>\r\n</UNINSTALLREGISTRY>\r\n<Links>\r\n";
  ASSERT_EQ(Parse(text), -1);
  EXPECT_EQ(s.ProgramInfoStart, 3);
  EXPECT_EQ(s.ProgramInfoEnd, 5);
  EXPECT_EQ(s.ProgramName, u"B");
  EXPECT_EQ(s.InstallStart, 6);
  EXPECT_EQ(s.InstallEnd, 8);
  EXPECT_EQ(s.UninstallRegistryStart, 9);
  // UNINSTALLREGISTRY is matched as a whole, so it does not set RegistryStart.
  EXPECT_EQ(s.RegistryStart, 0);  // "<UNINSTALLREGISTRY>" is not "<REGISTRY>"
  EXPECT_EQ(s.LinksStart, 11);
  EXPECT_EQ(s.LinksEnd, 0);
  EXPECT_EQ(s.GuiStart, 0);
}

TEST_F(SettingsTest, OpenUrlWithRandomIsKeptForAboutOneInstallInN) {
  int kept = 0;
  for (int i = 0; i < 400; ++i) {
    // Each ParseLine reparses from scratch, so each of the 400 runs draws its own chance.
    ASSERT_EQ(ParseLine("MISCELLANEOUS", "OPENURLINSTALL:https://x.test/survey<RANDOM>4"), -1);
    // The N after <RANDOM> is stored whether or not the address is kept this time.
    EXPECT_EQ(s.OpenUrlInstallOneIn, 4);
    if (!s.OpenUrlInstall.empty()) {
      EXPECT_EQ(s.OpenUrlInstall, u"https://x.test/survey");
      ++kept;
    }
  }
  // Binomial(400, 1/4): 100 on average; outside 55..145 is ~5 deviations off.
  EXPECT_GT(kept, 55);
  EXPECT_LT(kept, 145);
}

TEST_F(SettingsTest, UninstallSupportZeroWarnsInEachPassAndLeavesNoUninstaller) {
  // The parser leaves the warning for the startup to show.
  ASSERT_EQ(ParseLine("PROGRAMINFO", "UNINSTALLSUPPORT:0", 2), -1);
  EXPECT_EQ(s.UninstallerFileName, u"");
  ASSERT_EQ(s.PendingNotices.size(), 2u);
  EXPECT_EQ(s.PendingNotices[0], LangText(s, 35));

  // Not for a patch, and not in a silent run.
  s.PendingNotices.clear();
  // A patch adds no notice, and neither does a run with /SILENT. The list is not cleared between
  // these two parses, so it stays empty only if both add nothing.
  ASSERT_EQ(ParseLine("PROGRAMINFO", "UNINSTALLSUPPORT:0\r\nTYPE:PATCH", 2), -1);
  s.CommandLine = u"/SILENT";
  ASSERT_EQ(ParseLine("PROGRAMINFO", "UNINSTALLSUPPORT:0", 2), -1);
  EXPECT_TRUE(s.PendingNotices.empty());
}

TEST_F(SettingsTest, CustomPrerequisiteBlockIsLeftToThePrerequisiteChecks) {
  ASSERT_EQ(ParseLine("PREREQUISITES",
                      "NOINSTALLOS:XP\r\nCUSTOMPREREQUISITE:Runtime\r\nNOINSTALLOS:VISTA\r\nHD:oops\r\n"
                      "/CUSTOMPREREQUISITE\r\nVIDEOBIT:16"),
            -1);
  EXPECT_EQ(s.NoInstallOs, u"XP");
  EXPECT_EQ(s.RequiredColorBits, 16);
  ASSERT_EQ(s.CustomPrerequisiteBlocks.size(), 1u);
  EXPECT_EQ(s.CustomPrerequisiteBlocks[0], std::make_pair(7, 10));
}

TEST_F(SettingsTest, UpgradeFolderLinesAreBlankedWhenNoEarlierVersionWasFound) {
  Sections d;
  d.miscellaneous = "OPENREADME:<UpgradeFolder>\\readme.txt\r\n";
  d.gui = "WIZARDLEFTIMAGE:<UPGRADEFOLDER>\\x.png\r\n";
  d.extra = "<LINKS>\r\nlink <UPGRADEFOLDER>\r\nkept\r\n</LINKS>\r\n";
  // With this flag set, any line naming UPGRADEFOLDER, in any case, is blanked, both in the
  // settings and in the LINKS section.
  s.DropUpgradeFolderLines = true;
  ASSERT_EQ(Parse(Text(d), 2), -1);
  EXPECT_EQ(s.OpenReadme, u"");
  EXPECT_EQ(s.WizardLeftImage, u"");
  // LinksStart is the 1-based number of the <LINKS> line, so as an index from 0 it points at the
  // line after it.
  EXPECT_EQ(s.DefinitionLines[size_t(s.LinksStart)], u"");
  EXPECT_EQ(s.DefinitionLines[size_t(s.LinksStart + 1)], u"kept");
}

TEST_F(SettingsTest, DisclaimerTextTypesAndLanguageFiles) {
  Sections d;
  // DISCLAIMERTYPE and TEXTTYPE are read as numbers. The text lines are trimmed and joined with
  // "\r\n", ending with one, and the blank line is kept. A <USE> line picks the file for a
  // language, with "default" as the fallback.
  d.extra = "<DISCLAIMER>\r\nDISCLAIMERTYPE:2\r\nTEXTTYPE:1\r\n  Please read.  \r\n\r\nThanks\r\n"
            "default <USE> licence.txt\r\nEnglish<USE> licence-en.txt\r\nGerman<USE>lizenz.txt\r\n</DISCLAIMER>\r\n";
  ASSERT_EQ(Parse(Text(d), 2), -1);
  EXPECT_EQ(s.DisclaimerType, 2);
  EXPECT_EQ(s.DisclaimerTextType, 1);
  EXPECT_EQ(s.DisclaimerText, u"Please read.\r\n\r\nThanks\r\n");
  // The language here is English, so the English line's file is chosen.
  EXPECT_EQ(s.DisclaimerFile, u"licence-en.txt");

  s.LanguageName = u"FRENCH";
  // There is no FRENCH line, so the default file is used.
  ASSERT_EQ(Parse(Text(d), 2), -1);
  EXPECT_EQ(s.DisclaimerFile, u"licence.txt");

  ASSERT_EQ(Parse(Text({}), 2), -1);
  // With no DISCLAIMER section the type is -1 and both text and file are empty; this also shows
  // that nothing is left over from the earlier parse.
  EXPECT_EQ(s.DisclaimerType, -1);
  EXPECT_EQ(s.DisclaimerText, u"");
  EXPECT_EQ(s.DisclaimerFile, u"");
}

TEST_F(SettingsTest, PublisherAndDistributionLeaveOutTheTemplateSamples) {
  Sections d;
  d.extra = "<PUBLISHERINFO>\r\nPUBLISHER:Box Works\r\nPUBLISHERURL:https://box.test\r\n"
            "SUPPORTURL:http://WWW.MyCompany.com/support\r\n</PUBLISHERINFO>\r\n"
            "<DISTRIBUTION>\r\nCOMPANYNAME:Box Works Ltd\r\nCOMMENTS:Made with care\r\n</DISTRIBUTION>\r\n";
  // Real publisher and distribution values are kept, but the sample SUPPORTURL gives an empty
  // field.
  ASSERT_EQ(Parse(Text(d), 2), -1);
  EXPECT_EQ(s.Publisher, u"Box Works");
  EXPECT_EQ(s.PublisherUrl, u"https://box.test");
  EXPECT_EQ(s.SupportUrl, u"");
  EXPECT_EQ(s.CompanyName, u"Box Works Ltd");
  EXPECT_EQ(s.DistributionComments, u"Made with care");
  // Each of these sample publisher names leaves the field empty.
  for (const char* sample : {"SomeBody", "my company"}) {
    d.extra = std::string("<PUBLISHERINFO>\r\nPUBLISHER:") + sample + "\r\n</PUBLISHERINFO>\r\n";
    ASSERT_EQ(Parse(Text(d), 2), -1);
    EXPECT_EQ(s.Publisher, u"") << sample;
  }
}

// ---- Definition errors -----------------------------------------------------

constexpr char kNotice[] = "notice";
constexpr char kBox[] = "box";

struct ErrorCase {
  std::string definition;
  const char* shownIn;
  std::string message;
};

// Builds the same text as the fixture's ParseLine, but returns it, so that the error table can
// hold whole definitions.
std::string WithLine(const std::string& section, const std::string& line) {
  Sections d;
  if (section == "PROGRAMINFO") d.programInfo += line + "\r\n";
  if (section == "PREREQUISITES") d.prerequisites = line + "\r\n";
  if (section == "GUI") d.gui = line + "\r\n";
  if (section == "MISCELLANEOUS") d.miscellaneous = line + "\r\n";
  return Text(d);
}

std::vector<ErrorCase> ErrorCases() {
  const std::string missingValues =
      "Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";
  const std::string sizeUnit = " setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number";
  const std::string speedUnit = " setting must specify M or G (for megahertz or gigahertz) after number";
  auto gone = [](const std::string& key) {
    return key + " is no longer supported in QEL Setup. Its functionality is implemented elsewhere. Please read the "
                 "Version Changes section of QEL Setup Help for v6.0.";
  };
  const std::string missingSections =
      "Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup aborted.";
  return {
      {"<PROGRAMINFO>\r\nNAME:x\r\n</PROGRAMINFO>\r\n", kNotice, missingSections},
      {"<INSTALL>\r\n</INSTALL>\r\n", kNotice, missingSections},
      {"<PROGRAMINFO>\r\nNAME:x\r\n</PROGRAMINFO>\r\n<INSTALL>\r\n", kNotice, missingSections},
      {"<PROGRAMINFO>\r\nVERSION:1\r\n</PROGRAMINFO>\r\n<INSTALL>\r\n</INSTALL>\r\n", kNotice,
       "QELset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section."},
      {"<PROGRAMINFO>\r\n  NAME:\r\n</PROGRAMINFO>\r\n<INSTALL>\r\n</INSTALL>\r\n", kNotice,
       "QELset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section."},
      {WithLine("PREREQUISITES", "HD:500"), kBox, "HD:" + sizeUnit},
      {WithLine("PREREQUISITES", "RAM:512"), kBox, "RAM:" + sizeUnit},
      {WithLine("PREREQUISITES", "CPU:2"), kBox, "CPU:" + speedUnit},
      {WithLine("PREREQUISITES", "CPUALL:2k"), kBox, "CPUALL:" + speedUnit},
      {WithLine("PREREQUISITES", "VIDEORES:1024"), kBox, "VIDEORES: setting must be in format like 800x600, etc."},
      {WithLine("PREREQUISITES", "DOTNETVERSION:4.0"), kBox, gone("DOTNETVERSION")},
      {WithLine("PREREQUISITES", "IEVERSION:6"), kBox, gone("IEVERSION")},
      {WithLine("PREREQUISITES", "flashocxversion:9"), kBox, gone("FLASHOCXVERSION")},
      {WithLine("PREREQUISITES", "ADMINBYNONADMINBACKUP:1"), kBox,
       "QELSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. See help for further info."},
      {WithLine("PREREQUISITES", "CUSTOMPREREQUISITE:Runtime\r\nFILE:x.dll"), kBox,
       "QELSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> section."},
      {WithLine("MISCELLANEOUS", "TASKSCHEDULERITEM:CREATE\r\nTaskName:x"), kBox,
       "QELSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> section."},
      {WithLine("PROGRAMINFO", "UNINSTALLSUPPORT:40000"), kNotice, missingValues},
      {WithLine("GUI", "DISPLAYVERSION:32767.5"), kNotice, missingValues},
      {WithLine("PREREQUISITES", "VIDEORES:800x99999"), kNotice, missingValues},
      {WithLine("MISCELLANEOUS", "AUTOKEEPEXTRAFILES:some"), kNotice, missingValues},
      {WithLine("MISCELLANEOUS", "OPENURLINSTALL:x<RANDOM>99999"), kNotice, missingValues},
  };
}

// Definition errors end with exit code 2 and their message in every run mode:
// shown when someone watches, in the silent error file when nobody does.
TEST_F(SettingsTest, DefinitionErrorsEndWithTheirMessageAndTwoInEveryRunMode) {
  for (const ErrorCase& c : ErrorCases()) {
    // Each error is checked watched, passive and silent, with a fresh bench each time.
    for (const char16_t* args : {u"", u"/PASSIVE", u"/SILENT"}) {
      Bench b;
      b.UseRealLanguageFile();
      IdentifyWindows(b.ctx);
      b.state.CommandLine = args;
      ReadDefinitionBytes(b.ctx, std::vector<uint8_t>(c.definition.begin(), c.definition.end()));
      int end = b.RunToEnd([&] {
        LocateSections(b.ctx);
        ParseSettings(b.ctx, 1);
        // Both passes run; an error in either ends the run before the next line.
        ParseSettings(b.ctx, 2);
      });
      std::string where = c.message + " / " + U8(args);
      EXPECT_EQ(end, 2) << where;
      EXPECT_EQ(U8(b.state.MessageText), c.message) << where;
      // The fake temp folder is fixed, so the error file's path is too.
      const ustring errorFile = u"C:\\Users\\admin\\AppData\\Local\\Temp\\qelreturnerror.dat";
      if (ustring(args) == u"/SILENT") {
        EXPECT_TRUE(b.fakeUi.notices.empty()) << where;
        EXPECT_TRUE(b.windows.messageBoxes.empty()) << where;
        // A silent run shows nothing and writes the message, the language name and blank lines to
        // the error file.
        EXPECT_EQ(b.windows.FileText(errorFile), c.message + "\r\nENGLISH\r\n\r\n\r\n") << where;
        continue;
      }
      if (c.shownIn == kNotice) {
        ASSERT_EQ(b.fakeUi.notices.size(), 1u) << where;
        EXPECT_EQ(U8(b.fakeUi.notices[0]), c.message);
        EXPECT_TRUE(b.windows.messageBoxes.empty()) << where;
      } else {
        ASSERT_EQ(b.windows.messageBoxes.size(), 1u) << where;
        EXPECT_EQ(U8(b.windows.messageBoxes[0].text), c.message);
        EXPECT_EQ(b.windows.messageBoxes[0].caption, u"Error");
        EXPECT_TRUE(b.fakeUi.notices.empty()) << where;
      }
      // Only a silent run writes the error file; in watched runs it must not exist.
      EXPECT_FALSE(b.windows.FileExists(errorFile));
    }
  }
}

TEST_F(SettingsTest, ErrorNamesTheLineItCameFrom) {
  std::string text = WithLine("PREREQUISITES", "VIDEOBIT:8\r\nRAM:512");
  text = "IFCONDITION:OS-XP\r\nskipped\r\n/IFCONDITION\r\n" + text;
  Define(text);
  ASSERT_EQ(bench.RunToEnd([&] {
              LocateSections(bench.ctx);
              ParseSettings(bench.ctx, 1);
            }),
            2);
  // ParsingLine is the 1-based position of the line that failed; its text and its recorded source
  // line number, 10, are both checked.
  ASSERT_GT(s.ParsingLine, 0);
  EXPECT_EQ(s.DefinitionLines[size_t(s.ParsingLine - 1)], u"RAM:512");
  EXPECT_EQ(s.DefinitionLineNumbers[size_t(s.ParsingLine - 1)], 10);
}

}  // namespace
}  // namespace qel
