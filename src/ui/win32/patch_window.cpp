/*
 * Builds and runs the patch front end's top-level window. Show registers the class, creates the
 * window, sizes it from twips at the window's DPI, adds four labels and two buttons, and fills
 * them through ShowScreen from PlanPatchScreen. ShowScreen sets texts and visibility, then
 * rebuilds fonts and layout. Clicks, the close box and the hidden keys run their work through
 * RunGuarded, which turns SetupEnded or any other std::exception into a call to onEnded_, so
 * nothing unwinds through the system's dispatch. The "Installing" notice is handed to an
 * UnattendedPatchWindows member.
 */
#include "ui/win32/patch_window.h"

#include <exception>

#include "control/install_log.h"
#include "core/end_setup.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "i18n/language.h"
#include "ui/refusal_presenter.h"
#include "ui/win32/information_dialog.h"
#include "ui/win32/language_font.h"
#include "ui/win32/window_class.h"
#include "ui/wizard/wizard_flow.h"

namespace qel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QelPatch";
// The exit code handed to onEnded_ when an unexpected exception ends the patch; the text numbers
// index LangText.
constexpr int kPatchErrorExitCode = 23, kTextInstallError = 37, kTextCancel = 11, kTextNext = 61;
// 8115 x 3975 twips; the texts 7635 wide, the buttons in the lower right.
constexpr int kClientWidth = 8115, kClientHeight = 3975;
constexpr int kLeft = 240, kTextWidth = 7635;
constexpr int kButtonTop = 3300, kButtonWidth = 1440, kButtonHeight = 420;
// kNextLeft = 240 + 7635 - 1440 = 6435, so Next ends with the texts at 7875; kCancelLeft = 6435 -
// 1440 - 120 = 4875, leaving a 120-twip gap before Next.
constexpr int kNextLeft = kLeft + kTextWidth - kButtonWidth, kCancelLeft = kNextLeft - kButtonWidth - 120;
constexpr int kIdNext = 100, kIdCancel = 101;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

}  // namespace

// notice_ keeps a reference to ctx.state, so the context must outlive this window.
PatchWindow::PatchWindow(UiContext& ctx, std::function<void(int)> onEnded)
    : ctx_(ctx), onEnded_(std::move(onEnded)), notice_(ctx.state) {}

PatchWindow::~PatchWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  // Fonts are deleted only after the window and its controls are gone.
  for (HFONT font : fonts_) DeleteObject(font);
}

