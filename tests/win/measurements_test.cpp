// Windows identity and the hardware measurements against the real calls.
// Wine reports the Windows version its registry names; one case runs a copy
// of this program with Wine set to Windows 7 for that copy alone.
#include "win_test_support.h"

#include <memory>

#include "checks/hardware.h"
#include "checks/windows_identity.h"
#include "core/setup_context.h"
#include "ui/ui_context.h"
#include "ui/windowless_ui.h"

namespace qel::win32::test {
namespace {

// The engine over the real platform, with a UI nobody sees.
using NoUi = WindowlessUi;

class MeasurementsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  NoUi noUi_;
  SetupUi ui_{noUi_, noUi_, noUi_};
  SetupState state_;
  UiContext ctx_{{state_, owner_->platform()}, ui_};
};

ustring RegistryText(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return u"(no key)";
  wchar_t text[256] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return U(text);
}

// What the Windows of the session says about itself, for both runs.
void ExpectIdentity(SetupContext& ctx, const ustring& build, const char16_t* expectedName) {
  IdentifyWindows(ctx);
  const SetupState& s = ctx.state;
  EXPECT_TRUE(s.IsNtPlatform);
  EXPECT_TRUE(s.Is64BitOs);
  EXPECT_EQ(ToUtf8(ToText(s.OsBuild)), ToUtf8(build));
  EXPECT_EQ(ToUtf8(s.OsName), ToUtf8(expectedName));
}

void ExpectMeasurements(SetupContext& ctx) {
  SetupState& s = ctx.state;
  MeasureHardware(ctx, u"C");
  // The session's display is 1280x1024 at 24 bits, which Windows shows as 32.
  EXPECT_EQ(s.ScreenWidth, 1280);
  EXPECT_EQ(s.ScreenHeight, 1024);
  EXPECT_GE(s.ColorBits, 24);
  SYSTEM_INFO system;
  GetNativeSystemInfo(&system);
  EXPECT_EQ(s.CpuCount, static_cast<int>(std::min<DWORD>(system.dwNumberOfProcessors, 64)));
  EXPECT_TRUE(s.CpuSpeedFirstText.ends_with(u" Mhz")) << ToUtf8(s.CpuSpeedFirstText);
  EXPECT_GT(ReadLeadingNumber(s.CpuSpeedAllText), 0) << ToUtf8(s.CpuSpeedAllText);
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  EXPECT_EQ(s.MemoryTotalText, MemorySizeText(memory.ullTotalPhys, ctx.os.system.DecimalSeparator()));
  EXPECT_TRUE(s.DiskTotalText.ends_with(u"G")) << ToUtf8(s.DiskTotalText);
  EXPECT_NE(s.DiskFreeText, u"0B");
  // Requirements far beyond and far below this computer.
  EXPECT_EQ(CheckMemory(ctx, u"4096G", 0), 0);
  EXPECT_EQ(CheckMemory(ctx, u"16M", 0), 1);
  EXPECT_EQ(CheckCpuSpeed(ctx, u"100G"), 0);
  EXPECT_NE(CheckCpuSpeed(ctx, u"10M"), 0);
  EXPECT_EQ(CheckDiskSpace(ctx, u"C", u"100000G"), 0);
  EXPECT_EQ(CheckDiskSpace(ctx, u"C", u"1M"), 1);
}

TEST_F(MeasurementsTest, WindowsTenAsTheSessionReportsIt) {
  // The build Windows records for itself: 18362 in a Windows 10 session.
  ExpectIdentity(ctx_, RegistryText(L"CurrentBuildNumber"), u"Windows 10 Version 1903");
  EXPECT_EQ(state_.OsMajor, 10);
  EXPECT_EQ(state_.OsProductType, 1);
}

TEST_F(MeasurementsTest, HardwareFactsMatchWhatWindowsReports) { ExpectMeasurements(ctx_); }

TEST_F(MeasurementsTest, DiskSpaceOfAMissingDriveIsUndetermined) {
  EXPECT_EQ(owner_->platform().system.GetDiskSpace(u"Q:\\"), std::nullopt);
  EXPECT_EQ(CheckDiskSpace(ctx_, u"Q", u"1M"), -1);
  EXPECT_EQ(state_.DiskTotalText, u"0B");
}

TEST_F(MeasurementsTest, TheThirtyTwoBitSystemFolderOfSixtyFourBitWindows) {
  wchar_t windows[MAX_PATH + 1];
  UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  ustring folder = owner_->platform().system.GetSysWow64Folder();
  EXPECT_TRUE(EqualsNoCase(folder, U(windows, n) + u"\\SysWOW64")) << ToUtf8(folder);
}

TEST_F(MeasurementsTest, DecimalSeparatorOfTheUsersLocale) {
  wchar_t separator[8] = {};
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  EXPECT_EQ(owner_->platform().system.DecimalSeparator(), U(separator));
  EXPECT_FALSE(owner_->platform().system.DecimalSeparator().empty());
}

// ---- The same under Windows 7 ----

// Runs in a copy of this program that Wine presents Windows 7 SP1 to. Wine 8
// reports that version with the server product type (3), which makes it
// Windows Server 2008 R2 SP1, the server of the same version; the name and
// the codes must follow the product type Windows reports.
TEST_F(MeasurementsTest, DISABLED_UnderWindowsSeven) {
  IdentifyWindows(ctx_);
  bool workstation = state_.OsProductType == 1;
  // Wine changes what the version calls report, not the registry.
  ExpectIdentity(ctx_, u"7601", workstation ? u"Windows 7 SP1" : u"Windows Server 2008 R2 SP1");
  EXPECT_EQ(state_.OsMajor, 6);
  EXPECT_EQ(state_.OsMinor, 1);
  EXPECT_EQ(state_.ServicePackMajor, 1);
  EXPECT_EQ(ToUtf8(state_.ServicePackText), "Service Pack 1");
  EXPECT_EQ(WindowsMatchesList(ctx_, u"7SP1"), workstation);
  EXPECT_EQ(WindowsMatchesList(ctx_, u"2008R2SP1"), !workstation);
  EXPECT_TRUE(WindowsMatchesList(ctx_, u"ALL64BIT"));
  EXPECT_FALSE(WindowsMatchesList(ctx_, u"10,11,VISTA,2008"));
  ExpectMeasurements(ctx_);
}

TEST(MeasurementsUnderWindowsSeven, ACopyOfThisProgramSeesWindowsSeven) {
  wchar_t self[4096];
  GetModuleFileNameW(nullptr, self, 4096);
  TempFolder folder;
  ustring copyName = UniqueName(u"qelwin7") + u".exe";
  ustring copy = folder / copyName;
  ASSERT_TRUE(CopyFileW(self, W(copy), FALSE));
  // Wine's per-program setting: only this copy is told it runs on Windows 7.
  ustring key = u"Software\\Wine\\AppDefaults\\" + copyName;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, W(key), L"Version", REG_SZ, L"win7", 10), ERROR_SUCCESS);
  EXPECT_TRUE(ChildTestsPass(copy, "MeasurementsTest.DISABLED_UnderWindowsSeven", 1));
  RegDeleteKeyW(HKEY_CURRENT_USER, W(key));
}

}  // namespace
}  // namespace qel::win32::test
