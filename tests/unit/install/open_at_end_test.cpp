/*
 * Tests how Setup opens a program, document or readme at the end of a run, using a fake Windows
 * bench. ReadRequestedExecutionLevel reads a program's manifest, and CheckOpenProgramElevation
 * stores that level and may set RequiresElevatedAdmin. GetOpenAtEndMode combines those values with
 * the command line, admin state, impersonation, OS version and the EnableLUA policy to pick a
 * mode. OpenAtEnd then either writes the command to a return file for a launching program or
 * records a start of the matching kind in the fake. The fixture is an elevated administrator on OS
 * major 10 with no UAC policy until UacOn writes one.
 */
#include "install/open_at_end.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

using fake::Bench;
using fake::FakeWindows;
using StartKind = FakeWindows::StartKind;

// Windows keeps the policy in a key both registry views share.
constexpr char16_t kUacKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Copies the text byte for byte, with no conversion; the embedded-manifest map holds raw bytes.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Builds a minimal manifest that spreads the element over several lines, so reading must not
// depend on line layout.
std::string Manifest(const std::string& level) {
  return "<?xml version=\"1.0\"?>\n<assembly><trustInfo><security><requestedPrivileges>\n"
         "<requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>\n"
         "</requestedPrivileges></security></trustInfo></assembly>\n";
}

class OpenAtEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.TempFolder = u"C:\\Users\\admin\\AppData\\Local\\Temp";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.WindowsFolder = u"C:\\Windows";
    s.OsMajor = 10;
    s.IsAdmin = true;
    w.folders.insert(u"C:\\P");
  }
  // Writes EnableLUA in the 64-bit view; the default 1 turns UAC on and 0 turns it off.
  void UacOn(uint32_t enableLua = 1) {
    w.SetValue(RootKey::LocalMachine, kUacKey, u"EnableLUA", RegistryValue::Dword(enableLua), RegistryView::Bits64);
  }

  Bench bench;
  SetupState& s = bench.state;
  FakeWindows& w = bench.windows;
};

// The cases show that element and attribute names match regardless of case, and single or double
// quotes both work. The level comes back normalised, so "HighestAvailable" reads as
// "highestAvailable".
TEST_F(OpenAtEndTest, TheManifestsLevelExternalFirstThenEmbedded) {
  const ustring program = u"C:\\P\\app.exe";
  struct Case {
    const char* external;  // null: no external manifest
    const char* embedded;  // null: none embedded
    const char16_t* level;
  } cases[] = {
      {nullptr, nullptr, u""},
      {"<requestedExecutionLevel level='requireAdministrator'/>", nullptr, u"requireAdministrator"},
      {"<RequestedExecutionLevel Level=\"HighestAvailable\">", nullptr, u"highestAvailable"},
      {nullptr, "<requestedExecutionLevel level=\"asInvoker\" />", u"asInvoker"},
      // The external one wins; one that says nothing lets the embedded one speak.
      {"<requestedExecutionLevel level=\"asInvoker\"/>", "<requestedExecutionLevel level=\"requireAdministrator\"/>",
       u"asInvoker"},
      {"<assembly/>", "<requestedExecutionLevel level=\"highestAvailable\"/>", u"highestAvailable"},
      // Only the element itself counts, up to its closing bracket.
      {"<requestedExecutionLevel uiAccess=\"false\"/><x level=\"requireAdministrator\"/>", nullptr, u""},
      {"<requestedExecutionLevel", nullptr, u""},
  };
  for (const Case& c : cases) {
    // Failures are labelled with both manifests, with "-" standing for one that is absent.
    SCOPED_TRACE(testing::Message() << (c.external ? c.external : "-") << " | " << (c.embedded ? c.embedded : "-"));
    // Each case starts with no external manifest and no embedded one, so nothing is left over from
    // the previous case.
    w.files.erase(program + u".manifest");
    w.embeddedManifests.clear();
    if (c.external) w.AddFile(program + u".manifest", c.external);
    if (c.embedded) w.embeddedManifests[program] = Bytes(c.embedded);
    EXPECT_EQ(ReadRequestedExecutionLevel(bench.ctx, program), c.level);
  }
}