HWND PatchWindow::Add(const wchar_t* className, DWORD style, int id) {
  return CreateWindowExW(0, className, L"", WS_CHILD | style, 0, 0, 0, 0, hwnd_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void PatchWindow::Show() {
  RegisterOwnWindowClass(kClassName, &PatchWindow::WindowProc, IDC_ARROW, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // `this` travels as the creation parameter for WindowProc to store; the 100 x 100 size is
  // replaced once the DPI is known.
  hwnd_ = CreateWindowExW(kExStyle, kClassName, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (!hwnd_) return;
  // Must come before any Px call: Px is MulDiv(twips, dpi_, 1440), so at 144 dpi 8115 twips gives
  // 811.5, rounded to 812 pixels.
  dpi_ = WindowDpi(hwnd_);
  RECT frame{0, 0, Px(kClientWidth), Px(kClientHeight)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // Centred on the primary screen, whose size SM_CXSCREEN and SM_CYSCREEN give.
  SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER);
  const DWORD label = SS_LEFT | SS_NOPREFIX;
  title_ = Add(L"STATIC", WS_VISIBLE | label, 0);
  // Only the title starts visible; ShowScreen decides for the other labels and for Next.
  descriptionTitle_ = Add(L"STATIC", label, 0);
  information_ = Add(L"STATIC", label, 0);
  instructions_ = Add(L"STATIC", label, 0);
  cancel_ = Add(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kIdCancel);
  next_ = Add(L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, kIdNext);
  SetUnicodeCaption(cancel_, LangText(ctx_.state, kTextCancel));
  SetUnicodeCaption(next_, LangText(ctx_.state, kTextNext) + u" >");
  // Planning may end Setup or raise a refusal, so it runs guarded like a click.
  RunGuarded([&] { ShowScreen(PlanPatchScreen(ctx_)); });
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  UpdateWindow(hwnd_);
}

void PatchWindow::ShowScreen(const PatchScreen& screen) {
  SetUnicodeCaption(hwnd_, screen.caption);
  SetUnicodeCaption(title_, screen.caption);
  SetUnicodeCaption(descriptionTitle_, screen.descriptionTitle);
  SetUnicodeCaption(information_, screen.information);
  SetUnicodeCaption(instructions_, screen.instructions);
  descriptionUnderlined_ = screen.descriptionUnderlined;
  nextVisible_ = screen.nextVisible;
  ShowWindow(descriptionTitle_, screen.descriptionVisible ? SW_SHOW : SW_HIDE);
  // Information and instructions are shown only together with Next.
  ShowWindow(information_, screen.nextVisible ? SW_SHOW : SW_HIDE);
  ShowWindow(instructions_, screen.nextVisible ? SW_SHOW : SW_HIDE);
  ShowWindow(next_, screen.nextVisible ? SW_SHOW : SW_HIDE);
  // Fonts are remade for each screen because the description's underline may change.
  SetFonts();
  LayOut();
  // The focus goes to Next when it shows, otherwise to Cancel.
  SetFocus(screen.nextVisible ? next_ : cancel_);
}

// Without Next, Cancel takes its place.
void PatchWindow::LayOut() {
  auto place = [&](HWND control, int left, int top, int width, int height) {
    MoveWindow(control, Px(left), Px(top), Px(width), Px(height), TRUE);
  };
  place(title_, kLeft, 180, kTextWidth, 480);
  place(descriptionTitle_, kLeft, 780, kTextWidth, 330);
  place(information_, kLeft, 1140, kTextWidth, 1080);
  place(instructions_, kLeft, 2280, kTextWidth, 840);
  place(next_, kNextLeft, kButtonTop, kButtonWidth, kButtonHeight);
  // With Next hidden, Cancel moves to kNextLeft.
  place(cancel_, nextVisible_ ? kCancelLeft : kNextLeft, kButtonTop, kButtonWidth, kButtonHeight);
}

// Mode 0: title 16, description title and information 10, instructions 12,
// buttons 11; the other modes 12 throughout, the title keeping its size.
void PatchWindow::SetFonts() {
  for (HFONT font : fonts_) DeleteObject(font);
  fonts_.clear();
  const SetupState& s = ctx_.state;
  const bool small = s.LanguageFontMode == 0;
  fonts_.push_back(ApplyLanguageFont(title_, s, small ? 16 : 0, FW_BOLD));
  HFONT description = ApplyLanguageFont(descriptionTitle_, s, small ? 10 : 12, FW_BOLD);
  LOGFONTW underlined{};
  // An underlined copy is made from the bold description font's LOGFONT; if any step fails, the
  // plain bold font stays. Both go into fonts_, so both are deleted later.
  if (descriptionUnderlined_ && description && GetObjectW(description, sizeof(underlined), &underlined)) {
    underlined.lfUnderline = TRUE;
    if (HFONT font = CreateFontIndirectW(&underlined)) {
      SendMessageW(descriptionTitle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      fonts_.push_back(font);
    }
  }
  fonts_.push_back(description);
  fonts_.push_back(ApplyLanguageFont(information_, s, small ? 10 : 12));
  fonts_.push_back(ApplyLanguageFont(instructions_, s, 12));
  for (HWND button : {next_, cancel_}) fonts_.push_back(ApplyLanguageFont(button, s, small ? 11 : 12));
}

bool PatchWindow::ShowInformation(const InformationDialogPlan& plan) {
  return ShowInformationDialog(hwnd_, ctx_.state, plan);
}

void PatchWindow::ShowInstallingNotice() { notice_.ShowInstallingNotice(); }
void PatchWindow::HideInstallingNotice() { notice_.HideInstallingNotice(); }

void PatchWindow::ShowBusy(bool busy) {
  // Kept for WM_SETCURSOR, which would otherwise put the class arrow back on the next mouse move.
  busy_ = busy;
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

bool PatchWindow::PreTranslate(const MSG& message) {
  // WM_SYSKEYDOWN means Alt is held; other keys and messages pass on untouched.
  if (message.message != WM_SYSKEYDOWN || (message.wParam != VK_F12 && message.wParam != VK_F11)) return false;
  // Only keys meant for this window or a control inside it count.
  if (!hwnd_ || (message.hwnd != hwnd_ && GetAncestor(message.hwnd, GA_ROOT) != hwnd_)) return false;
  RunGuarded([&] {
    SetupState& s = ctx_.state;
    // F12 presses KeepLog, F11 RestorePoint; the text returned is shown in an OK notice.
    s.MessageText = PressHiddenKey(s, message.wParam == VK_F12 ? HiddenKey::KeepLog : HiddenKey::RestorePoint);
    ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok, false, 1, u"Information");
  });
  return true;
}

LRESULT CALLBACK PatchWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<PatchWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    // CreateWindowExW has not returned yet, so hwnd_ is taken from the first message after
    // WM_NCCREATE; earlier messages find no self and go to DefWindowProcW.
    if (!self->hwnd_) self->hwnd_ = hwnd;
    if (self->hwnd_ == hwnd) return self->Handle(message, wParam, lParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Setup may end inside a handler; the end must not unwind through the
// system's message dispatching, so it is taken over here.
void PatchWindow::RunGuarded(const std::function<void()>& work) {
  // SetupEnded hides the window and passes its exit code on; any other std::exception is logged if
  // the log is open, shown as the install-error refusal, and ends with kPatchErrorExitCode.
  try {
    RunPresentingRefusals(ctx_, work);
  } catch (const SetupEnded& end) {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
    onEnded_(end.exitCode);
  } catch (const std::exception& error) {
    SetupState& s = ctx_.state;
    if (s.LogOpen) {
      WriteLogLine(ctx_, u" - ERROR: " + FromUtf8(error.what()));
      // The error line is written and the log finished before the refusal is shown.
      FinishLog(ctx_);
    }
    PresentRefusal(ctx_, MakeRefusal(LangText(s, kTextInstallError), u"An error occurred while trying to install.",
                                     kPatchErrorExitCode));
    onEnded_(kPatchErrorExitCode);
  }
}

LRESULT PatchWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Only button clicks are handled; other notifications go to DefWindowProcW.
      if (HIWORD(wParam) != BN_CLICKED) break;
      if (LOWORD(wParam) == kIdNext) RunGuarded([&] { ApplyPatch(ctx_, *this); });
      // Cancel passes false and the close box below passes true; CancelPatch decides what that
      // changes.
      if (LOWORD(wParam) == kIdCancel) RunGuarded([&] { CancelPatch(ctx_, false); });
      return 0;
    case WM_CLOSE:
      RunGuarded([&] { CancelPatch(ctx_, true); });
      return 0;
    case WM_ACTIVATE:
      // The welcome window goes once the front end is there.
      if (LOWORD(wParam) != WA_INACTIVE && !activated_) {
        // activated_ makes the welcome window unload on the first activation only.
        activated_ = true;
        ctx_.ui.welcome.Unload();
      }
      break;
    case WM_SETCURSOR:
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // Returning TRUE stops DefWindowProcW from setting the class's arrow cursor.
        return TRUE;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The labels are drawn on the same button-face colour as the class brush.
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default: break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace qel::win32
