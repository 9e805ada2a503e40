// The in-memory Windows itself: its registry must behave as 64-bit Windows
// does (the Windows tests check the same facts against Wine's registry), and
// its fault injection must fail exactly the calls a test names.
#include <gtest/gtest.h>

#include "core/log_writer.h"
#include "fakes/fake_windows.h"

namespace qel {
namespace {

using fake::FakeWindows;

constexpr auto kBits32 = RegistryView::Bits32;
constexpr auto kBits64 = RegistryView::Bits64;
constexpr auto kMachine = RootKey::LocalMachine;
constexpr auto kUser = RootKey::CurrentUser;

// Gives SCOPED_TRACE a readable label, so a failing loop iteration names the view it ran in.
const char* ViewName(RegistryView view) { return view == kBits64 ? "64-bit view" : "32-bit view"; }
// Flips a view, so the case table can check the same path through the opposite view from the one
// it was written in.
RegistryView Other(RegistryView view) { return view == kBits64 ? kBits32 : kBits64; }

class FakeRegistryTest : public ::testing::Test {
 protected:
  // Each TEST_F gets its own fresh FakeWindows, so keys made in one test never reach another.
  FakeWindows w;
};

TEST_F(FakeRegistryTest, CreatingAKeyCreatesItsParentsInThatView) {
  EXPECT_FALSE(w.KeyExists(kMachine, u"SOFTWARE\\Vendor", kBits64));
  // None of the parent levels exist beforehand, so one CreateKey call must make all three, as the
  // loop below checks.
  ASSERT_TRUE(w.CreateKey(kMachine, u"SOFTWARE\\Vendor\\App\\Sub", kBits64));
  for (const char16_t* level : {u"SOFTWARE\\Vendor", u"SOFTWARE\\Vendor\\App", u"SOFTWARE\\Vendor\\App\\Sub"})
    EXPECT_TRUE(w.KeyExists(kMachine, level, kBits64)) << ToUtf8(level);

  // Through the 32-bit view the levels are those of that view.
  ASSERT_TRUE(w.SetValue(kUser, u"Software\\Vendor32\\App", u"v", RegistryValue::Dword(1), kBits32));
  // Under HKLM a 32-bit write of SOFTWARE\Vendor32 is stored under SOFTWARE\Wow6432Node, so the
  // next three checks find it there in the 64-bit view and not at its plain path.
  ASSERT_TRUE(w.SetValue(kMachine, u"SOFTWARE\\Vendor32\\App", u"v", RegistryValue::Dword(1), kBits32));
  EXPECT_TRUE(w.KeyExists(kMachine, u"SOFTWARE\\Vendor32", kBits32));
  EXPECT_TRUE(w.KeyExists(kMachine, u"SOFTWARE\\Wow6432Node\\Vendor32", kBits64));
  EXPECT_FALSE(w.KeyExists(kMachine, u"SOFTWARE\\Vendor32", kBits64));
  // The HKCU write above, also made through the 32-bit view, is not redirected, so its parent
  // shows up at the same path in the 64-bit view.
  EXPECT_TRUE(w.KeyExists(kUser, u"Software\\Vendor32", kBits64));

  // A shared key made through the 32-bit view: its parents are there in
  // both views.
  ASSERT_TRUE(w.CreateKey(kMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\app.exe", kBits32));
  // App Paths is a shared key, so its parents cannot sit under Wow6432Node: CurrentVersion must
  // exist at its plain path through both views.
  for (RegistryView view : {kBits32, kBits64})
    EXPECT_TRUE(w.KeyExists(kMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", view)) << ViewName(view);
}

TEST_F(FakeRegistryTest, TheRootsAndWindowsOwnTopKeysAreThereFromTheStart) {
  for (RegistryView view : {kBits32, kBits64}) {
    SCOPED_TRACE(ViewName(view));
    for (RootKey root : {RootKey::ClassesRoot, kUser, kMachine, RootKey::Users, RootKey::CurrentConfig})
      EXPECT_TRUE(w.KeyExists(root, u"", view));
    for (const char16_t* key : {u"SOFTWARE", u"SOFTWARE\\Classes", u"SYSTEM", u"HARDWARE"})
      EXPECT_TRUE(w.KeyExists(kMachine, key, view)) << ToUtf8(key);
    EXPECT_TRUE(w.KeyExists(kUser, u"Software\\Classes", view));
    // Only Windows' own keys are pre-made; a vendor key must not be there until a test creates it.
    EXPECT_FALSE(w.KeyExists(kMachine, u"SOFTWARE\\Vendor", view));
  }
}

TEST_F(FakeRegistryTest, EachKeyLandsWhereWindowsKeepsIt) {
  struct Case {
    const char* label;
    RootKey root;
    ustring key;
    RegistryView view;
    ustring seenInSixtyFourBitView;  // under HKLM unless the root is HKCU
    // True when the key, written through c.view, is also visible at the same path through the
    // other view, which holds for shared and unredirected keys only.
    bool sameInOtherView;
  } cases[] = {
      {"32-bit software", kMachine, u"SOFTWARE\\Vendor", kBits32, u"SOFTWARE\\Wow6432Node\\Vendor", false},
      {"64-bit software", kMachine, u"SOFTWARE\\Vendor", kBits64, u"SOFTWARE\\Vendor", false},
      {"names in any case", kMachine, u"software\\vendor", kBits32, u"SOFTWARE\\WOW6432NODE\\VENDOR", false},
      {"32-bit uninstall entry", kMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App", kBits32,
       u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App", false},
      {"Wow6432Node named outright", kMachine, u"SOFTWARE\\Wow6432Node\\Vendor", kBits32,
       u"SOFTWARE\\Wow6432Node\\Vendor", true},
      {"file type, shared", kMachine, u"SOFTWARE\\Classes\\.qel", kBits32, u"SOFTWARE\\Classes\\.qel", true},
      {"COM class, redirected", kMachine, u"SOFTWARE\\Classes\\CLSID\\{0A}", kBits32,
       u"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{0A}", false},
      {"COM class through the Wow6432Node link", kMachine, u"SOFTWARE\\Classes\\Interface\\{0B}", kBits32,
       u"SOFTWARE\\Wow6432Node\\Classes\\Interface\\{0B}", false},
      {"classes root, COM class", RootKey::ClassesRoot, u"CLSID\\{0C}", kBits32,
       u"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{0C}", false},
      {"classes root, file type", RootKey::ClassesRoot, u".qel2", kBits64, u"SOFTWARE\\Classes\\.qel2", true},
      {"App Paths, shared", kMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\app.exe", kBits32,
       u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\app.exe", true},
      {"policies, shared", kMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", kBits32,
       u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", true},
      {"system, not redirected", kMachine, u"SYSTEM\\CurrentControlSet\\Services\\App", kBits32,
       u"SYSTEM\\CurrentControlSet\\Services\\App", true},
      {"hardware, not redirected", kMachine, u"HARDWARE\\DESCRIPTION\\System", kBits32, u"HARDWARE\\DESCRIPTION\\System",
       true},
      {"current user, shared", kUser, u"Software\\Vendor", kBits32, u"Software\\Vendor", true},
      {"current user's file type, shared", kUser, u"Software\\Classes\\.qel", kBits32, u"Software\\Classes\\.qel", true},
      {"current user's COM class, redirected", kUser, u"Software\\Classes\\CLSID\\{0D}", kBits32,
       u"Software\\Classes\\Wow6432Node\\CLSID\\{0D}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new FakeWindows per case keeps one case's keys from making another's "other view" check
    // pass.
    FakeWindows fresh;
    ASSERT_TRUE(fresh.SetValue(c.root, c.key, u"Where", RegistryValue::Dword(7), c.view));
    // The expected place is always stated as a path under HKLM or HKCU, so a ClassesRoot write is
    // looked up under HKLM, e.g. CLSID\{0C} through 32-bit is expected at HKLM
    // SOFTWARE\Classes\Wow6432Node\CLSID\{0C}.
    RootKey seenRoot = c.root == kUser ? kUser : kMachine;
    // Reading through the 64-bit view, where no redirection applies, shows where the value was
    // really stored.
    auto seen = fresh.QueryValue(seenRoot, c.seenInSixtyFourBitView, u"Where", kBits64);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->number, 7u);
    // For "COM class, redirected", the 64-bit view at SOFTWARE\Classes\CLSID\{0A} must be empty
    // (false); for "Wow6432Node named outright", both views reach the same path (true).
    EXPECT_EQ(fresh.ValueExists(c.root, c.key, u"Where", Other(c.view)), c.sameInOtherView);
    EXPECT_EQ(fresh.KeyExists(c.root, c.key, Other(c.view)), c.sameInOtherView);
  }
}

// What the Windows tests check against Wine's registry holds here too.
TEST_F(FakeRegistryTest, AgreesWithWhatWineShows) {
  // Mixed-case "Software" must still match Windows' own SOFTWARE key, since names compare in any
  // case.
  const ustring key = u"Software\\QelWinTests";
  // The same tree, a value, an empty subkey and a top-level value, is built once through each
  // view, giving two separate copies under HKLM.
  for (RegistryView view : {kBits32, kBits64}) {
    SCOPED_TRACE(ViewName(view));
    ASSERT_TRUE(w.SetValue(kMachine, key + u"\\A\\B", u"v", RegistryValue::String(u"x"), view));
    ASSERT_TRUE(w.CreateKey(kMachine, key + u"\\A\\C", view));
    ASSERT_TRUE(w.SetValue(kMachine, key, u"top", RegistryValue::Dword(7), view));
  }
  // Deleting takes the subkeys and leaves the other view alone.
  EXPECT_TRUE(w.DeleteKey(kMachine, key, kBits32));
  EXPECT_FALSE(w.KeyExists(kMachine, key, kBits32));
  // The 32-bit copy is checked at its stored path to show the whole subtree, not only the named
  // key, is gone.
  EXPECT_FALSE(w.KeyExists(kMachine, u"Software\\Wow6432Node\\QelWinTests\\A\\C", kBits64));
  // The 64-bit copy, stored apart, must survive the 32-bit delete.
  EXPECT_TRUE(w.KeyExists(kMachine, key + u"\\A\\B", kBits64));
  EXPECT_TRUE(w.DeleteKey(kMachine, key, kBits64));
  // Gone already: a failure the caller can see.
  w.lastError = 0;
  EXPECT_FALSE(w.DeleteKey(kMachine, key, kBits64));
  EXPECT_EQ(w.LastError(), 2u);

  // Missing values and keys fail with "not found".
  ASSERT_TRUE(w.SetValue(kMachine, key, u"Gone", RegistryValue::Dword(1), kBits64));
  EXPECT_TRUE(w.DeleteValue(kMachine, key, u"Gone", kBits64));
  // The value was removed just above, so a second delete of it must fail.
  EXPECT_FALSE(w.DeleteValue(kMachine, key, u"Gone", kBits64));
  w.lastError = 0;
  // A missing value and a missing key (next) both report the same "not found" code.
  EXPECT_FALSE(w.QueryValue(kMachine, key, u"Gone", kBits64).has_value());
  EXPECT_EQ(w.LastError(), 2u);
  w.lastError = 0;
  EXPECT_FALSE(w.QueryValue(kMachine, key + u"\\NoSuchKey", u"x", kBits64).has_value());
  EXPECT_EQ(w.LastError(), 2u);

  // A whole hive is never deleted.
  EXPECT_FALSE(w.DeleteKey(kMachine, u"", kBits64));
  // No reset precedes this, so reading 87 instead of the earlier 2 shows the refused hive deletion
  // set its own error.
  EXPECT_EQ(w.LastError(), 87u);
  EXPECT_TRUE(w.KeyExists(kMachine, u"", kBits64));
}

TEST_F(FakeRegistryTest, AnInjectedFaultFailsOnlyTheNamedCallOnTheMatchingKeys) {
  std::vector<std::pair<std::string, ustring>> asked;
  // Writes to the 32-bit copy of the software keys are denied.
  w.registryFault = [&](std::string_view call, const ustring& key) -> uint32_t {
    // Records every call the hook is asked about, so the test can see the key path the fake hands
    // it.
    asked.emplace_back(std::string(call), key);
    // Any nonzero return makes the call fail with that code, and 0 lets it go ahead. The trailing
    // backslash means only keys below Wow6432Node match.
    return call == "SetValue" && StartsWithNoCase(key, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\") ? 5u : 0u;
  };
  // Written through the 32-bit view, this key resolves to the Wow6432Node path and is refused.
  EXPECT_FALSE(w.SetValue(kMachine, u"SOFTWARE\\Vendor", u"v", RegistryValue::Dword(1), kBits32));
  EXPECT_EQ(w.LastError(), 5u);
  // The refusal comes before any parent key is made, so a denied write leaves no trace.
  EXPECT_FALSE(w.KeyExists(kMachine, u"SOFTWARE\\Wow6432Node\\Vendor", kBits64)) << "nothing was created";
  EXPECT_TRUE(w.SetValue(kMachine, u"SOFTWARE\\Vendor", u"v", RegistryValue::Dword(1), kBits64));
  // Same key and view, but the hook refuses only SetValue, so CreateKey succeeds.
  EXPECT_TRUE(w.CreateKey(kMachine, u"SOFTWARE\\Vendor", kBits32)) << "another call on the same key";
  ASSERT_GE(asked.size(), 1u);
  // The hook receives the full path after redirection, with the root spelled out, not the path the
  // caller passed.
  EXPECT_EQ(asked[0], (std::pair<std::string, ustring>{"SetValue", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Vendor"}));

  // Every call can be refused, with the error it is given.
  struct Case {
    const char* call;
    std::function<bool()> run;
  } cases[] = {
      {"KeyExists", [&] { return w.KeyExists(kMachine, u"SOFTWARE\\Vendor", kBits64); }},
      {"ValueExists", [&] { return w.ValueExists(kMachine, u"SOFTWARE\\Vendor", u"v", kBits64); }},
      {"QueryValue", [&] { return w.QueryValue(kMachine, u"SOFTWARE\\Vendor", u"v", kBits64).has_value(); }},
      {"CreateKey", [&] { return w.CreateKey(kMachine, u"SOFTWARE\\Vendor\\New", kBits64); }},
      {"SetValue", [&] { return w.SetValue(kMachine, u"SOFTWARE\\Vendor", u"w", RegistryValue::Dword(2), kBits64); }},
      {"DeleteValue", [&] { return w.DeleteValue(kMachine, u"SOFTWARE\\Vendor", u"v", kBits64); }},
      {"DeleteKey", [&] { return w.DeleteKey(kMachine, u"SOFTWARE\\Vendor", kBits64); }},
  };
  // Every case runs on the same w, so each refused call must also leave the registry as it was for
  // the checks after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string refused = c.call;
    // The name is copied into the lambda, so the hook stays valid after this loop iteration ends.
    w.registryFault = [refused](std::string_view call, const ustring&) { return call == refused ? 1009u : 0u; };
    w.lastError = 0;
    // Even KeyExists, whose key does exist, must answer false once refused.
    EXPECT_FALSE(c.run());
    EXPECT_EQ(w.LastError(), 1009u);
  }
  w.registryFault = nullptr;
  // Refused SetValue and DeleteValue calls left v at 1, and the refused DeleteKey left the key in
  // place.
  EXPECT_EQ(w.QueryValue(kMachine, u"SOFTWARE\\Vendor", u"v", kBits64)->number, 1u) << "refused calls changed nothing";
  EXPECT_FALSE(w.KeyExists(kMachine, u"SOFTWARE\\Vendor\\New", kBits64));
}

TEST_F(FakeRegistryTest, ARefusedSubkeyStopsTheDeletionLikeWindows) {
  for (const char16_t* key : {u"SOFTWARE\\Vendor\\A", u"SOFTWARE\\Vendor\\B", u"SOFTWARE\\Vendor\\B\\Deep"})
    ASSERT_TRUE(w.CreateKey(kMachine, key, kBits64));
  w.registryFault = [](std::string_view call, const ustring& key) {
    return call == "DeleteKey" && EqualsNoCase(key, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\A") ? 5u : 0u;
  };
  // Deleting recurses through the subkeys. When A's delete is refused, its error reaches the
  // caller and Vendor, still holding A, cannot go.
  EXPECT_FALSE(w.DeleteKey(kMachine, u"SOFTWARE\\Vendor", kBits64));
  EXPECT_EQ(w.LastError(), 5u);
  // The deepest keys went first; the refused one and its parent stay.
  EXPECT_FALSE(w.KeyExists(kMachine, u"SOFTWARE\\Vendor\\B", kBits64));
  EXPECT_TRUE(w.KeyExists(kMachine, u"SOFTWARE\\Vendor\\A", kBits64));
  EXPECT_TRUE(w.KeyExists(kMachine, u"SOFTWARE\\Vendor", kBits64));
}

// ---- file faults on appends

TEST(FakeFilesTest, AppendsFailLikeWindowsAndByInjection) {
  FakeWindows w;
  const ustring log = u"C:\\Dist\\log.txt";
  // The file starts as "a"; every failing case below must leave exactly that.
  w.AddFile(log, "a");
  struct Case {
    const char* label;
    std::function<void()> arrange;
    uint32_t error;
  } cases[] = {
      {"injected", [&] { w.fileFault = [](std::string_view call, const ustring&) { return call == "AppendFile" ? 112u : 0u; }; }, 112},
      {"held without sharing", [&] { w.heldElsewhere.insert(log); }, 32},
      {"read-only", [&] { w.attributes[log] = 1; }, 5},
      {"missing", [&] { w.files.erase(log); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    EXPECT_FALSE(w.AppendFile(log, {'b'}));
    EXPECT_EQ(w.LastError(), c.error);
    // Every fault source is cleared after each case, so the next case fails only from its own
    // condition.
    w.fileFault = nullptr;
    w.heldElsewhere.clear();
    w.attributes.clear();
    // Only the "missing" case removed the file; it is put back with its first contents.
    if (!w.FileExists(log)) w.AddFile(log, "a");
    EXPECT_EQ(w.FileText(log), "a") << "nothing was appended";
  }
  EXPECT_TRUE(w.AppendFile(log, {'b'}));
  EXPECT_EQ(w.FileText(log), "ab");
  // The fake records each file call as "name path", and the successful append is the latest.
  EXPECT_EQ(w.fileCalls.back(), "AppendFile " + ToUtf8(log));
}

TEST(FakeFilesTest, ALogAppendMadeToFailKeepsTheLinesForTheNextFlush) {
  FakeWindows w;
  // The context ties the setup state to the fake's Platform, so log writes reach FakeWindows'
  // files.
  Platform os = w.platform();
  SetupState state;
  SetupContext ctx{state, os};
  state.LogFilePath = u"C:\\Dist\\install.log";
  state.LogOpen = true;
  w.AddFile(state.LogFilePath, "");
  // The line is held in memory, not yet appended: the failed flush below leaves the file empty.
  WriteLogPlain(ctx, u"first");
  w.fileFault = [](std::string_view call, const ustring& path) {
    return call == "AppendFile" && EqualsNoCase(path, u"C:\\Dist\\install.log") ? 33u : 0u;
  };
  // The append for the log path is refused, so FlushLog reports failure and must keep the pending
  // line.
  EXPECT_FALSE(FlushLog(ctx));
  EXPECT_EQ(w.FileText(state.LogFilePath), "");
  w.fileFault = nullptr;
  EXPECT_TRUE(FlushLog(ctx));
  // The kept line is written once, ended with a carriage return and line feed, after the fault is
  // cleared.
  EXPECT_EQ(w.FileText(state.LogFilePath), "first\r\n");
}

}  // namespace
}  // namespace qel
