// Self-registration against real DLLs: the test DLL built beside this
// program (tests/win/selfreg_dll) writes HKCU\Software\QelSelfRegTest
// values named after its own path when it registers, and removes them when
// it unregisters. It is copied into a folder with a blank in its name.
#include "install/files/self_registration.h"

#include "install_files_support.h"

namespace qel::win32::test {
namespace {

constexpr char16_t kTestKey[] = u"Software\\QelSelfRegTest";

class SelfRegistrationOnWindows : public EngineOnWindows {
 protected:
  static void SetUpTestSuite() { StartWineDesktop(); }
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(W(folder_), nullptr));
    ASSERT_TRUE(CopyFileW(W(BesideOwnProgram(u"qel_selfreg_test.dll")), W(dll_), FALSE));
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, W(ustring(kTestKey))); }

  // What the DLL at `path` wrote under the value name path + suffix.
  std::optional<ustring> Written(const ustring& suffix, const ustring& path) {
    auto value = ReadRaw(HKEY_CURRENT_USER, kTestKey, path + suffix, 0);
    if (!value) return std::nullopt;
    return value->Text();
  }
  std::optional<ustring> Written(const ustring& suffix = u"") { return Written(suffix, dll_); }
  bool Loaded(const ustring& path) { return GetModuleHandleW(W(path)) != nullptr; }

  TempFolder temp_;
  ustring folder_ = temp_ / u"App Files";
  ustring dll_ = folder_ + u"\\qel selfreg.dll";
};

TEST_F(SelfRegistrationOnWindows, AFileOfThisProgramsBitnessRegistersInProcess) {
  // The header says 64-bit, whatever the item says.
  RegistrationOutcome reg = RegisterFile(ctx_, dll_, false);
  EXPECT_EQ(reg.route, RegistrationRoute::InProcess);
  EXPECT_TRUE(reg.ok);
  EXPECT_EQ(reg.call.status, LibraryCallStatus::Ran);
  EXPECT_EQ(reg.call.returned, uint32_t(S_OK));
  EXPECT_EQ(Written(), ustring(u"registered"));
  // The entry point ran in a COM apartment, as under regsvr32.
  EXPECT_EQ(Written(u"|com"), ustring(u"sta"));
  EXPECT_FALSE(Loaded(dll_));

  RegistrationOutcome unreg = UnregisterFile(ctx_, dll_, false);
  EXPECT_TRUE(unreg.ok);
  EXPECT_EQ(unreg.call.returned, uint32_t(S_OK));
  EXPECT_EQ(Written(), std::nullopt);
  // Its HRESULT comes back as it is: nothing was left to remove.
  EXPECT_EQ(SelfUnregister(ctx_, dll_).call.returned, uint32_t(S_FALSE));
  EXPECT_FALSE(Loaded(dll_));
}

TEST_F(SelfRegistrationOnWindows, AnEntryPointThatDoesNotEndInTimeIsLeftRunning) {
  ULONGLONG start = GetTickCount64();
  LibraryCallResult call = os_.system.RunLibraryExport(dll_, "QelSlowRegister", 300);
  EXPECT_EQ(call.status, LibraryCallStatus::TimedOut);
  EXPECT_LT(GetTickCount64() - start, 2000u);
  // Still running, so still loaded.
  EXPECT_TRUE(Loaded(dll_));
  EXPECT_EQ(Written(u"|slow"), std::nullopt);

  // It ends by itself (after 3 s) and its thread frees the DLL.
  for (int i = 0; i < 100 && (Loaded(dll_) || !Written(u"|slow")); ++i) Sleep(100);
  EXPECT_EQ(Written(u"|slow"), ustring(u"ended"));
  EXPECT_FALSE(Loaded(dll_));
}

LRESULT CALLBACK AnswerSeventySeven(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 7) return 77;
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(SelfRegistrationOnWindows, SetupsWindowsAnswerARegistrationThatSendsThemMessages) {
  // A window of this thread, as Setup's wizard is while it registers.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = AnswerSeventySeven;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QelSelfRegTestWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(L"QelSelfRegTestWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  // Clicks meant for the wizard stay queued while the registration runs.
  PostMessageW(window, WM_APP + 8, 0, 0);

  LibraryCallResult call = os_.system.RunLibraryExport(dll_, "QelSendToTestWindow", 5000);
  EXPECT_EQ(call.status, LibraryCallStatus::Ran);
  EXPECT_EQ(call.returned, uint32_t(S_OK));
  MSG queued;
  EXPECT_TRUE(PeekMessageW(&queued, window, WM_APP + 8, WM_APP + 8, PM_REMOVE));
  DestroyWindow(window);
  UnregisterClassW(L"QelSelfRegTestWindow", GetModuleHandleW(nullptr));
}

TEST_F(SelfRegistrationOnWindows, WhatCannotBeRunIsNoRegistration) {
  LibraryCallResult noExport = os_.system.RunLibraryExport(dll_, "NoSuchExport", 1000);
  EXPECT_EQ(noExport.status, LibraryCallStatus::NoEntryPoint);
  EXPECT_EQ(noExport.error, uint32_t(ERROR_PROC_NOT_FOUND));
  EXPECT_FALSE(Loaded(dll_));

  ustring notADll = folder_ + u"\\text.dll";
  ASSERT_TRUE(os_.files.WriteFile(notADll, std::vector<uint8_t>(2048, 'x')));
  RegistrationOutcome text = SelfRegister(ctx_, notADll);
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.call.status, LibraryCallStatus::NotLoaded);
  EXPECT_NE(text.call.error, 0u);

  RegistrationOutcome missing = SelfRegister(ctx_, folder_ + u"\\missing.dll");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.call.error, 2u);
}

TEST_F(SelfRegistrationOnWindows, Regsvr32OfAFolderRegistersAndUnregisters) {
  // The system folder's regsvr32 has this DLL's bitness.
  RegistrationOutcome reg = RegSvr32Register(ctx_, state_.SystemFolder, dll_);
  EXPECT_EQ(reg.route, RegistrationRoute::RegSvr32);
  EXPECT_TRUE(reg.ok) << reg.run.exitCode;
  EXPECT_EQ(reg.commandLine, u"\"" + state_.SystemFolder + u"\\regsvr32.exe\" /s \"" + dll_ + u"\"");
  EXPECT_EQ(Written(), ustring(u"registered"));

  RegistrationOutcome unreg = RegSvr32Unregister(ctx_, state_.SystemFolder, dll_);
  EXPECT_TRUE(unreg.ok) << unreg.run.exitCode;
  EXPECT_EQ(Written(), std::nullopt);

  // A folder without regsvr32.exe starts nothing.
  RegistrationOutcome none = RegSvr32Register(ctx_, folder_, dll_);
  EXPECT_FALSE(none.ok);
  EXPECT_FALSE(none.run.started);
  EXPECT_EQ(Written(), std::nullopt);
}

}  // namespace
}  // namespace qel::win32::test
