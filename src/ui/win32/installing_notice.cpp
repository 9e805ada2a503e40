/*
 * Shows the passive run's notice as a top-level taskbar window that the constructor creates and
 * shows and the destructor removes, so it lasts exactly as long as the InstallingNotice object.
 */
#include "ui/win32/installing_notice.h"

#include "i18n/language.h"
#include "ui/win32/language_font.h"
#include "ui/win32/window_class.h"

namespace qel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QelInstallingNotice";
// 6210 x 1575 twips: without the animation the window is that low.
constexpr int kWidthTwips = 6210, kHeightTwips = 1575;

}  // namespace

InstallingNotice::InstallingNotice(const SetupState& s) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The class uses the default procedure and the wait cursor; the window handles no messages of
  // its own.
  RegisterOwnWindowClass(kClassName, DefWindowProcW, IDC_WAIT, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // Text 20 with %1 replaced by the product's name is both the window's caption and the start of
  // the label.
  ustring caption = ReplaceAll(LangText(s, 20), u"%1", s.ProgramName);
  // No system menu: the notice cannot be closed, the installation ends it.
  hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, kClassName, L"", WS_POPUP | WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr,
                          instance, nullptr);
  if (!hwnd_) return;
  SetUnicodeCaption(hwnd_, caption);
  int dpi = WindowDpi(hwnd_);
  RECT frame{0, 0, MulDiv(kWidthTwips, dpi, 1440), MulDiv(kHeightTwips, dpi, 1440)};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION, FALSE, WS_EX_APPWINDOW);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  SetWindowPos(hwnd_, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, 0);
  // A 240-twip margin on each side: at 96 dpi the client is 414 x 105 pixels and the label 382 x
  // 73.
  int margin = MulDiv(240, dpi, 1440);
  HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, margin, margin,
                               MulDiv(kWidthTwips, dpi, 1440) - 2 * margin, MulDiv(kHeightTwips, dpi, 1440) - 2 * margin,
                               hwnd_, nullptr, instance, nullptr);
  font_ = ApplyLanguageFont(label, s, 12, FW_BOLD);
  SetUnicodeCaption(label, caption + u" " + LangText(s, 21));
  // Shown without taking focus and painted at once rather than on a later WM_PAINT.
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd_);
}

// The window goes before the font it uses is deleted.
InstallingNotice::~InstallingNotice() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
}

}  // namespace qel::win32
