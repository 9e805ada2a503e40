// Starting programs and named mutexes. Some cases start this test program
// itself as the child, running one of the disabled ChildProcess tests below.
#include "win_test_support.h"

#include <thread>

namespace qel::win32::test {
namespace {

const wchar_t kReleaseEventVariable[] = L"QEL_TEST_RELEASE_EVENT";

ustring Quoted(const ustring& path) { return u"\"" + path + u"\""; }

ustring Cmd(const ustring& arguments) { return Quoted(SystemFolderU() + u"\\cmd.exe") + u" /c " + arguments; }

// This program, running only the given disabled test.
ustring SelfRunning(const char* test) {
  wchar_t self[4096];
  GetModuleFileNameW(nullptr, self, 4096);
  return Quoted(U(self)) + u" --gtest_also_run_disabled_tests --gtest_filter=ChildProcess.DISABLED_" +
         FromAscii(test);
}

// ---- Children ----

// Ends with 100 + the show state it was asked for, or 99 when none.
TEST(ChildProcess, DISABLED_ExitWithShowState) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  ExitProcess((startup.dwFlags & STARTF_USESHOWWINDOW) ? 100 + startup.wShowWindow : 99);
}

// Runs until the parent signals the event named in the environment, and
// ends with 42; 43 when the event is gone already.
TEST(ChildProcess, DISABLED_WaitForRelease) {
  wchar_t name[256] = {};
  ASSERT_NE(GetEnvironmentVariableW(kReleaseEventVariable, name, 256), 0u);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (!release) ExitProcess(43);
  WaitForSingleObject(release, 60000);
  ExitProcess(42);
}

// ---- Tests ----

class ProcessesTest : public ::testing::Test {
 protected:
  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  Processes& processes_ = owner_->platform().processes;
};

TEST_F(ProcessesTest, WaitedRunGivesTheExitCode) {
  struct Case {
    ustring command;
    bool hidden;
    uint32_t exitCode;
  } cases[] = {
      {Cmd(u"exit 3"), true, 3},
      {Cmd(u"exit 0"), false, 0},
      {Cmd(u"exit 259"), true, 259},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    ProcessResult result = processes_.Run(c.command, c.hidden, true);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, c.exitCode);
  }
}

TEST_F(ProcessesTest, HiddenIsPassedToTheChild) {
  EXPECT_EQ(processes_.Run(SelfRunning("ExitWithShowState"), true, true).exitCode, 100u + SW_HIDE);
  EXPECT_EQ(processes_.Run(SelfRunning("ExitWithShowState"), false, true).exitCode, 99u);
}

TEST_F(ProcessesTest, MissingProgramDoesNotStart) {
  TempFolder folder;
  ProcessResult result = processes_.Run(Quoted(folder / u"missing.exe"), true, true);
  EXPECT_FALSE(result.started);
}

TEST_F(ProcessesTest, UnwaitedRunReturnsWhileTheChildRuns) {
  ustring eventName = UniqueName(u"QelTestRelease");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, W(eventName));
  ASSERT_NE(release, nullptr);
  SetEnvironmentVariableW(kReleaseEventVariable, W(eventName));
  ULONGLONG start = GetTickCount64();
  ProcessResult result = processes_.Run(SelfRunning("WaitForRelease"), true, false);
  EXPECT_TRUE(result.started);
  // The child runs until released (60 s at most): Run did not wait for it.
  EXPECT_LT(GetTickCount64() - start, 30000u);
  SetEvent(release);
  CloseHandle(release);
}

// A window of this thread that counts the messages it receives.
class CountingWindow {
 public:
  static constexpr UINT kPing = WM_APP + 7;
  CountingWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QelTestCountingWindow";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  ~CountingWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  static inline std::atomic<int> pings{0};

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kPing) {
      ++pings;
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  HWND hwnd_ = nullptr;
};

TEST_F(ProcessesTest, WaitingKeepsTheWindowsOfTheThreadServed) {
  CountingWindow window;
  ASSERT_NE(window.hwnd(), nullptr);
  CountingWindow::pings = 0;
  ustring eventName = UniqueName(u"QelTestRelease");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, W(eventName));
  ASSERT_NE(release, nullptr);
  SetEnvironmentVariableW(kReleaseEventVariable, W(eventName));

  // While Run waits, another thread posts to our window, then lets the child end.
  std::atomic<bool> delivered{false};
  std::thread helper([&] {
    Sleep(300);
    PostMessageW(window.hwnd(), CountingWindow::kPing, 0, 0);
    for (int i = 0; i < 100 && CountingWindow::pings == 0; ++i) Sleep(50);
    delivered = CountingWindow::pings > 0;
    SetEvent(release);
  });
  ProcessResult result = processes_.Run(SelfRunning("WaitForRelease"), true, true);
  helper.join();
  CloseHandle(release);
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 42u);
  EXPECT_TRUE(delivered) << "the posted message waited until the child ended";
}

TEST(NamedMutexTest, HeldUntilThePlatformGoes) {
  ustring name = u"Local\\" + UniqueName(u"QelTestMutex");
  auto owner = CreateWin32Platform();
  Processes& processes = owner->platform().processes;
  EXPECT_FALSE(processes.NamedMutexExists(name));
  EXPECT_TRUE(processes.HoldNamedMutex(name));
  EXPECT_TRUE(processes.NamedMutexExists(name));
  owner.reset();
  EXPECT_FALSE(CreateWin32Platform()->platform().processes.NamedMutexExists(name));
}

}  // namespace
}  // namespace qel::win32::test
