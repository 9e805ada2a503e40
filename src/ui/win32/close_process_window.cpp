/*
 * Shows the modal question whether the listed running programs should be closed, and reports Yes
 * as true. AskToClose builds a CloseProcessForm on the stack, Create lays out the window in twips
 * turned into pixels at the window's DPI, and ShowModal runs it until Handle sets answered_. Only
 * Yes also sets closeThem_, so every other way out, including a window that could not be created,
 * counts as No. The destructor releases what is left of the window, the picture and every font
 * SetFonts collected.
 */
#include "ui/win32/close_process_window.h"

#include <vector>

#include "i18n/language.h"
#include "platform/win32/wide.h"
#include "ui/win32/language_font.h"
#include "ui/win32/modal_loop.h"
#include "ui/win32/pictures.h"
#include "ui/win32/window_class.h"

namespace qel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QelCloseProcess";
// Client size in twips; Px turns 7950 x 4860 into 530 x 324 pixels at 96 dpi.
constexpr int kWidthTwips = 7950, kHeightTwips = 4860;
constexpr int kIdYes = 101, kIdNo = 102;
constexpr int kTextCaption = 16, kTextYes = 18, kTextNo = 19;
constexpr int kTextConflict = 83, kTextAdvice = 84, kTextAsk = 85;

// Point sizes of the labels, the buttons and the list by font mode.
struct FontSizes {
  int labels, buttons, list;
};

// Font mode 1 gives labels 12, buttons 14 and list 11 points, mode 2 the same with the list at 12,
// and any other mode 11, 12 and 10.
FontSizes SizesFor(int fontMode) {
  if (fontMode == 1) return {12, 14, 11};
  if (fontMode == 2) return {12, 14, 12};
  return {11, 12, 10};
}

class CloseProcessForm {
 public:
  CloseProcessForm(const SetupState& state, const ustring& programs) : state_(state), programs_(programs) {}
  ~CloseProcessForm();
  CloseProcessForm(const CloseProcessForm&) = delete;
  CloseProcessForm& operator=(const CloseProcessForm&) = delete;

  bool Create(HWND owner);
  bool ShowModal();

