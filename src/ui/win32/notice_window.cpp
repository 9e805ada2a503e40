#include "ui/win32/notice_window.h"

#include <exception>
#include <mutex>
#include <vector>

#include "core/setup_state.h"
#include "i18n/language.h"
#include "platform/win32/wide.h"
#include "ui/notice_layout.h"
#include "ui/win32/language_font.h"
#include "ui/win32/pictures.h"

namespace qel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QelNotice";
constexpr int kTextNotice = 22, kTextDoNotRestart = 41;
// Not IDOK or IDCANCEL: the dialog manager sends those for Enter and Escape.
constexpr int kButtonIds[3] = {101, 102, 103};  // cmdBtn1, cmdBtn2, cmdBtn3
constexpr int kCheckBoxId = 110, kLabelId = 111;
constexpr UINT kLabelFormat = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;

void RegisterNoticeClass(WNDPROC proc) {
  static std::once_flag once;
  std::call_once(once, [proc] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    // A private dialog class: the dialog manager gives it Tab, Enter, Escape
    // and the default button.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(instance, L"APPICO1");
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"APPICO1", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
  });
}

// One shown message: created, answered and destroyed by MsgBoxCustom.
class NoticeForm {
 public:
  NoticeForm(SetupState& state, const NoticeButtonPlan& plan, const std::function<void()>& restart)
      : state_(state), plan_(plan), restart_(restart) {}
  ~NoticeForm();
  NoticeForm(const NoticeForm&) = delete;
  NoticeForm& operator=(const NoticeForm&) = delete;

  bool Create(const ustring& caption);
  int ShowModal();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  HWND AddControl(const wchar_t* className, const ustring& text, DWORD style, int id);
  NoticeScreen Screen(int dpi, PixelRect& monitor, PixelRect& work) const;
  void UseScrollingLabel();
  void LayOut();
  void Click(int number);
  void CloseBox();
  void DisableThreadWindows();
  void EnableThreadWindows();
  void Paint();

  SetupState& state_;
  const NoticeButtonPlan plan_;
  const std::function<void()>& restart_;
  HWND hwnd_ = nullptr, ownOwner_ = nullptr;
  HWND label_ = nullptr, checkBox_ = nullptr;
  HWND buttons_[3] = {};
  HFONT labelFont_ = nullptr;
  std::vector<HFONT> fonts_;
  HBITMAP picture_ = nullptr;
  RECT pictureRect_ = {};
  bool restartOffered_ = false;
  std::vector<HWND> disabled_;
  bool answered_ = false;
  int answer_ = 0;  // ReturnedMsgBoxResult
  std::exception_ptr failure_;
};

NoticeForm::~NoticeForm() {
  EnableThreadWindows();
  if (hwnd_) DestroyWindow(hwnd_);
  if (ownOwner_) DestroyWindow(ownOwner_);
  for (HFONT font : fonts_) DeleteObject(font);
  if (picture_) DeleteObject(picture_);
}

LRESULT CALLBACK NoticeForm::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<NoticeForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && self->hwnd_ == hwnd) return self->Handle(message, wParam, lParam);
  return DefDlgProcW(hwnd, message, wParam, lParam);
}

LRESULT NoticeForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      for (int number = 1; number <= 3; ++number)
        if (id == kButtonIds[number - 1] && HIWORD(wParam) == BN_CLICKED) Click(number);
      // Escape asks what the close box asks.
      if (id == IDCANCEL) CloseBox();
      return 0;
    }
    case WM_CLOSE:
      CloseBox();
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The label and the check box take the window's background.
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return DefDlgProcW(hwnd_, message, wParam, lParam);
  }
}

void NoticeForm::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd_, &paint);
  if (picture_) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, picture_);
    BitBlt(dc, pictureRect_.left, pictureRect_.top, pictureRect_.right - pictureRect_.left,
           pictureRect_.bottom - pictureRect_.top, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  EndPaint(hwnd_, &paint);
}

HWND NoticeForm::AddControl(const wchar_t* className, const ustring& text, DWORD style, int id) {
  HWND control = CreateWindowExW(0, className, L"", WS_CHILD | style, 0, 0, 0, 0, hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control) SetUnicodeCaption(control, text);
  return control;
}