TEST_F(OpenAtEndTest, ManifestsInUnicodeAndOfAnyLineLayoutAreRead) {
  const ustring program = u"C:\\P\\app.exe";
  std::string text = Manifest("requireAdministrator");
  // Builds UTF-16LE with its FF FE byte-order mark by pairing each ASCII byte with a zero byte.
  std::vector<uint8_t> utf16{0xFF, 0xFE};
  for (char ch : text) utf16.insert(utf16.end(), {uint8_t(ch), 0});
  w.files[program + u".manifest"] = utf16;
  EXPECT_EQ(ReadRequestedExecutionLevel(bench.ctx, program), u"requireAdministrator");

  w.files.erase(program + u".manifest");
  // An embedded manifest with a UTF-8 byte-order mark is read as well.
  w.embeddedManifests[program] = Bytes("\xEF\xBB\xBF" + Manifest("highestAvailable"));
  EXPECT_EQ(ReadRequestedExecutionLevel(bench.ctx, program), u"highestAvailable");

  // An embedded manifest beyond 100,000 bytes is not looked at.
  w.embeddedManifests[program] = Bytes(Manifest("asInvoker") + std::string(100000, ' '));
  EXPECT_EQ(ReadRequestedExecutionLevel(bench.ctx, program), u"");
}

TEST_F(OpenAtEndTest, AProgramAskingForAdministratorRightsRequiresThem) {
  struct Case {
    const char16_t* openProgram;
    const char* level;
    bool needsAdmin;
  } cases[] = {
      {u"C:\\P\\app.exe /start", "requireAdministrator", true},
      {u"C:\\P\\app.exe", "highestAvailable", true},
      {u"C:\\P\\app.exe", "asInvoker", false},
      {u"\"C:\\P\\app.exe\" /start", "requireAdministrator", true},
      {u"", "requireAdministrator", false},
  };
  w.embeddedManifests[u"C:\\P\\app.exe"] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.openProgram));
    // Both values are reset because the call only sets them; a value left from the previous case
    // would hide the result.
    s.RequiresElevatedAdmin = false;
    s.RequestedExecutionLevel.clear();
    s.OpenProgram = c.openProgram;
    w.embeddedManifests[u"C:\\P\\app.exe"] = Bytes(Manifest(c.level));
    CheckOpenProgramElevation(bench.ctx);
    EXPECT_EQ(s.RequiresElevatedAdmin, c.needsAdmin);
    // A level is read only when OpenProgram is set. Quotes and arguments are stripped first, so
    // "\"C:\\P\\app.exe\" /start" reads app.exe's manifest.
    EXPECT_EQ(s.RequestedExecutionLevel.empty(), s.OpenProgram.empty());
  }
  // A setting already made is never taken back here.
  s.RequiresElevatedAdmin = true;
  s.OpenProgram = u"C:\\P\\app.exe";
  w.embeddedManifests[u"C:\\P\\app.exe"] = Bytes(Manifest("asInvoker"));
  CheckOpenProgramElevation(bench.ctx);
  EXPECT_TRUE(s.RequiresElevatedAdmin);
}

