// Shared reference counts in the real registry, in both views.
#include "install/files/shared_dlls.h"

#include "install_files_support.h"

namespace qel::win32::test {
namespace {

// name_ is only a value name under the shared DLL key; no file is created at that path. TearDown
// deletes it from both views, so a count left by a failed check does not outlast the test.
class SharedCountsOnWindows : public EngineOnWindows {
 protected:
  void TearDown() override {
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
      DeleteRaw(HKEY_LOCAL_MACHINE, kSharedDllsKey, name_, ViewFlag(view));
  }
  // Returns the count stored in one view, and nullopt when the value is absent; a value of any
  // type other than REG_DWORD is recorded as a failure.
  std::optional<DWORD> Stored(RegistryView view) {
    auto value = ReadRaw(HKEY_LOCAL_MACHINE, kSharedDllsKey, name_, ViewFlag(view));
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, DWORD(REG_DWORD));
    return value->Dword();
  }
  SharedCountChange Change(bool is64Bit, SharedCountMode mode, bool preExisting = false) {
    return UpdateSharedDllCount(ctx_, name_, is64Bit, mode, preExisting);
  }

  ustring name_ = u"C:\\Program Files\\" + UniqueName(u"QelWinTests") + u"\\shared.dll";
};

TEST_F(SharedCountsOnWindows, EachBitnessCountsInItsOwnView) {
  using Mode = SharedCountMode;
  // The 32-bit count: a file that was there before, so its unknown user
  // counts too.
  EXPECT_EQ(Change(false, Mode::Add, true).result, kSharedCountWritten);
  // A new count for a file that was already there starts at 2: one for this install and one for
  // the file's unknown earlier user.
  EXPECT_EQ(Stored(RegistryView::Bits32), 2u);
  EXPECT_EQ(Stored(RegistryView::Bits64), std::nullopt);

  // The 64-bit count of the same path is another count.
  EXPECT_EQ(Change(true, Mode::Add).result, kSharedCountWritten);
  // Once a count exists, preExisting adds only one: the first add gives 1 and this one gives 2.
  EXPECT_EQ(Change(true, Mode::Add, true).result, kSharedCountWritten);
  EXPECT_EQ(Stored(RegistryView::Bits64), 2u);
  EXPECT_EQ(Stored(RegistryView::Bits32), 2u);

  SharedCountChange lowered = Change(true, Mode::Release);
  EXPECT_EQ(lowered.result, kSharedCountWritten);
  EXPECT_EQ(lowered.before, 2u);
  EXPECT_EQ(lowered.after, 1u);
  // Releasing at 1 deletes the value instead of storing 0, so the result is kSharedCountGone and
  // after is nullopt.
  SharedCountChange gone = Change(true, Mode::Release);
  EXPECT_EQ(gone.result, kSharedCountGone);
  EXPECT_EQ(gone.after, std::nullopt);
  EXPECT_EQ(Stored(RegistryView::Bits64), std::nullopt);
  // Releasing in the 64-bit view leaves the 32-bit count of the same path untouched.
  EXPECT_EQ(Stored(RegistryView::Bits32), 2u);

  EXPECT_EQ(Change(false, Mode::Release).result, kSharedCountWritten);
  EXPECT_EQ(Change(false, Mode::Release).result, kSharedCountGone);
  EXPECT_EQ(Stored(RegistryView::Bits32), std::nullopt);
  // Nothing left to release.
  EXPECT_EQ(Change(false, Mode::Release).result, kSharedCountGone);
}

TEST_F(SharedCountsOnWindows, ACountLeftByAnotherInstallerIsRaised) {
  // Another installer's count, written past the code under test.
  HKEY key = nullptr;
  // Writes a count of 5 straight into the 64-bit view, bypassing UpdateSharedDllCount.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(ustring(kSharedDllsKey)), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD five = 5;
  RegSetValueExW(key, W(name_), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof(five));
  RegCloseKey(key);

  SharedCountChange raised = Change(true, SharedCountMode::Add, true);
  EXPECT_EQ(raised.before, 5u);
  // The existing count already covers the earlier user, so preExisting adds one: 5 becomes 6, not
  // 7.
  EXPECT_EQ(Stored(RegistryView::Bits64), 6u);
}

}  // namespace
}  // namespace qel::win32::test
