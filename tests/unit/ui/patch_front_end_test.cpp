#include "ui/patch/patch_front_end.h"

#include <gtest/gtest.h>

#include "checks/existing_installations.h"
#include "core/text_codec.h"
#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "install/uninstall/uninstall_data.h"
#include "ui/unattended_front_end.h"
#include "uninstall/uninstaller.h"

namespace qel {
namespace {

constexpr char16_t kFolder[] = u"C:\\Program Files\\Box";
constexpr char16_t kEntries[] = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// What the patch front end asked of its own windows.
struct FakePatchWindows : PatchWindows {
  std::vector<InformationDialogPlan> information;
  bool agree = true;
  int notices = 0;
  bool noticeShown = false, busy = false;
  bool ShowInformation(const InformationDialogPlan& plan) override {
    information.push_back(plan);
    return agree;
  }
  void ShowInstallingNotice() override {
    ++notices;
    noticeShown = true;
  }
  void HideInstallingNotice() override { noticeShown = false; }
  void ShowBusy(bool on) override { busy = on; }
};

std::string Text(const std::vector<uint8_t>& bytes) { return ToUtf8(DecodeBuffer(bytes, -1)); }

// A computer with "Box 1.0" installed by Setup in C:\Program Files\Box (its
// box.exe, its uninstaller, its uninstall data and entry), and the patch
// "Box Fix 1" beside Setup: a new box.exe and a file of its own.
struct PatchComputer {
  PatchComputer() {
    bench.UseRealLanguageFile();
    w.resources[{10, u"5"}] = {'u', 'n', 'i', 'n', 's', 't'};
    w.folders.insert(u"C:\\Dist");
    w.folders.insert(u"C:\\Program Files");
    w.folders.insert(w.environment[u"TEMP"]);
    w.AddFile(u"C:\\Dist\\box.exe", "box 1.0");
    w.AddFile(u"C:\\Dist\\fix\\box.exe", "box 1.0.1");
    w.AddFile(u"C:\\Dist\\fix\\notes.txt", "what the fix changed");
  }

  void Common(SetupState& s, UiContext& ctx) {
    LoadLanguage(ctx, u"ENGLISH");
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
    s.TempFolder = w.environment[u"TEMP"];
    s.WindowsFolder = w.windowsFolder;
    s.SystemFolder = w.systemFolder;
    s.SysWow64Folder = w.sysWow64Folder;
    s.OsMajor = 10;
    s.Is64BitOs = true;
    s.IsAdmin = true;
    s.UsedInstallMode = kModeAdmin;
    s.InstallScope = kScopeAllUsers;
    s.ProcessUserAccount = s.LoggedOnUser = u"PC\\admin";
    s.ProgramFilesFolder = u"C:\\Program Files";
    s.InstallItems = {InstallItem{}};  // the uninstaller's item
    s.InstallItems[0].Attributes = -1;
    s.UninstallerItemIndex = 1;
  }
  static void Item(SetupState& s, const ustring& source, const ustring& target) {
    InstallItem item;
    item.SourcePath = source;
    item.TargetPath = target;
    item.SourceErrorMode = item.TargetErrorMode = 1;
    item.Attributes = -1;
    s.InstallItems.push_back(item);
  }

  void InstallBox() {
    SetupState product;
    UiContext ctx{{product, bench.os}, bench.ui};
    Common(product, ctx);
    product.Quiet = QuietMode::Silent;
    product.ProgramName = u"Box";
    product.ProgramVersion = u" 1.0";
    product.CompactProgramName = u"Box";
    product.UninstallerFileName = u"Uninstall-Box.exe";
    product.ProgramFolder = kFolder;
    Item(product, u"C:\\Dist\\box.exe", ustring(kFolder) + u"\\box.exe");
    int exit = bench.RunToEnd([&] { ASSERT_TRUE(StartInstallation(ctx)); });
    ASSERT_EQ(exit, -1);
    ASSERT_TRUE(w.FileExists(ustring(kFolder) + u"\\QELun.dat"));
  }

  // The patch's state as the startup leaves it: the installation found.
  void PreparePatch(QuietMode quiet) {
    Common(s, bench.ctx);
    s.Quiet = quiet;
    s.InstallType = s.DefinedInstallType = u"Patch";
    s.ProgramName = u"Box Fix 1";
    s.CompactProgramName = u"BoxFix1";
    s.UninstallerFileName = u"Uninstall-BoxFix1.exe";
    s.UpgradeThisNames = {u"Box 1.0"};
    s.UpgradeThisRunPaths = {u""};
    Item(s, u"C:\\Dist\\fix\\box.exe", ustring(kFolder) + u"\\box.exe");
    Item(s, u"C:\\Dist\\fix\\notes.txt", ustring(kFolder) + u"\\notes.txt");
    ASSERT_EQ(bench.RunToEnd([&] { DetectExistingInstallations(bench.ctx); }), -1);
  }