bool NoticeForm::Create(const ustring& caption) {
  RegisterNoticeClass(&NoticeForm::WindowProc);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Owned windows stay out of the taskbar; without a window of ours to own
  // it, a hidden one does.
  HWND owner = GetActiveWindow();
  if (!owner) {
    ownOwner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    owner = ownOwner_;
  }
  const ustring title = caption.empty() ? LangText(state_, kTextNotice) : caption;
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0,
                          0, 0, 0, owner, nullptr, instance, this);
  if (!hwnd_) return false;
  SetUnicodeCaption(hwnd_, title);

  // The white band behind the text is hidden for both pictures, so it is not
  // made at all. The label shows "&" as it is: messages are not mnemonics.
  label_ = AddControl(L"STATIC", state_.MessageText, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kLabelId);
  restartOffered_ = state_.RestartOffer;
  checkBox_ = AddControl(L"BUTTON", LangText(state_, kTextDoNotRestart),
                         WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE | (restartOffered_ ? WS_VISIBLE : 0), kCheckBoxId);
  // Made left to right, so that Tab goes that way.
  for (int number = 3; number >= 1; --number) {
    const NoticeButton& button = plan_.button(number);
    buttons_[number - 1] = AddControl(L"BUTTON", LangText(state_, button.textNumber),
                                      WS_TABSTOP | BS_PUSHBUTTON | (button.visible ? WS_VISIBLE : 0),
                                      kButtonIds[number - 1]);
  }

  const NoticeFontSizes sizes = NoticeFontSizesForMode(state_.LanguageFontMode);
  labelFont_ = ApplyLanguageFont(label_, state_, sizes.label);
  fonts_.push_back(labelFont_);
  fonts_.push_back(ApplyLanguageFont(checkBox_, state_, sizes.checkBox));
  for (int number = 1; number <= 3; ++number)
    fonts_.push_back(ApplyLanguageFont(buttons_[number - 1], state_, sizes.buttons,
                                       plan_.button(number).bold ? FW_BOLD : FW_NORMAL));
  if (plan_.defaultButton) SendMessageW(hwnd_, DM_SETDEFID, kButtonIds[plan_.defaultButton - 1], 0);
  LayOut();
  return true;
}

// The monitor the notice shows on (its owner's), its work area, and the
// share of the window's height that the system's caption and frame take.
NoticeScreen NoticeForm::Screen(int dpi, PixelRect& monitor, PixelRect& work) const {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : hwnd_, MONITOR_DEFAULTTOPRIMARY), &info)) {
    info.rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
  }
  monitor = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  work = {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  RECT frame = {0, 0, 0, 0};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
  // The limit rounds down and the frame up, so that the window never ends a
  // pixel beyond the work area.
  return {int(static_cast<long long>(work.bottom - work.top) * 1440 / dpi),
          PixelsToTwips(frame.bottom - frame.top, dpi)};
}

// A message too long for the screen goes into a read-only edit box of the
// label's size, which scrolls; it keeps the label's font and background.
void NoticeForm::UseScrollingLabel() {
  HWND box = CreateWindowExW(0, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                             0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLabelId)),
                             GetModuleHandleW(nullptr), nullptr);
  if (!box) return;  // the label shows what it can
  // An edit box breaks lines only at CR LF.
  ustring text = ReplaceAll(ReplaceAll(state_.MessageText, u"\r\n", u"\n"), u"\r", u"\n");
  text = ReplaceAll(text, u"\n", u"\r\n");
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_), FALSE);
  // Through the edit box's own procedure: it keeps the text it shows itself.
  SetWindowTextW(box, W(text));
  // Last in the tab order: the dialog manager selects the whole text of an
  // edit box it gives the focus to, which would show the message's end
  // first when the notice opens.
  SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(label_);
  label_ = box;
}

