#include "ui/win32/welcome_window.h"

#include "core/end_setup.h"
#include "platform/win32/wide.h"
#include "ui/win32/language_font.h"
#include "ui/win32/window_class.h"

namespace qel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"FadeWelcome";
constexpr UINT_PTR kFadeTimer = 1, kStartTimer = 2;
constexpr int kWidth = 520, kHeight = 220;
constexpr int kCancelledExitCode = 22;

}  // namespace

WelcomeForm::WelcomeForm() {
  onClose = [] { throw SetupEnded{kCancelledExitCode}; };
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterOwnWindowClass(kClassName, &WelcomeForm::WindowProc, IDC_ARROW, nullptr);
  int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, kClassName, L"Setup", WS_POPUP | WS_BORDER, x, y, kWidth, kHeight, nullptr,
                          nullptr, instance, this);
  label_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 50, kWidth - 20, kHeight - 70,
                           hwnd_, nullptr, instance, nullptr);
  background_ = CreateSolidBrush(color_);
  font_ = win32::ApplyLanguageFont(label_, fonts_, pointSize_, FW_BOLD);
  // A long initial load must not turn the window into a "not responding" ghost.
  DisableProcessWindowsGhosting();
}

WelcomeForm::~WelcomeForm() {
  Unload();
  if (font_) DeleteObject(font_);
  if (background_) DeleteObject(background_);
}

LRESULT CALLBACK WelcomeForm::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WelcomeForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && self->hwnd_ == hwnd) return self->Handle(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Setup may end inside a timer callback; the end must not unwind through
// the system's message dispatching, so it is taken over here.
void WelcomeForm::RunGuarded(const std::function<void()>& callback) {
  try {
    if (callback) callback();
  } catch (const SetupEnded& end) {
    if (onEnded) onEnded(end.exitCode);
  }
}

LRESULT WelcomeForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kFadeTimer) RunGuarded(onFadeTick);
      if (wParam == kStartTimer) RunGuarded(onStartTick);
      return 0;
    case WM_CLOSE:
      // Closing the window while it fades or waits for the initial load is a
      // cancel. Once it is hidden a front end (or the startup) owns the run,
      // and the window is never destroyed behind Setup's back: that would
      // leave a process without a window that never ends.
      if (IsWindowVisible(hwnd_)) RunGuarded(onClose);
      return 0;
    case WM_CTLCOLORSTATIC:
      SetBkColor(reinterpret_cast<HDC>(wParam), color_);
      return reinterpret_cast<LRESULT>(background_);
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(hwnd_, &rect);
      FillRect(reinterpret_cast<HDC>(wParam), &rect, background_);
      return 1;
    }
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

void WelcomeForm::SetIcon() {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"APPICO1");
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void WelcomeForm::SetTitle(const ustring& title) {
  if (hwnd_) SetUnicodeCaption(hwnd_, title);
}

// The label's font in the faces of the language at `pointSize`; the old font
// goes once the label has the new one.
void WelcomeForm::RemakeFont(int pointSize) {
  pointSize_ = pointSize;
  if (HFONT font = win32::ApplyLanguageFont(label_, fonts_, pointSize_, FW_BOLD)) {
    if (font_) DeleteObject(font_);
    font_ = font;
  }
}

void WelcomeForm::SetCaption(const ustring& text, int pointSize) {
  if (!hwnd_) return;
  RemakeFont(pointSize);
  SetUnicodeCaption(label_, text);
}

void WelcomeForm::SetBackground(int red, int green, int blue) {
  color_ = RGB(red, green, blue);
  HBRUSH brush = CreateSolidBrush(color_);
  if (background_) DeleteObject(background_);
  background_ = brush;
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void WelcomeForm::SetFadeTimer(bool enabled) {
  if (enabled)
    SetTimer(hwnd_, kFadeTimer, 100, nullptr);
  else
    KillTimer(hwnd_, kFadeTimer);
}

void WelcomeForm::SetStartTimer(bool enabled) {
  if (enabled)
    SetTimer(hwnd_, kStartTimer, 1500, nullptr);
  else
    KillTimer(hwnd_, kStartTimer);
}

void WelcomeForm::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

void WelcomeForm::Hide() { ShowWindow(hwnd_, SW_HIDE); }

void WelcomeForm::Unload() {
  if (!hwnd_) return;
  KillTimer(hwnd_, kFadeTimer);
  KillTimer(hwnd_, kStartTimer);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

// Kept for the caption, which is set (at its own size) after this.
void WelcomeForm::ApplyLanguageFont(const SetupState& state) {
  fonts_ = ChooseLanguageFont(state);
  if (hwnd_) RemakeFont(pointSize_);
}

}  // namespace qel::win32