  int Apply() {
    return bench.RunToEnd([&] { ApplyPatch(bench.ctx, windows); });
  }
  std::optional<ustring> Value(const ustring& key, const ustring& name) {
    std::optional<RegistryValue> value =
        w.QueryValue(RootKey::LocalMachine, kEntries + key, name, RegistryView::Bits32);
    return value ? std::optional<ustring>(value->text) : std::nullopt;
  }
  std::string File(const ustring& name) { return Text(w.files.at(ustring(kFolder) + u"\\" + name)); }

  fake::Bench bench;
  fake::FakeWindows& w = bench.windows;
  SetupState& s = bench.state;
  FakePatchWindows windows;
};

class PatchFrontEndTest : public ::testing::Test, protected PatchComputer {};

// Nothing to patch, or the patch in place already: the screen says so and
// offers only Cancel; a passive or silent run ends with 25 or 24, a silent
// one saying why in its error file.
TEST(PatchFrontEnd, NothingToPatchOrPatchedAlready) {
  enum State { Nothing, EntryForAllUsers, EntryOfTheUser, Listed };
  struct Case {
    State state;
    int text, exitCode;
    const char* silentError;
  } cases[] = {
      {Nothing, 55, 25, "Nothing found to update/patch."},
      {EntryForAllUsers, 54, 24, "This update patch appears to already be installed."},
      {EntryOfTheUser, 54, 24, "This update patch appears to already be installed."},
      {Listed, 54, 24, "This update patch appears to already be installed."},
  };
  for (const Case& c : cases) {
    for (QuietMode quiet : {QuietMode::Interactive, QuietMode::Passive, QuietMode::Silent}) {
      SCOPED_TRACE("case " + std::to_string(c.state) + " quiet " + std::to_string(int(quiet)));
      PatchComputer t;
      if (c.state != Nothing) t.InstallBox();
      t.PreparePatch(quiet);
      if (c.state == EntryForAllUsers) t.w.CreateKey(RootKey::LocalMachine, kEntries + ustring(u"Box Fix 1"), RegistryView::Bits32);
      if (c.state == EntryOfTheUser) t.w.CreateKey(RootKey::CurrentUser, kEntries + ustring(u"Box Fix 1"), RegistryView::Bits32);
      if (c.state == Listed) t.w.AddFile(ustring(kFolder) + u"\\qelpatch.dat", "Box Fix 1/*\\\r\n");
      if (quiet == QuietMode::Interactive) {
        PatchScreen screen = PlanPatchScreen(t.bench.ctx);
        EXPECT_EQ(screen.caption, u"Box Fix 1");
        EXPECT_EQ(screen.descriptionTitle, LangText(t.s, c.text));
        EXPECT_TRUE(screen.descriptionVisible);
        EXPECT_FALSE(screen.descriptionUnderlined);
        EXPECT_FALSE(screen.nextVisible);
        continue;
      }
      EXPECT_EQ(t.bench.RunToEnd([&] { StartPatchUnattended(t.bench.ctx, t.windows); }), c.exitCode);
      EXPECT_TRUE(t.bench.fakeUi.notices.empty());
      std::string error = t.w.FileText(t.s.TempFolder + u"\\qelreturnerror.dat");
      if (quiet == QuietMode::Silent)
        EXPECT_EQ(error, std::string(c.silentError) + "\r\nENGLISH\r\n\r\n" + ToUtf8(LangText(t.s, c.text)) + "\r\n");
      else
        EXPECT_EQ(error, "");
      EXPECT_FALSE(t.w.KeyExists(RootKey::LocalMachine, kEntries + ustring(u"Box 1.0 - Update: Box Fix 1"),
                                 RegistryView::Bits32));
    }
  }
}

// A patch for one user is not "installed" by an entry for all users.
TEST_F(PatchFrontEndTest, AnotherScopesEntryIsNotThisPatch) {
  InstallBox();
  PreparePatch(QuietMode::Interactive);
  s.InstallScope = kScopeCurrentUser;
  w.CreateKey(RootKey::LocalMachine, kEntries + ustring(u"Box Fix 1"), RegistryView::Bits32);
  EXPECT_FALSE(PatchAlreadyInstalled(bench.ctx));
  EXPECT_TRUE(PlanPatchScreen(bench.ctx).nextVisible);
}

// The screen names what the patch applies to and whether it can be
// removed; the author's description moves the instructions below it.
TEST_F(PatchFrontEndTest, TheScreenNamesTheInstallationFound) {
  InstallBox();
  PreparePatch(QuietMode::Interactive);
  const ustring apply = u"Click 'Next' to apply this patch to Box 1.0.";
  struct Case {
    const char16_t* patchInfo;
    const char16_t* uninstaller;
    ustring information, instructions;
    bool descriptionVisible;
  } cases[] = {
      {u"", u"Uninstall-BoxFix1.exe", apply + u" " + LangText(s, 56), u"", false},
      {u"  ", u"", apply + u" " + LangText(s, 57), u"", false},
      {u"Fixes the crash on start.", u"", u"Fixes the crash on start.", apply + u" " + LangText(s, 57), true},
  };
  for (const Case& c : cases) {
    s.PatchInfo = c.patchInfo;
    s.UninstallerFileName = c.uninstaller;
    PatchScreen screen = PlanPatchScreen(bench.ctx);
    EXPECT_EQ(screen.caption, u"Box Fix 1");
    EXPECT_EQ(screen.descriptionTitle, u"Description");
    EXPECT_EQ(screen.descriptionVisible, c.descriptionVisible);
    EXPECT_EQ(screen.information, c.information);
    EXPECT_EQ(screen.instructions, c.instructions);
    EXPECT_TRUE(screen.nextVisible);
  }
}

// Next applies the patch to the installation found and says so (text 59):
// its files replace and join the product's, its own entry names the
// product, the product's uninstall data runs the patch's uninstall, and the
// patch is listed in qelpatch.dat. Uninstalling the product then removes
// the patch first and leaves nothing of either.
TEST_F(PatchFrontEndTest, NextAppliesThePatchAndTheProductsUninstallRemovesBoth) {
  InstallBox();
  PreparePatch(QuietMode::Interactive);
  ASSERT_EQ(s.FoundVersionText, u"Box 1.0");

  EXPECT_EQ(Apply(), 0);
  EXPECT_EQ(bench.fakeUi.notices, std::vector<ustring>{u"The update patch was installed successfully."});
  EXPECT_EQ(windows.notices, 1);
  EXPECT_FALSE(windows.noticeShown);
  EXPECT_FALSE(windows.busy);
  EXPECT_EQ(File(u"box.exe"), "box 1.0.1");
  EXPECT_EQ(File(u"notes.txt"), "what the fix changed");
  EXPECT_EQ(Value(u"Box Fix 1", u"DisplayName"), u"Box 1.0 - Update: Box Fix 1");
  EXPECT_FALSE(Value(u"Box Fix 1", u"DisplayVersion"));
  const ustring patchData = ustring(kFolder) + u"\\QELun1.dat";
  EXPECT_EQ(Value(u"Box Fix 1", u"UninstallString"),
            u"\"" + ustring(kFolder) + u"\\Uninstall-Box.exe\" \"" + patchData + u"\"");
  std::string productData = File(u"QELun.dat");
  EXPECT_NE(productData.find("<RUNPROGRAMS>\r\n\"C:\\Program Files\\Box\\Uninstall-Box.exe\" \"" + ToUtf8(patchData) +
                             "\" /AUTO\r\n</RUNPROGRAMS>"),
            std::string::npos)
      << productData;
  EXPECT_EQ(Value(u"Box 1.0", kUninstallFileHashValue),
            UninstallFileHash(bench.ctx, w.files.at(ustring(kFolder) + u"\\QELun.dat")));
  EXPECT_EQ(File(u"qelpatch.dat"), "Box Fix 1/*\\\r\n");
  std::string fixData = File(u"QELun1.dat");
  for (const char* line : {"TYPE:Patch", "ADDEDAUTORUNUNINSTALLTO:C:\\Program Files\\Box\\QELun.dat",
                           "C:\\Program Files\\Box\\notes.txt", "C:\\Program Files\\Box\\qelpatch.dat"})
    EXPECT_NE(fixData.find(line), std::string::npos) << line << "\n" << fixData;
  EXPECT_EQ(fixData.find("\r\nC:\\Program Files\\Box\\Uninstall-Box.exe\r\n"), std::string::npos)
      << "the patch lists the product's uninstaller for removal";

  // The product's uninstall starts the patch's as its run line asks.
  int patchUninstall = -1;
  w.onStart = [&](const fake::FakeWindows::StartRecord& start) {
    if (start.parameters.find(u"QELun1.dat") != ustring::npos) {
      SetupState state;
      SetupContext child{state, bench.os};
      patchUninstall = RunUninstall(child, ParseUninstallArguments(start.parameters), {});
      // The uninstaller is the product's: it stays for the rest of its uninstall.
      EXPECT_TRUE(w.FileExists(ustring(kFolder) + u"\\Uninstall-Box.exe"));
      EXPECT_EQ(File(u"box.exe"), "box 1.0");
    }
    return fake::FakeWindows::FakeProcess{};
  };
  w.modulePath = ustring(kFolder) + u"\\Uninstall-Box.exe";
  SetupState state;
  SetupContext uninstaller{state, bench.os};
  EXPECT_EQ(RunUninstall(uninstaller, ParseUninstallArguments(u"\"" + ustring(kFolder) + u"\\QELun.dat\" /AUTO"), {}),
            kUninstallDone);
  EXPECT_EQ(patchUninstall, kUninstallDone);
  EXPECT_FALSE(w.FolderExists(kFolder));
  for (const auto& [path, bytes] : w.files) EXPECT_FALSE(StartsWithNoCase(path, kFolder)) << ToUtf8(path);
  for (const char16_t* key : {u"Box 1.0", u"Box Fix 1"})
    EXPECT_FALSE(w.KeyExists(RootKey::LocalMachine, kEntries + ustring(key), RegistryView::Bits32)) << ToUtf8(key);
}

// A patch uninstalled on its own puts the product's file back and takes
// its run line out of the product's uninstall data (whose checksum
// follows): the product's uninstall then runs no other uninstall and still
// removes everything.
TEST_F(PatchFrontEndTest, APatchUninstalledAloneLeavesTheProductAsBefore) {
  InstallBox();
  const std::vector<uint8_t> productData = w.files.at(ustring(kFolder) + u"\\QELun.dat");
  PreparePatch(QuietMode::Silent);
  ASSERT_EQ(bench.RunToEnd([&] { StartPatchUnattended(bench.ctx, windows); }), 0);
  ASSERT_NE(w.files.at(ustring(kFolder) + u"\\QELun.dat"), productData);

  w.modulePath = ustring(kFolder) + u"\\Uninstall-Box.exe";
  auto uninstall = [&](const ustring& file) {
    SetupState state;
    SetupContext ctx{state, bench.os};
    return RunUninstall(ctx, ParseUninstallArguments(u"\"" + ustring(kFolder) + u"\\" + file + u"\" /AUTO"), {});
  };
  EXPECT_EQ(uninstall(u"QELun1.dat"), kUninstallDone);
  EXPECT_EQ(File(u"box.exe"), "box 1.0");
  for (const char16_t* gone : {u"notes.txt", u"qelpatch.dat", u"QELun1.dat"})
    EXPECT_FALSE(w.FileExists(ustring(kFolder) + u"\\" + gone)) << ToUtf8(gone);
  EXPECT_EQ(w.files.at(ustring(kFolder) + u"\\QELun.dat"), productData);
  EXPECT_EQ(Value(u"Box 1.0", kUninstallFileHashValue), UninstallFileHash(bench.ctx, productData));
  EXPECT_FALSE(w.KeyExists(RootKey::LocalMachine, kEntries + ustring(u"Box Fix 1"), RegistryView::Bits32));

  const size_t startsBefore = w.starts.size();
  EXPECT_EQ(uninstall(u"QELun.dat"), kUninstallDone);
  EXPECT_EQ(w.starts.size(), startsBefore);
  EXPECT_FALSE(w.FolderExists(kFolder));
}

// The information text is shown before anything is changed (interactive
// runs only); not agreeing ends Setup with 22 and changes nothing.
TEST(PatchFrontEnd, TheInformationTextComesFirst) {
  for (bool agree : {false, true}) {
    PatchComputer t;
    t.InstallBox();
    t.PreparePatch(QuietMode::Interactive);
    t.s.DisclaimerText = u"Read me first.";
    t.s.DisclaimerTextType = 1;
    t.windows.agree = agree;
    EXPECT_EQ(t.Apply(), agree ? 0 : 22);
    ASSERT_EQ(t.windows.information.size(), 1u);
    EXPECT_EQ(t.windows.information[0].title, u"Box Fix 1 Information");
    EXPECT_EQ(t.windows.information[0].text, u"Read me first.");
    EXPECT_EQ(t.File(u"box.exe"), agree ? "box 1.0.1" : "box 1.0");
    EXPECT_EQ(t.windows.notices, agree ? 1 : 0);
  }
}

// Where the dialog shows a text: the label for a short one, the text box for
// a long one, DISCLAIMERTYPE: deciding in between, for a file unlike for an
// inline text.
TEST(PatchInformation, PlaceOfTheText) {
  struct Case {
    size_t length;
    int16_t type;
    bool fromFile;
    InformationPlace place;
  } cases[] = {
      {500, -1, false, InformationPlace::Label},   {500, -1, true, InformationPlace::TextBox},
      {500, 1, false, InformationPlace::TextBox},  {500, 0, true, InformationPlace::Label},
      {525, 0, true, InformationPlace::Label},     {526, 0, true, InformationPlace::TextBox},
      {526, 0, false, InformationPlace::Label},    {526, 2, false, InformationPlace::TextBox},
      {525, 2, false, InformationPlace::Label},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceInformation(c.length, c.type, c.fromFile), c.place)
        << c.length << " type " << c.type << (c.fromFile ? " file" : " inline");
}

// A quiet run that needs a restart: with /NORESTART it ends with 3010; the
// interactive one offers the restart with its message.
TEST(PatchFrontEnd, ARestartIsOfferedOrLeftPending) {
  for (QuietMode quiet : {QuietMode::Silent, QuietMode::Interactive}) {
    PatchComputer t;
    t.InstallBox();
    t.PreparePatch(quiet);
    t.s.RestartRequired = true;
    t.s.CommandLine = u"\"C:\\Dist\\Setup.exe\" /NORESTART";
    if (quiet == QuietMode::Silent) {
      EXPECT_EQ(t.bench.RunToEnd([&] { StartPatchUnattended(t.bench.ctx, t.windows); }), 3010);
      EXPECT_TRUE(t.bench.fakeUi.notices.empty());
      EXPECT_EQ(t.windows.notices, 0);  // no notice in a silent run
    } else {
      EXPECT_EQ(t.Apply(), 0);
      EXPECT_EQ(t.bench.fakeUi.notices, std::vector<ustring>{LangText(t.s, 47) + u"\r\n" + LangText(t.s, 59)});
      EXPECT_FALSE(t.s.RestartOffer);
    }
    EXPECT_EQ(t.w.restarts, 0);
  }
}

// The patched version's uninstall data cannot be edited: the run is taken
// back (the product's file as it was) and Setup ends with 11.
TEST_F(PatchFrontEndTest, AnEditThatFailsTakesThePatchBack) {
  InstallBox();
  PreparePatch(QuietMode::Silent);
  const std::vector<uint8_t> productData = w.files.at(ustring(kFolder) + u"\\QELun.dat");
  w.fileFault = [](std::string_view call, const ustring& path) -> uint32_t {
    return call == "ReplaceFile" && path.ends_with(u"untemp.dat") ? 5 : 0;
  };
  EXPECT_EQ(bench.RunToEnd([&] { StartPatchUnattended(bench.ctx, windows); }), 11);
  EXPECT_EQ(File(u"box.exe"), "box 1.0");
  EXPECT_FALSE(w.FileExists(ustring(kFolder) + u"\\notes.txt"));
  EXPECT_EQ(w.files.at(ustring(kFolder) + u"\\QELun.dat"), productData);
  EXPECT_FALSE(w.KeyExists(RootKey::LocalMachine, kEntries + ustring(u"Box Fix 1"), RegistryView::Bits32));
  EXPECT_TRUE(w.FileText(s.TempFolder + u"\\qelreturnerror.dat")
                  .starts_with("Could not modify the uninstall settings file for the program to patch."));
}

// Cancel before Next ends with 22; the close box keeps an exit code already
// set; once the patch is being applied both are ignored.
TEST(PatchCancel, EndsBeforeTheInstallationOnly) {
  struct Case {
    bool closeBox, installing;
    int exitBefore, expected;
  } cases[] = {{false, false, 0, 22}, {true, false, 0, 22}, {true, false, 26, 26}, {false, false, 26, 22},
               {false, true, 0, -1},  {true, true, 0, -1}};
  for (const Case& c : cases) {
    fake::Bench bench;
    bench.state.ExitCode = c.exitBefore;
    bench.state.InstallSucceeded = c.installing;
    EXPECT_EQ(bench.RunToEnd([&] { CancelPatch(bench.ctx, c.closeBox); }), c.expected)
        << c.closeBox << c.installing << c.exitBefore;
  }
}

}  // namespace
}  // namespace qel
