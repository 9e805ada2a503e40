#include "ui/win32/information_dialog.h"

#include <vector>

#include "i18n/language.h"
#include "platform/win32/wide.h"
#include "ui/win32/language_font.h"
#include "ui/win32/modal_loop.h"
#include "ui/win32/window_class.h"

namespace qel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QelInformation";
// 8670 x 5265 twips.
constexpr int kWidthTwips = 8670, kHeightTwips = 5265;
constexpr int kTextLeft = 240, kTextTop = 960, kTextWidth = 8052, kTextHeight = 2052;
constexpr int kIdAgree = 101, kIdDisagree = 102, kIdCancel = 103, kIdInstall = 104;
constexpr int kTextStartInstall = 10, kTextCancel = 11, kTextAgree = 45, kTextDisagree = 46;

class InformationForm {
 public:
  InformationForm(const SetupState& state, const InformationDialogPlan& plan) : state_(state), plan_(plan) {}
  ~InformationForm();
  InformationForm(const InformationForm&) = delete;
  InformationForm& operator=(const InformationForm&) = delete;

  bool Create(HWND owner);
  bool ShowModal();

 private:
  friend LRESULT CALLBACK FormWindowProc<InformationForm>(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Add(const wchar_t* className, DWORD style, int id, int left, int top, int width, int height,
           DWORD exStyle = 0);
  void SetFonts();
  void Answer(bool agreed);
  // Twips to pixels at the window's DPI: 8670 x 5265 twips is 578 x 351 pixels at 96 dpi.
  int Px(int twips) const { return MulDiv(twips, dpi_, 1440); }

  const SetupState& state_;
  const InformationDialogPlan& plan_;
  HWND hwnd_ = nullptr, owner_ = nullptr;
  HWND title_ = nullptr, label_ = nullptr, textBox_ = nullptr, agree_ = nullptr, disagree_ = nullptr;
  HWND cancel_ = nullptr, install_ = nullptr;
  std::vector<HFONT> fonts_;
  int dpi_ = 96;
  bool answered_ = false, agreed_ = false;
};

// The owner is enabled before the window is destroyed so activation can return to it; after
// ShowModal both handles are already cleared.
InformationForm::~InformationForm() {
  if (owner_) EnableWindow(owner_, TRUE);
  if (hwnd_) DestroyWindow(hwnd_);
  for (HFONT font : fonts_) DeleteObject(font);
}

HWND InformationForm::Add(const wchar_t* className, DWORD style, int id, int left, int top, int width, int height,
                          DWORD exStyle) {
  return CreateWindowExW(exStyle, className, L"", WS_CHILD | style, Px(left), Px(top), Px(width), Px(height), hwnd_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

bool InformationForm::Create(HWND owner) {
  RegisterOwnWindowClass(kClassName, &FormWindowProc<InformationForm>, IDC_ARROW,
                         reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  owner_ = owner;
  // Owned by the front end: not in the taskbar of its own.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  // Created at a placeholder size, then resized once the window's DPI is known and centred on the
  // primary screen.
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, kClassName, L"", style, 0, 0, 100, 100, owner,
                          nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) return false;
  dpi_ = WindowDpi(hwnd_);
  RECT frame{0, 0, Px(kWidthTwips), Px(kHeightTwips)};
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  SetUnicodeCaption(hwnd_, plan_.title);

  // The label and the read-only text box share one place; only the one the plan names is made
  // visible, and the text goes into that one only.
  const bool inBox = plan_.place == InformationPlace::TextBox;
  title_ = Add(L"STATIC", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0, kTextLeft, 240, kTextWidth, 500);
  label_ = Add(L"STATIC", (inBox ? 0 : WS_VISIBLE) | SS_LEFT | SS_NOPREFIX, 0, kTextLeft, kTextTop, 8175, 2175);
  textBox_ = Add(L"EDIT", (inBox ? WS_VISIBLE : 0) | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 0,
                 kTextLeft, kTextTop, kTextWidth, kTextHeight, WS_EX_CLIENTEDGE);
  // WS_GROUP starts the radio group, so the two auto radio buttons exclude each other and Tab
  // reaches the group once.
  agree_ = Add(L"BUTTON", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, kIdAgree, kTextLeft, 3240, 8000,
               330);
  disagree_ = Add(L"BUTTON", WS_VISIBLE | BS_AUTORADIOBUTTON, kIdDisagree, kTextLeft, 3600, 8000, 330);
  cancel_ = Add(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kIdCancel, 4560, 4440, 1680, 420);
  install_ = Add(L"BUTTON", WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON, kIdInstall, 6480, 4440, 1800,
                 420);

  SetUnicodeCaption(title_, plan_.title);
  // An edit box keeps its text itself: set through its own procedure.
  if (inBox)
    SetWindowTextW(textBox_, W(plan_.text));
  else
    SetUnicodeCaption(label_, plan_.text);
  SetUnicodeCaption(agree_, LangText(state_, kTextAgree));
  SetUnicodeCaption(disagree_, LangText(state_, kTextDisagree));
  SetUnicodeCaption(cancel_, LangText(state_, kTextCancel));
  SetUnicodeCaption(install_, LangText(state_, kTextStartInstall));
  SetFonts();
  return true;
}

// Mode 0: the text and the answers 10, the label and the buttons 12; the
// other modes 12 throughout. The title is 16, bold and underlined.
void InformationForm::SetFonts() {
  const bool small = state_.LanguageFontMode == 0;
  fonts_.push_back(ApplyLanguageFont(title_, state_, 16, FW_BOLD));
  LOGFONTW underlined{};
  // The underlined title font is a copy of the bold one with lfUnderline set; both stay in fonts_
  // for deletion, and when the copy cannot be made the title keeps the bold font.
  if (fonts_.back() && GetObjectW(fonts_.back(), sizeof(underlined), &underlined)) {
    underlined.lfUnderline = TRUE;
    if (HFONT font = CreateFontIndirectW(&underlined)) {
      SendMessageW(title_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      fonts_.push_back(font);
    }
  }
  fonts_.push_back(ApplyLanguageFont(label_, state_, 12));
  for (HWND control : {textBox_, agree_, disagree_}) fonts_.push_back(ApplyLanguageFont(control, state_, small ? 10 : 12));
  for (HWND control : {cancel_, install_}) fonts_.push_back(ApplyLanguageFont(control, state_, 12));
}

// Records the answer; ShowModal reads both flags once the modal run ends.
void InformationForm::Answer(bool agreed) {
  answered_ = true;
  agreed_ = agreed;
}

LRESULT InformationForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) break;
      switch (LOWORD(wParam)) {
        // Clicks on the radio buttons only switch Start Install; they give no answer.
        case kIdAgree: EnableWindow(install_, TRUE); break;
        case kIdDisagree: EnableWindow(install_, FALSE); break;
        case kIdInstall: Answer(true); break;
        case kIdCancel:
        case IDCANCEL: Answer(false); break;
        default: break;
      }
      return 0;
    case WM_CLOSE:
      Answer(false);
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Radio buttons send this message too, so they also get the button-face background; only the
      // title gets blue text.
      if (reinterpret_cast<HWND>(lParam) == title_) SetTextColor(dc, RGB(0, 0, 255));
      // The read-only text box keeps the window colour of a text to read.
      if (reinterpret_cast<HWND>(lParam) == textBox_) break;
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default: break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

bool InformationForm::ShowModal() {
  RunModal(hwnd_, owner_, agree_, answered_);
  owner_ = nullptr;
  hwnd_ = nullptr;
  return answered_ && agreed_;
}

}  // namespace

// A dialog that cannot be created gives false, the same as a refusal.
bool ShowInformationDialog(HWND owner, const SetupState& state, const InformationDialogPlan& plan) {
  InformationForm form(state, plan);
  if (!form.Create(owner)) return false;
  return form.ShowModal();
}

}  // namespace qel::win32