TEST_F(OpenAtEndTest, ModeDecisions) {
  struct Case {
    const char16_t* name;
    const char16_t* commandLine;
    bool requiresAdmin, treatedAsNonAdmin, impersonate, isAdmin;
    const char16_t* level;
    int osMajor;
    // With -1, no EnableLUA value is written, which tests the case where the policy is missing.
    int enableLua;  // -1: no policy value
    int mode;
    bool requiresAfter, conflictShown;
  } cases[] = {
      {u"update module's launcher", u"/IU /IBS", false, false, false, true, u"", 10, 1, kOpenByUpdaterLauncher, false, false},
      {u"bootstrapper", u"/bs /SILENT", false, false, false, true, u"", 10, 1, kOpenByBootstrapper, false, false},
      {u"bootstrapper, program needs admin", u"/BS", true, false, false, true, u"", 10, 1, kOpenDirect, true, false},
      {u"for the user, asInvoker", u"", true, false, true, true, u"asInvoker", 10, 1, kOpenAsLoggedOnUser, false, false},
      {u"for the user, needs admin", u"", true, false, true, true, u"requireAdministrator", 10, 1, kOpenDirect, true,
       false},
      {u"for the user on XP", u"", true, false, true, true, u"", 5, 1, kOpenDirect, false, false},
      {u"elevated admin, UAC on", u"", false, false, false, true, u"asInvoker", 10, 1, kOpenAtMediumIntegrity, false,
       false},
      {u"elevated admin, UAC off", u"", false, false, false, true, u"", 10, 0, kOpenDirect, false, false},
      {u"elevated admin, no policy", u"", false, false, false, true, u"", 10, -1, kOpenDirect, false, false},
      {u"admin on XP", u"", false, false, false, true, u"", 5, 1, kOpenDirect, false, false},
      {u"standard user", u"", false, false, false, false, u"", 10, 1, kOpenDirect, false, false},
      {u"admin treated as standard user", u"", false, true, false, false, u"", 10, 1, kOpenAtMediumIntegrity, false,
       false},
      {u"treated as standard user, needs admin", u"", true, true, false, false, u"", 10, 1, kOpenDirect, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    // A fresh Bench per case keeps the registry values and notices of one case from reaching the
    // next.
    Bench b;
    SetupState& st = b.state;
    st.CommandLine = c.commandLine;
    st.RequiresElevatedAdmin = c.requiresAdmin;
    st.AdminTreatedAsNonAdmin = c.treatedAsNonAdmin;
    st.ImpersonateUser = c.impersonate;
    st.IsAdmin = c.isAdmin;
    st.RequestedExecutionLevel = c.level;
    st.OsMajor = c.osMajor;
    if (c.enableLua >= 0)
      b.windows.SetValue(RootKey::LocalMachine, kUacKey, u"EnableLUA", RegistryValue::Dword(c.enableLua),
                         RegistryView::Bits64);
    // The mode choice can also change RequiresElevatedAdmin. Impersonating with asInvoker clears
    // it, while "/BS" with a program that needs admin sets it.
    EXPECT_EQ(GetOpenAtEndMode(b.ctx), c.mode);
    EXPECT_EQ(st.RequiresElevatedAdmin, c.requiresAfter);
    EXPECT_EQ(b.fakeUi.notices.size(), c.conflictShown ? 1u : 0u);
  }
}

// The two settings conflict: admin treated as non-admin, yet elevation required. In a silent run
// the error goes to MessageText instead of a notice.
TEST_F(OpenAtEndTest, TheSettingsConflictIsNotShownInASilentRun) {
  s.AdminTreatedAsNonAdmin = s.RequiresElevatedAdmin = true;
  s.Quiet = QuietMode::Silent;
  EXPECT_EQ(GetOpenAtEndMode(bench.ctx), kOpenDirect);
  EXPECT_TRUE(bench.fakeUi.notices.empty());
  EXPECT_NE(s.MessageText.find(u"QELSET.DAT SETTINGS ERROR"), ustring::npos);
}

TEST_F(OpenAtEndTest, ALaunchingProgramGetsTheCommandInsteadOfAStart) {
  const ustring command = u"C:\\Program Files\\App\\app.exe /first";
  s.CommandLine = u"/BS";
  // With "/BS", the command goes to QELBSreturn.dat with a trailing CRLF, and nothing is started.
  OpenAtEnd(bench.ctx, command);
  EXPECT_EQ(w.FileText(s.TempFolder + u"\\QELBSreturn.dat"), "C:\\Program Files\\App\\app.exe /first\r\n");
  s.CommandLine = u"/IBS";
  OpenAtEnd(bench.ctx, command);
  EXPECT_EQ(w.FileText(s.TempFolder + u"\\QELIUBSreturn.dat"), "C:\\Program Files\\App\\app.exe /first\r\n");
  EXPECT_TRUE(w.starts.empty());

  // A program that needs administrator rights ignores "/BS".
  s.CommandLine = u"/BS";
  // RequiresElevatedAdmin overrides "/BS": no return file is written and a shell start is recorded
  // instead.
  s.RequiresElevatedAdmin = true;
  w.files.clear();
  OpenAtEnd(bench.ctx, command);
  EXPECT_FALSE(w.FileExists(s.TempFolder + u"\\QELBSreturn.dat"));
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_EQ(w.starts[0].kind, StartKind::Shell);
}

TEST_F(OpenAtEndTest, DirectOpeningShowsProgramsNormallyAndDocumentsMinimized) {
  // A non-admin opens directly. The command is split into file, parameters and folder, programs
  // get show state 1, and documents get show state 2.
  s.IsAdmin = false;
  OpenAtEnd(bench.ctx, u"C:\\Program Files\\App\\app.exe /first");
  OpenAtEnd(bench.ctx, u"C:\\Program Files\\App\\guide.pdf");
  ASSERT_EQ(w.starts.size(), 2u);
  EXPECT_EQ(w.starts[0].file, u"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(w.starts[0].parameters, u"/first");
  EXPECT_EQ(w.starts[0].folder, u"C:\\Program Files\\App");
  EXPECT_EQ(w.starts[0].showState, 1);
  EXPECT_EQ(w.starts[1].file, u"C:\\Program Files\\App\\guide.pdf");
  EXPECT_EQ(w.starts[1].showState, 2);
  EXPECT_TRUE(w.waits.empty());
}

TEST_F(OpenAtEndTest, AtMediumIntegrityAndBackToTheOrdinaryStartWhenNoProcessCanServe) {
  // With UAC on, an elevated admin starts programs at medium integrity. A document goes through
  // cmd.exe /D /S /C with doubled quotes and show state 0.
  UacOn();
  OpenAtEnd(bench.ctx, u"C:\\App\\app.exe");
  OpenAtEnd(bench.ctx, u"C:\\App\\guide.pdf");
  ASSERT_EQ(w.starts.size(), 2u);
  EXPECT_EQ(w.starts[0].kind, StartKind::MediumIntegrity);
  EXPECT_EQ(w.starts[0].commandLine, u"C:\\App\\app.exe");
  EXPECT_EQ(w.starts[0].showState, 1);
  EXPECT_EQ(w.starts[1].commandLine, u"\"C:\\Windows\\system32\\cmd.exe\" /D /S /C \"\"C:\\App\\guide.pdf\"\"");
  EXPECT_EQ(w.starts[1].showState, 0);

  w.starts.clear();
  // The medium-integrity start gets a FakeProcess built from false, and every other kind one built
  // from true. That leaves OpenAtEnd to fall back to a shell start, with no notice shown.
  w.onStart = [](const FakeWindows::StartRecord& r) {
    return FakeWindows::FakeProcess{r.kind != StartKind::MediumIntegrity};
  };
  OpenAtEnd(bench.ctx, u"C:\\App\\app.exe");
  ASSERT_EQ(w.starts.size(), 2u);
  EXPECT_EQ(w.starts[1].kind, StartKind::Shell);
  EXPECT_EQ(w.starts[1].file, u"C:\\App\\app.exe");
  EXPECT_TRUE(bench.fakeUi.notices.empty());
}

TEST_F(OpenAtEndTest, AsTheLoggedOnUserAndTheMessageWhenThatFails) {
  // Impersonating starts both programs and documents as the logged-on user; documents again go
  // through cmd.exe with show state 0.
  s.ImpersonateUser = true;
  OpenAtEnd(bench.ctx, u"C:\\App\\app.exe");
  OpenAtEnd(bench.ctx, u"C:\\App\\guide.pdf");
  ASSERT_EQ(w.starts.size(), 2u);
  EXPECT_EQ(w.starts[0].kind, StartKind::AsUser);
  EXPECT_EQ(w.starts[0].commandLine, u"C:\\App\\app.exe");
  EXPECT_EQ(w.starts[0].folder, u"C:\\App");
  EXPECT_EQ(w.starts[0].showState, 1);
  EXPECT_EQ(w.starts[1].commandLine, u"\"C:\\Windows\\system32\\cmd.exe\" /D /S /C \"\"C:\\App\\guide.pdf\"\"");
  EXPECT_EQ(w.starts[1].showState, 0);
  EXPECT_TRUE(w.waits.empty());

  // Even REQUIRESELEVATEDADMIN:1 gives way when the program does not ask for it.
  struct Case {
    QuietMode quiet;
    size_t notices;
  } cases[] = {{QuietMode::Interactive, 1}, {QuietMode::Passive, 0}, {QuietMode::Silent, 0}};
  // Without a held user token the as-user start fails. Only an interactive run shows a notice, but
  // every quiet mode sets MessageText and clears RequiresElevatedAdmin.
  w.userTokenHeld = false;
  for (const Case& c : cases) {
    bench.fakeUi.notices.clear();
    w.starts.clear();
    s.Quiet = c.quiet;
    s.RequiresElevatedAdmin = true;
    OpenAtEnd(bench.ctx, u"C:\\App\\app.exe");
    EXPECT_FALSE(s.RequiresElevatedAdmin);
    EXPECT_TRUE(w.starts.empty()) << "nothing else is tried";
    EXPECT_EQ(bench.fakeUi.notices.size(), c.notices);
    EXPECT_EQ(s.MessageText,
              u"There was a problem running the program automatically from the installer. Please just manually run "
              u"the program.");
  }
}

TEST_F(OpenAtEndTest, ATextReadmeOpensInNotepad) {
  s.IsAdmin = false;
  // The ".TXT" extension matches regardless of case. OpenReadme is rewritten into a notepad
  // command line, and notepad is started with the readme as its parameter. The .rtf readme opens
  // directly with show state 2.
  s.OpenReadme = u"C:\\App\\ReadMe.TXT";
  OpenReadmeAtEnd(bench.ctx);
  EXPECT_EQ(s.OpenReadme, u"\"C:\\Windows\\notepad.exe\" C:\\App\\ReadMe.TXT");
  s.OpenReadme = u"C:\\App\\ReadMe.rtf";
  OpenReadmeAtEnd(bench.ctx);
  ASSERT_EQ(w.starts.size(), 2u);
  EXPECT_EQ(w.starts[0].file, u"C:\\Windows\\notepad.exe");
  EXPECT_EQ(w.starts[0].parameters, u"C:\\App\\ReadMe.TXT");
  EXPECT_EQ(w.starts[0].showState, 1);
  EXPECT_EQ(w.starts[1].file, u"C:\\App\\ReadMe.rtf");
  EXPECT_EQ(w.starts[1].showState, 2);
}

}  // namespace
}  // namespace qel