void NoticeForm::LayOut() {
  const int dpi = WindowDpi(hwnd_);
  auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
  auto place = [&](HWND control, const TwipRect& r) {
    MoveWindow(control, px(r.left), px(r.top), px(r.width), px(r.height), FALSE);
  };

  // The label grows downwards with its word-wrapped message, as far as the
  // screen allows.
  RECT text = {0, 0, px(kNoticeLabelWidth), 0};
  HDC dc = GetDC(label_);
  HGDIOBJ old = labelFont_ ? SelectObject(dc, labelFont_) : nullptr;
  DrawTextW(dc, W(state_.MessageText), -1, &text, kLabelFormat | DT_CALCRECT);
  if (old) SelectObject(dc, old);
  ReleaseDC(label_, dc);
  PixelRect monitor, work;
  const NoticeScreen screen = Screen(dpi, monitor, work);
  const NoticeLayout layout = LayOutNotice(PixelsToTwips(text.bottom - text.top, dpi), screen);
  if (layout.labelScrolls) UseScrollingLabel();

  place(label_, layout.label);
  // The message is read from its first line, wherever the edit box's
  // formatting left it.
  if (layout.labelScrolls) {
    SendMessageW(label_, EM_SETSEL, 0, 0);
    SendMessageW(label_, WM_VSCROLL, SB_TOP, 0);
  }
  place(checkBox_, layout.checkBox);
  for (int i = 0; i < 3; ++i) place(buttons_[i], layout.buttons[i]);
  const TwipRect& p = layout.picture;
  pictureRect_ = {px(p.left), px(p.top), px(p.left) + px(p.width), px(p.top) + px(p.height)};
  if (picture_) DeleteObject(picture_);
  picture_ = LoadPicture(plan_.picture, state_.OsMajor, px(p.width), GetSysColor(COLOR_BTNFACE));

  RECT frame = {0, 0, px(layout.clientWidth), 0};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = px(layout.windowHeight);
  const PixelPoint at = PlaceOnScreen(width, height, monitor, work);
  SetWindowPos(hwnd_, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Modal as the system's message boxes are: the program's other windows take
// no input until the notice is answered.
void NoticeForm::DisableThreadWindows() {
  // A named CALLBACK, not a lambda: in the i686 build a lambda does not
  // convert to the stdcall WNDENUMPROC.
  struct Visit {
    static BOOL CALLBACK Disable(HWND window, LPARAM param) {
      auto* self = reinterpret_cast<NoticeForm*>(param);
      if (window != self->hwnd_ && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        self->disabled_.push_back(window);
      }
      return TRUE;
    }
  };
  EnumThreadWindows(GetCurrentThreadId(), Visit::Disable, reinterpret_cast<LPARAM>(this));
}

// Before the notice goes: a disabled owner would send the activation to
// another program.
void NoticeForm::EnableThreadWindows() {
  for (HWND window : disabled_)
    if (IsWindow(window)) EnableWindow(window, TRUE);
  disabled_.clear();
}

void NoticeForm::Click(int number) {
  const NoticeButton& button = plan_.button(number);
  if (answered_ || !button.visible) return;
  answered_ = true;
  answer_ = button.answer;
  if (number == 1 && button.answer == kAnswerOk && restartOffered_ &&
      SendMessageW(checkBox_, BM_GETCHECK, 0, 0) != BST_CHECKED) {
    // Not through the system's message dispatch: the exception that ends
    // Setup is carried out of the modal loop instead.
    try {
      if (restart_) restart_();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  EnableThreadWindows();
  ShowWindow(hwnd_, SW_HIDE);
}

// The close box never closes the notice without an answer: it presses the
// button with the Cancel role, or the lone OK button, or nothing.
void NoticeForm::CloseBox() {
  if (int number = CloseBoxButton(plan_)) Click(number);
}

int NoticeForm::ShowModal() {
  DisableThreadWindows();
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  HWND focus = plan_.defaultButton ? buttons_[plan_.defaultButton - 1] : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  if (focus) SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);

  bool quit = false;
  WPARAM quitCode = 0;
  MSG message;
  while (!answered_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      quitCode = message.wParam;
      break;
    }
    if (got == -1) break;
    if (IsDialogMessageW(hwnd_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  EnableThreadWindows();
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;

  // What the answer left queued (the repaint of the windows below) runs now.
  while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      quitCode = message.wParam;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (quit) PostQuitMessage(int(quitCode));
  if (failure_) std::rethrow_exception(failure_);
  // Ended without an answer (the program is quitting): no question was agreed to.
  return answered_ ? answer_ : kAnswerCancel;
}

}  // namespace

int NoticeWindow::MsgBoxCustom(SetupState& state, NoticeButtons buttons, bool swapYesNo, int defaultButton,
                               const ustring& caption) {
  NoticeForm form(state, PlanNoticeButtons(buttons, swapYesNo, defaultButton), restartWindows);
  if (!form.Create(caption)) return kAnswerCancel;
  return form.ShowModal();
}

}  // namespace qel::win32
