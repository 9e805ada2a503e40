/*
 * Tests for shared DLL reference counts kept under kSharedDllsKey in HKEY_LOCAL_MACHINE.
 * UpdateSharedDllCount adds or releases one user of a file in the registry view of its bitness. It
 * reports the counts before and after, a result code, the view and the value name.
 * SharedDllValueName maps a System32 target to the folder where the file lands. Stored and Store
 * read and write the fake registry directly in a given view, and Update calls the function for the
 * fixed kDll path.
 */
#include <gtest/gtest.h>

#include "file_test_bench.h"
#include "install/files/shared_dlls.h"

namespace qel {
namespace {

using test::FilesBench;

constexpr char16_t kDll[] = u"C:\\Program Files (x86)\\Common Files\\Vendor\\shared.dll";

class SharedDllCountTest : public ::testing::Test {
 protected:
  // Reads the value named by name, kDll unless given, straight from the fake registry in the
  // chosen view; returns nullopt when it is absent.
  std::optional<RegistryValue> Stored(RegistryView view, const ustring& name = kDll) {
    return bench.windows.QueryValue(RootKey::LocalMachine, kSharedDllsKey, name, view);
  }
  void Store(RegistryView view, const RegistryValue& value) {
    ASSERT_TRUE(bench.windows.SetValue(RootKey::LocalMachine, kSharedDllsKey, kDll, value, view));
  }
  // Per the rows, preExisting changes the result only when no count is stored yet.
  SharedCountChange Update(bool is64Bit, SharedCountMode mode, bool preExisting = false) {
    return UpdateSharedDllCount(bench.ctx, kDll, is64Bit, mode, preExisting);
  }