 private:
  friend LRESULT CALLBACK FormWindowProc<CloseProcessForm>(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Add(const wchar_t* className, DWORD style, int id, int left, int top, int width, int height,
           DWORD exStyle = 0);
  void SetFonts();
  void Paint();
  // Twips to pixels at this window's DPI, 1440 twips to the inch: 720 twips is 48 pixels at 96 dpi
  // and 72 at 144.
  int Px(int twips) const { return MulDiv(twips, dpi_, 1440); }

  const SetupState& state_;
  const ustring& programs_;
  HWND hwnd_ = nullptr, owner_ = nullptr;
  HWND conflict_ = nullptr, list_ = nullptr, advice_ = nullptr, ask_ = nullptr, no_ = nullptr, yes_ = nullptr;
  HBITMAP picture_ = nullptr;
  std::vector<HFONT> fonts_;
  int dpi_ = 96;
  bool answered_ = false, closeThem_ = false;
};

// The owner is enabled again before the window goes, so that activation can return to it; after
// ShowModal both handles are cleared, so only the picture and the fonts are released here.
CloseProcessForm::~CloseProcessForm() {
  if (owner_) EnableWindow(owner_, TRUE);
  if (hwnd_) DestroyWindow(hwnd_);
  if (picture_) DeleteObject(picture_);
  for (HFONT font : fonts_) DeleteObject(font);
}

HWND CloseProcessForm::Add(const wchar_t* className, DWORD style, int id, int left, int top, int width, int height,
                           DWORD exStyle) {
  return CreateWindowExW(exStyle, className, L"", WS_CHILD | WS_VISIBLE | style, Px(left), Px(top), Px(width),
                         Px(height), hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

bool CloseProcessForm::Create(HWND owner) {
  RegisterOwnWindowClass(kClassName, &FormWindowProc<CloseProcessForm>, IDC_ARROW,
                         reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  owner_ = owner;
  // Owned by whatever window is active: not in the taskbar, no minimise or
  // maximise button.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
  // Created at a placeholder size because the DPI, and so the real size, is known only once the
  // window exists; the client rectangle is then grown to the outer size and centred on the primary
  // screen.
  hwnd_ = CreateWindowExW(exStyle, kClassName, L"", style, 0, 0, 100, 100, owner, nullptr, GetModuleHandleW(nullptr),
                          this);
  if (!hwnd_) return false;
  dpi_ = WindowDpi(hwnd_);
  RECT frame{0, 0, Px(kWidthTwips), Px(kHeightTwips)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  SetUnicodeCaption(hwnd_, LangText(state_, kTextCaption));

  const ustring& advice = LangText(state_, kTextAdvice);
  // A long advice text pushes the question down.
  const size_t adviceRoom = state_.LanguageFontMode == 0 ? 275 : 223;
  // With a long advice text the question moves from 3600 to 3720 twips: in mode 1, for example, an
  // advice of 250 characters exceeds the 223 allowed and takes the lower place.
  const int askTop = advice.size() > adviceRoom ? 3720 : 3600;
  conflict_ = Add(L"STATIC", SS_LEFT | SS_NOPREFIX, 0, 1080, 120, 6780, 855);
  list_ = Add(L"EDIT", WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 0, 240,
              1080, 7455, 1095, WS_EX_CLIENTEDGE);
  advice_ = Add(L"STATIC", SS_LEFT | SS_NOPREFIX, 0, 240, 2400, 7500, 1335);
  ask_ = Add(L"STATIC", SS_LEFT | SS_NOPREFIX, 0, 240, askTop, 7620, 615);
  no_ = Add(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kIdNo, 4320, 4200, 1575, 495);
  yes_ = Add(L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, kIdYes, 6120, 4200, 1575, 495);

  SetUnicodeCaption(conflict_, LangText(state_, kTextConflict));
  // An edit box keeps its text itself: set through its own procedure.
  SetWindowTextW(list_, W(programs_));
  SetUnicodeCaption(advice_, advice);
  SetUnicodeCaption(ask_, LangText(state_, kTextAsk));
  SetUnicodeCaption(no_, LangText(state_, kTextNo));
  SetUnicodeCaption(yes_, LangText(state_, kTextYes));
  SetFonts();
  // The picture is made 720 twips square, the size Paint copies it at.
  picture_ = LoadPicture(NoticePicture::Question, state_.OsMajor, Px(720), GetSysColor(COLOR_BTNFACE));
  return true;
}

// Each font goes into fonts_ so that the destructor deletes it; the conflict label and the default
// Yes button are bold.
void CloseProcessForm::SetFonts() {
  const FontSizes sizes = SizesFor(state_.LanguageFontMode);
  fonts_.push_back(ApplyLanguageFont(conflict_, state_, sizes.labels, FW_BOLD));
  for (HWND label : {advice_, ask_}) fonts_.push_back(ApplyLanguageFont(label, state_, sizes.labels));
  fonts_.push_back(ApplyLanguageFont(list_, state_, sizes.list));
  fonts_.push_back(ApplyLanguageFont(no_, state_, sizes.buttons));
  fonts_.push_back(ApplyLanguageFont(yes_, state_, sizes.buttons, FW_BOLD));
}

void CloseProcessForm::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd_, &paint);
  if (picture_) {
    HDC memory = CreateCompatibleDC(dc);
    // The old bitmap is selected back before the memory DC is deleted, so the picture is never
    // left selected in a DC that is gone.
    HGDIOBJ old = SelectObject(memory, picture_);
    BitBlt(dc, Px(120), Px(180), Px(720), Px(720), memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  EndPaint(hwnd_, &paint);
}

LRESULT CloseProcessForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Only clicks answer; any other notification from a child goes on to the default procedure.
      if (HIWORD(wParam) != BN_CLICKED) break;
      switch (LOWORD(wParam)) {
        case kIdYes:
          // Yes is the one answer that sets closeThem_; No and IDCANCEL answer without it.
          answered_ = closeThem_ = true;
          break;
        case kIdNo:
        case IDCANCEL:
          answered_ = true;
          break;
        default: break;
      }
      return 0;
    case WM_CLOSE:
      // The close box is no third answer: it says No.
      answered_ = true;
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The read-only list keeps the window colour of a text to read.
      if (reinterpret_cast<HWND>(lParam) == list_) break;
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      // Static labels get the form's button-face background; the system colour brush is shared and
      // is not deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default: break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

bool CloseProcessForm::ShowModal() {
  // RunModal is handed answered_, which Handle sets; the handles are cleared afterwards so the
  // destructor leaves the owner and the window alone.
  RunModal(hwnd_, owner_, yes_, answered_);
  owner_ = nullptr;
  hwnd_ = nullptr;
  return answered_ && closeThem_;
}

}  // namespace

// Whatever window is active becomes the owner; a form that cannot be created answers No.
bool CloseProcessWindow::AskToClose(const SetupState& state, const ustring& programs) {
  CloseProcessForm form(state, programs);
  if (!form.Create(GetActiveWindow())) return false;
  return form.ShowModal();
}

}  // namespace qel::win32