  FilesBench bench;
};

// Add with no count gives 1, or 2 when the file was already there, because its unknown user counts
// too. A count n becomes n+1, and 0 becomes 1. Release of n above 1 writes n-1, while release of
// 1, of 0 or of no count deletes the value and reports kSharedCountGone. Every row runs in both
// views.
TEST_F(SharedDllCountTest, AddAndReleaseFromEachStartingCount) {
  using Mode = SharedCountMode;
  struct Case {
    const char* what;
    std::optional<uint32_t> before;
    Mode mode;
    bool preExisting;
    int result;
    std::optional<uint32_t> after;
  } cases[] = {
      {"new file", std::nullopt, Mode::Add, false, kSharedCountWritten, 1},
      {"file that was there uncounted: its unknown user counts too", std::nullopt, Mode::Add, true,
       kSharedCountWritten, 2},
      {"counted file that was there", 3, Mode::Add, true, kSharedCountWritten, 4},
      {"count of 0", 0, Mode::Add, false, kSharedCountWritten, 1},
      {"release of a shared file", 3, Mode::Release, false, kSharedCountWritten, 2},
      {"release of the last user deletes the count", 1, Mode::Release, false, kSharedCountGone, std::nullopt},
      {"release of a count of 0", 0, Mode::Release, false, kSharedCountGone, std::nullopt},
      {"release without a count", std::nullopt, Mode::Release, false, kSharedCountGone, std::nullopt},
  };
  for (const Case& c : cases) {
    for (bool is64Bit : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (is64Bit ? ", 64-bit" : ", 32-bit"));
      // Clearing all keys keeps one row's or one view's count from leaking into the next.
      bench.windows.registryKeys.clear();
      RegistryView view = is64Bit ? RegistryView::Bits64 : RegistryView::Bits32;
      if (c.before) Store(view, RegistryValue::Dword(*c.before));

      SharedCountChange change = Update(is64Bit, c.mode, c.preExisting);
      EXPECT_EQ(change.result, c.result);
      EXPECT_EQ(change.view, view);
      EXPECT_EQ(change.valueName, kDll);
      EXPECT_EQ(change.before, c.before);
      EXPECT_EQ(change.after, c.after);
      std::optional<RegistryValue> stored = Stored(view);
      // A count that is left must be a REG_DWORD holding exactly the after value, and a released
      // last count must leave no value at all.
      ASSERT_EQ(stored.has_value(), c.after.has_value());
      if (stored) {
        EXPECT_EQ(stored->type, RegistryValue::Type::Dword);
        EXPECT_EQ(stored->number, *c.after);
      }
    }
  }
}

// The 64-bit view holds 5. A 32-bit Add starts from nothing and writes 1 under the Wow6432Node
// copy of the key, leaving the 5 alone. A 64-bit Release then takes 5 to 4 and leaves the 32-bit
// 1.
TEST_F(SharedDllCountTest, EachBitnessCountsInItsOwnView) {
  Store(RegistryView::Bits64, RegistryValue::Dword(5));
  // The 32-bit count of the same name is separate: a 32-bit product knows
  // nothing of the 64-bit file's users.
  EXPECT_EQ(Update(false, SharedCountMode::Add).after, 1u);
  EXPECT_EQ(Stored(RegistryView::Bits64)->number, 5u);
  EXPECT_TRUE(bench.windows.registryKeys.count(
      u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"));

  EXPECT_EQ(Update(true, SharedCountMode::Release).after, 4u);
  EXPECT_EQ(Stored(RegistryView::Bits32)->number, 1u);
}

// Empty text and empty binary read as no count, so a pre-existing Add writes 2. Text "4" reads as
// 4 and becomes 5. Each write replaces the old type with REG_DWORD.
TEST_F(SharedDllCountTest, EmptyAndTextCountsAsOtherInstallersLeaveThem) {
  struct Case {
    const char* what;
    RegistryValue value;
    std::optional<uint32_t> before;
  } cases[] = {
      {"empty text counts as absent", RegistryValue::String(u""), std::nullopt},
      {"count as text", RegistryValue::String(u"4"), 4},
      {"empty binary counts as absent", [] {
         RegistryValue v;
         v.type = RegistryValue::Type::Binary;
         return v;
       }(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bench.windows.registryKeys.clear();
    Store(RegistryView::Bits32, c.value);
    SharedCountChange change = Update(false, SharedCountMode::Add, true);
    EXPECT_EQ(change.before, c.before);
    // Absent and pre-existing: 2; else one more, now as REG_DWORD.
    EXPECT_EQ(Stored(RegistryView::Bits32)->type, RegistryValue::Type::Dword);
    EXPECT_EQ(Stored(RegistryView::Bits32)->number, c.before ? *c.before + 1 : 2u);
  }
}

// With SetValue failing, both Add and Release report kSharedCountFailed, keep after at the stored
// 3 and leave the registry at 3. The fresh 32-bit Add has no stored count to fall back on, so its
// after is nullopt.
TEST_F(SharedDllCountTest, AFailedWriteIsReportedAndLeavesTheCount) {
  Store(RegistryView::Bits64, RegistryValue::Dword(3));
  bench.windows.registryFault = [](std::string_view call, const ustring&) -> uint32_t {
    return call == "SetValue" ? 5 : 0;
  };
  for (SharedCountMode mode : {SharedCountMode::Add, SharedCountMode::Release}) {
    SharedCountChange change = Update(true, mode);
    EXPECT_EQ(change.result, kSharedCountFailed);
    EXPECT_EQ(change.after, 3u);
    EXPECT_EQ(Stored(RegistryView::Bits64)->number, 3u);
  }
  // A new count that cannot be written is no count.
  SharedCountChange fresh = Update(false, SharedCountMode::Add);
  EXPECT_EQ(fresh.result, kSharedCountFailed);
  EXPECT_EQ(fresh.after, std::nullopt);
}

// The system folder is matched ignoring case. On 64-bit Windows with redirection on, that part of
// the path, subfolders included, becomes SysWOW64; with redirection off it takes the SystemFolder
// spelling. On 32-bit Windows, or outside the system folder, the target comes back unchanged.
TEST(SharedDllValueNameTest, SystemFolderTargetsAreNamedWhereTheFileLands) {
  struct Case {
    const char* what;
    bool is64BitOs, redirectionOff;
    ustring target, expected;
  } cases[] = {
      {"redirected to the 32-bit system folder", true, false, u"C:\\WINDOWS\\SYSTEM32\\qel.ocx",
       u"C:\\Windows\\SysWOW64\\qel.ocx"},
      {"redirection off: the 64-bit system folder", true, true, u"C:\\WINDOWS\\SYSTEM32\\qel.ocx",
       u"C:\\Windows\\system32\\qel.ocx"},
      {"below the system folder", true, false, u"C:\\Windows\\System32\\Vendor\\qel.dll",
       u"C:\\Windows\\SysWOW64\\Vendor\\qel.dll"},
      {"32-bit Windows has one system folder", false, false, u"C:\\WINDOWS\\SYSTEM32\\qel.ocx",
       u"C:\\WINDOWS\\SYSTEM32\\qel.ocx"},
      {"outside the system folder", true, false, u"C:\\Program Files (x86)\\App\\qel.dll",
       u"C:\\Program Files (x86)\\App\\qel.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupState state;
    state.SystemFolder = u"C:\\Windows\\system32";
    // The 32-bit rows leave SysWow64Folder empty, matching Is64BitOs false.
    state.SysWow64Folder = c.is64BitOs ? u"C:\\Windows\\SysWOW64" : u"";
    state.Is64BitOs = c.is64BitOs;
    state.FsRedirectionOff = c.redirectionOff;
    EXPECT_EQ(SharedDllValueName(state, c.target), c.expected);
  }
}

}  // namespace
}  // namespace qel
