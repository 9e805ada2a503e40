/*
 * Builds and runs the classic wizard window: one top-level window whose child controls are all
 * created once and then shown or hidden for each screen (folder, information, file types,
 * installing, finish). Positions are laid out in twips and scaled by the DPI and the chosen scale.
 * Clicks, closing, the About menu entry and the hidden keys all run through RunGuarded, so a
 * SetupEnded thrown inside them becomes a call of onEnded instead of unwinding through the message
 * dispatch. Next moves through NextScreen to StartInstallation. That method reads the choices back
 * into SetupState and registers the window as ctx_.progress while qel::StartInstallation runs. It
 * then shows the finish screen or, on failure, reloads and returns to the folder screen.
 * WindowFrontEnds chooses among this window, the patch window and the unattended path.
 */
#include "ui/win32/wizard_window.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <exception>
#include <initializer_list>

#include "checks/windows_identity.h"
#include "control/install_log.h"
#include "core/end_setup.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "core/switches.h"
#include "core/text_codec.h"
#include "i18n/language.h"
#include "install/files/path_queries.h"
#include "install/links/link_locations.h"
#include "install/open_at_end.h"
#include "install/registry/file_associations.h"
#include "platform/win32/com.h"
#include "platform/win32/wide.h"
#include "ui/refusal_presenter.h"
#include "ui/unattended_front_end.h"
#include "ui/win32/folder_browser.h"
#include "ui/win32/installing_notice.h"
#include "ui/win32/language_font.h"
#include "ui/win32/wizard_pictures.h"
#include "ui/win32/window_class.h"

namespace qel::win32 {

namespace {

// The class is registered in Show; the exit codes are for a cancel and for a missing or unreadable
// information file.
constexpr wchar_t kClassName[] = L"QelWizard";
constexpr int kCancelledExitCode = 22, kInformationExitCode = 26;

// Layout in twips (1/1440 inch), scaled to the display's DPI.
constexpr int kClientWidth = 7500, kClientHeight = 5640;
// The left picture spans the full height above the separator; the text column starts to its right.
constexpr int kPictureWidth = 2460, kPictureHeight = 4800;
constexpr int kTextLeft = 2700, kTextWidth = 4560;
// The button row lies below the separator at kPictureHeight.
constexpr int kButtonWidth = 1215, kButtonHeight = 375, kButtonTop = 5040;

// Ids start at 100. kIdFirstType and the seven ids after it belong to the eight file-type boxes,
// so it must stay last.
enum ControlId : int {
  kIdBack = 100,
  kIdNext,
  kIdCancel,
  kIdFinish,
  kIdChange,
  kIdAgree,
  kIdDisagree,
  kIdPrograms,
  kIdStartMenu,
  kIdDesktop,
  kIdScope,
  kIdOpenProgram,
  kIdOpenReadme,
  kIdNoRestart,
  kIdAbout,
  kIdFirstType,
};
// WM_SYSCOMMAND compares this after masking off the low four bits, so its low hex digit must stay
// zero.
constexpr UINT kAboutMenuId = 0x0110;  // system menu ids stay below 0xF000

// Callback for EnumChildWindows: gives each child the font passed in lParam without redrawing it.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK SetFontOfChild(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

bool IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND box, bool checked) { SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0); }

}  // namespace

// Only stores the context and callbacks; the window is built in Show. reload restores the
// definition after a failed run, and End treats onEnded as never returning.
WizardWindow::WizardWindow(UiContext& ctx, std::function<void(int)> onEnded, std::function<void()> reload)
    : ctx_(ctx), onEnded_(std::move(onEnded)), reload_(std::move(reload)) {}

// Withdraws itself as the progress target if it still is one, then destroys the window and its
// controls before deleting the fonts they used.
WizardWindow::~WizardWindow() {
  if (ctx_.progress == this) ctx_.progress = nullptr;
  if (hwnd_) DestroyWindow(hwnd_);
  for (HFONT font : {font_, titleFont_, linkFont_})
    if (font) DeleteObject(font);
}

// Twips of the normal layout to pixels: the display's DPI, and the larger
// window of scales 2 and 3 (9840 twips wide instead of 7500).
int WizardWindow::Pixels(int twips) const {
  // At 144 DPI and scale 1, 7500 twips become 7500 * 144 / 1440 = 750 pixels. At scale 2, 7500
  // first becomes 9840 and then 984 pixels.
  int scaled = scale_.scale >= 2 ? MulDiv(twips, 9840, kClientWidth) : twips;
  return MulDiv(scaled, dpi_, 1440);
}

// No repaint happens here; callers show or invalidate the window afterwards.
void WizardWindow::Place(HWND control, int left, int top, int width, int height) {
  MoveWindow(control, Pixels(left), Pixels(top), Pixels(width), Pixels(height), FALSE);
}

// Every child starts at zero size and hidden unless style has WS_VISIBLE: LayOut places it and
// ShowScreen shows it. The id is passed as the menu handle, which is how WM_COMMAND reports it.
HWND WizardWindow::AddControl(const wchar_t* className, DWORD style, int id) {
  return CreateWindowExW(0, className, L"", WS_CHILD | style, 0, 0, 0, 0, hwnd_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// The order is required. The window must exist before its DPI can be read, the scale needs the
// DPI, the frame size needs the scale, and the controls need their parent before fonts, ticks and
// captions are set.
void WizardWindow::Show() {
  SetupState& s = ctx_.state;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // COLOR_BTNFACE + 1 is the form of a system-colour brush that a class background takes.
  RegisterOwnWindowClass(kClassName, &WizardWindow::WindowProc, IDC_ARROW, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // Created at 100 x 100 only so its DPI can be read; it is resized below.
  hwnd_ = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kClassName, L"", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU |
                          WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                          instance, this);
  dpi_ = WindowDpi(hwnd_);
  DecideScale();
  // Turns the wanted client size into the outer frame size, which is then centred on the screen.
  RECT frame{0, 0, Pixels(kClientWidth), Pixels(kClientHeight)};
  AdjustWindowRectEx(&frame, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, WS_EX_APPWINDOW);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
               width, height, SWP_NOZORDER);
  CreateControls();
  SetFonts();
  TickBoxes();
  SetUnicodeCaption(hwnd_, WizardCaption(s));

  s.WizardLoaded = true;
  // These two flags decide through NextScreen and BackScreen whether the information and file-type
  // screens are in the sequence.
  informationPresent_ = InformationPresent(s);
  settingsPresent_ = s.FileTypeChoicePresent;
  FillFileTypeChoices();
  // realCaption_ is the full folder the install will go to; the label shows a shortened form of
  // it.
  realCaption_ = RemoveTrailingBackslash(s.ProgramFolder);
  scopeIsAllUsers_ = s.LinkScope == u"ALL";
  if (s.ShowAboutButton) {
    HMENU menu = GetSystemMenu(hwnd_, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kAboutMenuId, L"About...");
  }
  // The welcome window is destroyed only now that the wizard is fully built.
  ctx_.ui.welcome.Unload();
  ShowScreen(WizardScreen::Folder);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  UpdateWindow(hwnd_);
}

void WizardWindow::DecideScale() {
  const SetupState& s = ctx_.state;
  // The same condition as the scope box's visibility in SetCheckBoxes. This and allBoxes go with
  // the screen size to DecideWizardScale.
  bool scopeBox = s.InstallScope == kScopeAllUsers && s.ShowLinkChangeOption && !s.LinkScope.empty();
  bool allBoxes = s.ProgramsCheckVisible && s.StartMenuCheckVisible && s.DesktopCheckVisible;
  // The screen in pixels of 96 DPI: at 200 % a 2560-pixel screen holds what
  // a 1280-pixel one holds at 100 %.
  int width = MulDiv(GetSystemMetrics(SM_CXSCREEN), 96, dpi_);
  // At 144 DPI a 1920 x 1080 screen counts as 1280 x 720.
  int height = MulDiv(GetSystemMetrics(SM_CYSCREEN), 96, dpi_);
  scale_ = DecideWizardScale(s.HiResolutionScale, s.OsMajor, width, height, scopeBox, allBoxes);
  // Button widening applies only to WIZARD3 and depends on the language and the scale.
  widening_ = s.GuiType == u"WIZARD3" ? ButtonWidening(s.LanguageName, scale_.scale) : 0;
}

// Creation order is also Z-order, and so it is the Tab order through the controls.
void WizardWindow::CreateControls() {
  const DWORD label = SS_LEFT | SS_NOPREFIX;
  title_ = AddControl(L"STATIC", label, 0);
  instructions_ = AddControl(L"STATIC", label, 0);
  folderLabel_ = AddControl(L"STATIC", label | SS_SUNKEN | SS_PATHELLIPSIS, 0);
  change_ = AddControl(L"BUTTON", BS_PUSHBUTTON | BS_FLAT | WS_TABSTOP, kIdChange);
  programsBox_ = AddControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kIdPrograms);
  startMenuBox_ = AddControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kIdStartMenu);
  desktopBox_ = AddControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kIdDesktop);
  scopeBox_ = AddControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kIdScope);
  moreInstructions_ = AddControl(L"STATIC", label, 0);
  // Made directly because it needs the client edge and no id.
  infoText_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                              WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP, 0, 0, 0,
                              0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  // WS_GROUP starts the radio group, so Agree and Disagree exclude each other.
  agree_ = AddControl(L"BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, kIdAgree);
  disagree_ = AddControl(L"BUTTON", BS_AUTORADIOBUTTON, kIdDisagree);
  // The eight file-type boxes, ids kIdFirstType through kIdFirstType + 7.
  for (int i = 0; i < 8; ++i) typeBoxes_[i] = AddControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kIdFirstType + i);
  progress_ = AddControl(PROGRESS_CLASSW, PBS_SMOOTH, 0);
  percent_ = AddControl(L"STATIC", SS_RIGHT, 0);
  openProgram_ = AddControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kIdOpenProgram);
  openReadme_ = AddControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kIdOpenReadme);
  restartLabel_ = AddControl(L"STATIC", label, 0);
  noRestart_ = AddControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kIdNoRestart);
  // Already visible, and ShowScreen never hides it, so the separator shows on every screen.
  separator_ = AddControl(L"STATIC", SS_ETCHEDHORZ | WS_VISIBLE, 0);
  // WIZARD1 and WIZARD2 have picture buttons with arrows; they keep their
  // captions as window texts, for the keyboard and screen readers.
  const bool arrowPictures = ctx_.state.GuiType != u"WIZARD3";
  back_ = AddControl(L"BUTTON", (arrowPictures ? BS_OWNERDRAW : BS_PUSHBUTTON) | WS_TABSTOP, kIdBack);
  next_ = AddControl(L"BUTTON", (arrowPictures ? BS_OWNERDRAW : BS_DEFPUSHBUTTON) | WS_TABSTOP, kIdNext);
  cancel_ = AddControl(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, kIdCancel);
  // Finish takes Cancel's place; at most one of them is visible.
  finish_ = AddControl(L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, kIdFinish);
  about_ = AddControl(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, kIdAbout);
  // The bar runs from 0 to 100 in percent.
  SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
  LayOut();
}

// Every control in its place for the DPI and the scale.
void WizardWindow::LayOut() {
  // Controls of different screens share places (progress, open boxes and restart text all start at
  // top 2400), since only one screen's set is visible at a time.
  Place(title_, kTextLeft, 240, kTextWidth - 1000, 760);
  Place(instructions_, kTextLeft, 1080, kTextWidth, 600);
  Place(folderLabel_, kTextLeft, 1740, kTextWidth, 300);
  Place(change_, kTextLeft, 2100, 900, 300);
  Place(programsBox_, kTextLeft, 2580, kTextWidth, 300);
  Place(startMenuBox_, kTextLeft, 2900, kTextWidth, 300);
  Place(desktopBox_, kTextLeft, 3220, kTextWidth, 300);
  Place(scopeBox_, kTextLeft, 3540, kTextWidth, 300);
  Place(moreInstructions_, kTextLeft, 4080, kTextWidth, 560);
  Place(infoText_, kTextLeft, 1080, kTextWidth, 2700);
  Place(agree_, kTextLeft, 3900, kTextWidth, 300);
  Place(disagree_, kTextLeft, 4220, kTextWidth, 300);
  // Two columns of four: box 5 goes to column 1 (x + 2280) and row 2 (y = 1800 + 640).
  for (int i = 0; i < 8; ++i) Place(typeBoxes_[i], kTextLeft + (i % 2) * 2280, 1800 + (i / 2) * 320, 2200, 300);
  Place(progress_, kTextLeft, 2400, kTextWidth - 700, 300);
  Place(percent_, kTextLeft + kTextWidth - 650, 2430, 650, 300);
  Place(openProgram_, kTextLeft, 2400, kTextWidth, 300);
  Place(openReadme_, kTextLeft, 2740, kTextWidth, 300);
  Place(restartLabel_, kTextLeft, 2400, kTextWidth, 1000);
  Place(noRestart_, kTextLeft, 3500, kTextWidth, 300);
  Place(separator_, 0, kPictureHeight, kClientWidth, 20);
  // Languages with longer words widen the buttons; the row stays aligned
  // to the right edge: Cancel (or OK), then Next and Back side by side.
  int right = kClientWidth - 180, width = kButtonWidth + widening_;
  Place(cancel_, right - width, kButtonTop, width, kButtonHeight);
  Place(finish_, right - width, kButtonTop, width, kButtonHeight);
  Place(next_, right - 2 * width - 180, kButtonTop, width, kButtonHeight);
  Place(back_, right - 3 * width - 180, kButtonTop, width, kButtonHeight);
  Place(about_, 180, kButtonTop, kButtonWidth, kButtonHeight);
}

// The old fonts are deleted and nulled first, so a repeat call after a DPI change leaves no font
// behind.
void WizardWindow::SetFonts() {
  const SetupState& s = ctx_.state;
  for (HFONT* font : {&font_, &titleFont_, &linkFont_}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
  const int larger = scale_.scale >= 2 ? 2 : 0;
  // The base size is 9 or 10 points depending on the language font mode, plus 2 at scales 2 and 3.
  font_ = ApplyLanguageFont(hwnd_, s, (s.LanguageFontMode == 0 ? 9 : 10) + larger,
                            scale_.boldOptions ? FW_BOLD : FW_NORMAL);
  // Every child gets the base font first; the title and Change then get their own, which this
  // enumeration would otherwise overwrite.
  EnumChildWindows(hwnd_, SetFontOfChild, reinterpret_cast<LPARAM>(font_));
  titleFont_ = ApplyLanguageFont(title_, s, 12 + larger, FW_BOLD);
  linkFont_ = ApplyLanguageFont(change_, s, (s.LanguageFontMode == 0 ? 9 : 10) + larger);

  const bool wizard3 = s.GuiType == u"WIZARD3";
  // The "<" and ">" markers appear in WIZARD1 and WIZARD2, and in WIZARD3 only with style 4 or 6.
  const bool arrows = !wizard3 || s.Wizard4Style || s.Wizard6Style;
  SetUnicodeCaption(back_, arrows ? u"< " + LangText(s, 62) : LangText(s, 62));
  SetUnicodeCaption(next_, arrows ? LangText(s, 61) + u" >" : LangText(s, 61));
  SetUnicodeCaption(cancel_, LangText(s, 11));
  SetUnicodeCaption(finish_, LangText(s, 23));
  SetUnicodeCaption(about_, u"About");
  SetUnicodeCaption(change_, LangText(s, 44));
  SetUnicodeCaption(programsBox_, LangText(s, 12));
  SetUnicodeCaption(startMenuBox_, LangText(s, 13));
  SetUnicodeCaption(desktopBox_, LangText(s, 14));
  SetUnicodeCaption(agree_, LangText(s, 45));
  SetUnicodeCaption(disagree_, LangText(s, 46));
  SetUnicodeCaption(noRestart_, LangText(s, 41));
  SetUnicodeCaption(openReadme_, LangText(s, 63));
  SetUnicodeCaption(restartLabel_, LangText(s, 47));
  SetUnicodeCaption(moreInstructions_, LangText(s, wizard3 ? 42 : 43));
}

void WizardWindow::ShowControls(std::initializer_list<HWND> controls, bool visible) {
  for (HWND control : controls) ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

// Only the label is shortened; realCaption_ keeps the full path for the install.
void WizardWindow::ShowFolderLabel() {
  const SetupState& s = ctx_.state;
  SetUnicodeCaption(folderLabel_, ShortenFolderLabel(realCaption_, s.LanguageFontMode, scale_.scale));
}

void WizardWindow::SetCheckBoxes() {
  const SetupState& s = ctx_.state;
  bool scope = s.InstallScope == kScopeAllUsers && s.ShowLinkChangeOption && !s.LinkScope.empty();
  // The caption depends on the scope the links use now.
  SetUnicodeCaption(scopeBox_, LangText(s, scopeIsAllUsers_ ? 82 : 81));
  ShowControls({scopeBox_}, scope);
  // The programs box can also be hidden by the scale decision, whatever the definition says.
  ShowControls({programsBox_}, s.ProgramsCheckVisible && !scale_.hideProgramsBox);
  ShowControls({startMenuBox_}, s.StartMenuCheckVisible);
  ShowControls({desktopBox_}, s.DesktopCheckVisible);
}

// The boxes as the definition ticks them; a return to the first screen keeps
// what the user made of them.
void WizardWindow::TickBoxes() {
  const SetupState& s = ctx_.state;
  // The scope box always starts ticked; unticking it converts the link locations in
  // StartInstallation.
  Check(scopeBox_, true);
  Check(programsBox_, s.ProgramsCheckValue);
  Check(startMenuBox_, s.StartMenuCheckValue);
  Check(desktopBox_, s.DesktopCheckValue);
}

void WizardWindow::ShowScreen(WizardScreen screen) {
  screen_ = screen;
  // Every screen control is hidden first; Back and Finish start hidden on every screen.
  ShowControls({title_, instructions_, folderLabel_, change_, programsBox_, startMenuBox_, desktopBox_, scopeBox_,
                moreInstructions_, infoText_, agree_, disagree_, progress_, percent_, openProgram_, openReadme_,
                restartLabel_, noRestart_, back_, finish_},
               false);
  for (HWND box : typeBoxes_) ShowWindow(box, SW_HIDE);
  ShowControls({next_, cancel_}, true);
  // About is hidden while installing.
  ShowControls({about_}, ctx_.state.ShowAboutButton && screen != WizardScreen::Installing);
  EnableWindow(next_, TRUE);
  // The agreement lock is reset here and set again only by the information screen.
  nextLocked_ = false;
  switch (screen) {
    case WizardScreen::Folder: ShowFolderScreen(); break;
    case WizardScreen::Information: ShowInformationScreen(); break;
    case WizardScreen::Settings: ShowSettingsScreen(); break;
    // The installing screen's controls are shown by StartInstallation.
    case WizardScreen::Installing: break;
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void WizardWindow::ShowFolderScreen() {
  const SetupState& s = ctx_.state;
  SetUnicodeCaption(title_, WelcomeTitle(s));
  SetUnicodeCaption(instructions_, FolderInstructions(s));
  ShowFolderLabel();
  // A patch whose folder mode is 2 or higher hides Change, so the folder cannot be altered.
  bool patch = s.InstallType == u"Patch" && s.DefinedInstallType == u"Patch";
  ShowControls({title_, instructions_, folderLabel_, moreInstructions_}, true);
  ShowControls({change_}, !(patch && s.UpgradeFolderMode >= 2));
  SetCheckBoxes();
  SetFocus(next_);
}

void WizardWindow::ShowInformationScreen() {
  const SetupState& s = ctx_.state;
  SetUnicodeCaption(title_, InformationTitle(s));
  LoadInformationText();
  Check(agree_, false);
  Check(disagree_, true);
  ShowControls({title_, infoText_, agree_, disagree_, back_}, true);
  // Disagree starts selected, so Next stays locked until Agree is chosen.
  nextLocked_ = true;
  // WIZARD2 and WIZARD3 show the lock; WIZARD1's arrow stays as it is.
  if (s.GuiType != u"WIZARD1") EnableWindow(next_, FALSE);
}

void WizardWindow::ShowSettingsScreen() {
  const SetupState& s = ctx_.state;
  SetUnicodeCaption(title_, SettingsTitle(s));
  SetUnicodeCaption(instructions_, LangText(s, 97));
  ShowControls({title_, instructions_, back_}, true);
  // Only boxes that FillFileTypeChoices gave a caption are shown.
  for (HWND box : typeBoxes_) ShowControls({box}, !GetUnicodeCaption(box).empty());
}

// One ticked box per file type whose association asks the user.
void WizardWindow::FillFileTypeChoices() {
  // Captions beyond the eighth are dropped. Unused boxes get an empty caption, which hides them,
  // and are still ticked.
  std::vector<ustring> captions = FileTypeChoices(ctx_.state);
  for (size_t i = 0; i < std::size(typeBoxes_); ++i) {
    SetUnicodeCaption(typeBoxes_[i], i < captions.size() ? captions[i] : u"");
    Check(typeBoxes_[i], true);
  }
}

void WizardWindow::LoadInformationText() {
  SetupState& s = ctx_.state;
  ustring text = s.DisclaimerText;
  // The file is read only when the definition's own text is blank and a file is named.
  if (Trim(text).empty() && !Trim(s.DisclaimerFile).empty()) {
    ustring path = InformationFilePath(s);
    if (!ctx_.os.files.FileExists(path)) {
      StopSetup(ctx_, MakeRefusal(u"Error: The license/disclaimer file specified for this language cannot be found. "
                                  u"You cannot install this program.\r\n\r\nNote for developers: Make sure you are "
                                  u"running your install from the created distribution file and are not trying to "
                                  u"just run Setup.exe by itself away from the files it needs to operate.",
                                  u"", kInformationExitCode));
    }
    std::optional<std::vector<uint8_t>> bytes = ctx_.os.files.ReadFile(path);
    if (!bytes) {
      StopSetup(ctx_, MakeRefusal(u"The file: " + path +
                                      u" that contains information about the program cannot be accessed or is having "
                                      u"trouble being read correctly.  You cannot install this program.",
                                  u"", kInformationExitCode));
    }
    // The decoded file goes to the edit control line by line.
    ustring decoded = DecodeBuffer(ctx_.os.system, *bytes, -1);
    // Each line ends up with CRLF, which a multiline edit control needs for its line breaks:
    // "a\nb\r\n" becomes "a\r\nb\r\n\r\n".
    for (ustring line : Split(decoded, u'\n')) {
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      text += line + u"\r\n";
    }
  }
  // An edit control keeps its text itself: set through its own procedure.
  SetWindowTextW(infoText_, W(text));
}

// ---- The buttons ---------------------------------------------------------------

void WizardWindow::OnAgreement(bool agree) {
  // In WIZARD1 Next stays enabled, but nextLocked_ still makes OnNext ignore it until Agree is
  // chosen.
  nextLocked_ = !agree;
  EnableWindow(next_, agree || ctx_.state.GuiType == u"WIZARD1");
  if (agree) SetFocus(next_);
}

void WizardWindow::OnNext() {
  // UpdateProgBar pumps messages during the install, so clicks can arrive then; installing_ turns
  // them away here.
  if (nextLocked_ || installing_) return;
  WizardScreen next = NextScreen(screen_, informationPresent_, settingsPresent_);
  // Past the last screen, Next starts the installation instead of showing a screen.
  if (next == WizardScreen::Installing) return StartInstallation();
  ShowScreen(next);
}

void WizardWindow::OnBack() {
  if (installing_) return;
  ShowScreen(BackScreen(screen_, informationPresent_));
}

void WizardWindow::OnChangeFolder() {
  SetupState& s = ctx_.state;
  // The author's optional message, then a warning for current-user installs whose base folder is
  // not Program Files, then the folder browser.
  if (!s.FolderChangeMessage.empty()) {
    s.MessageText = s.FolderChangeMessage;
    ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
  if (s.InstallScope == kScopeCurrentUser && !EqualsNoCase(s.BaseFolder, s.ProgramFilesFolder)) {
    s.MessageText = s.LanguageIsEnglish && !s.AdminTreatedAsNonAdmin
                        ? u"Because you are not an Administrator user, it is highly suggested that you install to "
                          u"the default folder.  If you choose a different folder, the installation may fail."
                        : LangText(s, 94);
    ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
  std::optional<ustring> chosen = BrowseForFolder(hwnd_, s.BaseFolder, LangText(s, 9));
  if (!chosen) return;
  ustring typed = RemoveTrailingBackslash(Trim(*chosen));
  FolderChoice choice = ChooseFolder(typed, s.ProgramFolder, !typed.empty() && FolderExistsU(ctx_, typed));
  // If the question is declined, the previous folder stays. Once confirmed, StartInstallation does
  // not ask again.
  if (choice.askToCreate) {
    if (!ConfirmFolder(choice.folder)) return;
    folderConfirmed_ = true;
  }
  realCaption_ = choice.folder;
  ShowFolderLabel();
}

// The folder-creation question.
bool WizardWindow::ConfirmFolder(const ustring&) {
  // Returns true only for Yes.
  SetupState& s = ctx_.state;
  s.MessageText = LangText(s, 17);
  return ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::YesNo, false, 1, LangText(s, 16)) == kAnswerYes;
}

void WizardWindow::StartInstallation() {
  SetupState& s = ctx_.state;
  ustring folder = RemoveTrailingBackslash(Trim(realCaption_));
  // An empty folder is reported and leads back to the folder screen.
  if (folder.empty()) {
    s.MessageText = u"Error: You have not selected a folder to install to.";
    ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
    return ShowScreen(WizardScreen::Folder);
  }
  // The definition's folder and Program Files are never asked about, nor is a folder already
  // confirmed or already there.
  bool programFolder = EqualsNoCase(folder, RemoveTrailingBackslash(s.ProgramFolder)) ||
                       EqualsNoCase(folder, RemoveTrailingBackslash(s.ProgramFilesFolder));
  if (!programFolder && !folderConfirmed_ && !FolderExistsU(ctx_, folder) && !ConfirmFolder(folder))
    return ShowScreen(WizardScreen::Folder);

  // The user's shortcut choices.
  if (IsWindowVisible(programsBox_)) s.ProgramsCheckValue = IsChecked(programsBox_);
  if (IsWindowVisible(startMenuBox_)) s.StartMenuCheckValue = IsChecked(startMenuBox_);
  if (IsWindowVisible(desktopBox_)) s.DesktopCheckValue = IsChecked(desktopBox_);
  // Passes 1 when the links are all users' and 2 otherwise.
  if (s.ShowLinkChangeOption && IsWindowVisible(scopeBox_) && !IsChecked(scopeBox_))
    ConvertLinkLocations(ctx_, scopeIsAllUsers_ ? 1 : 2);
  std::vector<FileTypeBox> typeChoices;
  // All eight boxes are passed, including those with empty captions.
  for (HWND box : typeBoxes_) typeChoices.push_back({GetUnicodeCaption(box), IsChecked(box)});
  ReadFileTypeChoices(s, typeChoices);

  ShowScreen(WizardScreen::Installing);
  // Next is hidden; Cancel stays for cancelling during the run.
  ShowControls({next_}, false);
  SetUnicodeCaption(title_, InstallingTitle(s));
  ShowControls({title_, progress_, percent_}, true);
  progressValue_ = 0;
  SendMessageW(progress_, PBM_SETPOS, 0, 0);
  SetUnicodeCaption(percent_, u"0%");
  // Paints the installing screen before the long blocking call.
  UpdateWindow(hwnd_);

  // ProgramFolder takes the chosen folder only now, after every check has passed.
  s.ProgramFolder = folder;
  s.ShowProgressBar = true;
  // The classic bar is used when forced or when the major version is below 6; it loses the smooth
  // style.
  classicBar_ = s.ForceOldProgressBar || s.OsMajor < 6;
  progressStep_ = 5;
  if (classicBar_) SetWindowLongPtrW(progress_, GWL_STYLE, GetWindowLongPtrW(progress_, GWL_STYLE) & ~LONG_PTR(PBS_SMOOTH));
  // Taskbar progress needs version 6.1 or later. The object is made once and kept in taskbar_ for
  // later attempts.
  bool taskbarProgress = s.ShowTaskProgressBar && (s.OsMajor > 6 || (s.OsMajor == 6 && s.OsMinor >= 1));
  if (taskbarProgress && !taskbar_ &&
      SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                 taskbar_.void_out())))
    taskbar_->HrInit();
  // ctx_.progress points here only for the duration of the run, during which UpdateProgBar is
  // called.
  ctx_.progress = this;
  installing_ = true;
  bool finished = qel::StartInstallation(ctx_);
  installing_ = false;
  ctx_.progress = nullptr;
  if (taskbar_) taskbar_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
  if (!finished) {
    // The run put the chosen folder into the definition's items: a new
    // attempt starts from the definition as it was.
    if (reload_) reload_();
    // The boxes and the folder return to the reloaded definition's values, and the folder must be
    // confirmed again.
    TickBoxes();
    realCaption_ = RemoveTrailingBackslash(s.ProgramFolder);
    folderConfirmed_ = false;
    ShowFolderLabel();
    return ShowScreen(WizardScreen::Folder);
  }
  SendMessageW(progress_, PBM_SETPOS, 100, 0);
  SetUnicodeCaption(percent_, u"100%");
  ShowFinishScreen();
}

void WizardWindow::ShowFinishScreen() {
  const SetupState& s = ctx_.state;
  // Without a finish screen, End(0) ends Setup here.
  bool noFinishScreen = !s.ShowSuccessful || HasSwitch(s, u"/NOINSTSUCCESSMSG");
  if (noFinishScreen) End(0);
  ShowControls({progress_, percent_, cancel_, next_, back_}, false);
  SetUnicodeCaption(title_, FinishedTitle(s));
  ShowControls({title_, finish_}, true);
  // A needed restart replaces the open-program and readme boxes with the restart text and its box.
  if (s.RestartRequired) {
    ShowControls({restartLabel_, noRestart_}, true);
  } else {
    if (!s.OpenProgram.empty()) {
      // %1 in the text becomes the program name.
      SetUnicodeCaption(openProgram_, ReplaceAll(LangText(s, 32), u"%1", s.ProgramName));
      Check(openProgram_, s.OpenProgramChecked);
      ShowControls({openProgram_}, true);
    }
    if (!s.OpenReadme.empty()) {
      Check(openReadme_, s.OpenReadmeChecked);
      ShowControls({openReadme_}, true);
    }
  }
  SetFocus(finish_);
}

void WizardWindow::OnFinish() {
  SetupState& s = ctx_.state;
  // finished_ makes a second Finish click, for example one arriving during a message box, do
  // nothing.
  if (finished_) return;
  finished_ = true;
  if (!s.SuccessEndMessage.empty()) {
    s.MessageText = s.SuccessEndMessage;
    ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
  // The restart happens unless the box to skip it is ticked.
  if (IsWindowVisible(noRestart_) && !IsChecked(noRestart_)) {
    ShowWindow(hwnd_, SW_HIDE);
    RestartWindows(ctx_);
    End(0);
  }
  // Finish is disabled before the program or readme is opened.
  EnableWindow(finish_, FALSE);
  if (IsWindowVisible(openProgram_) && IsChecked(openProgram_)) OpenAtEnd(ctx_, s.OpenProgram);
  if (IsWindowVisible(openReadme_) && IsChecked(openReadme_)) OpenReadmeAtEnd(ctx_);
  End(0);
}

void WizardWindow::OnAbout() {
  SetupState& s = ctx_.state;
  s.MessageText = AboutText(s);
  ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
}

bool WizardWindow::PreTranslate(const MSG& message) {
  // Called before dispatch: takes only a system-key press of F11 or F12 (as with Alt held).
  // Returning true consumes the message.
  if (message.message != WM_SYSKEYDOWN || (message.wParam != VK_F12 && message.wParam != VK_F11)) return false;
  // Only for this window or one of its controls.
  if (message.hwnd != hwnd_ && GetAncestor(message.hwnd, GA_ROOT) != hwnd_) return false;
  RunGuarded([&] {
    SetupState& s = ctx_.state;
    s.MessageText = PressHiddenKey(s, message.wParam == VK_F12 ? HiddenKey::KeepLog : HiddenKey::RestorePoint);
    ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok, false, 1, u"Information");
  });
  return true;
}

void WizardWindow::OnCancel() {
  SetupState& s = ctx_.state;
  // The last argument tells whether the finish stage was reached.
  CancelAction action = DecideCancel(s, screen_, finished_ || IsWindowVisible(finish_));
  switch (action) {
    case CancelAction::Ignore: return;
    // End never returns, since ExitProcess follows onEnded, so these cases do not fall through.
    case CancelAction::EndSetup: End(kCancelledExitCode);
    case CancelAction::CloseFinished: End(0);
    case CancelAction::Reverse:
    case CancelAction::RunUninstaller: CancelDuringInstallation(action);
  }
}

void WizardWindow::CancelDuringInstallation(CancelAction action) {
  SetupState& s = ctx_.state;
  // Hidden and disabled so a second cancel cannot start.
  ShowWindow(cancel_, SW_HIDE);
  EnableWindow(cancel_, FALSE);
  if (action == CancelAction::Reverse) {
    // The driver takes the run back between two steps and ends Setup.
    s.CancelRequested = true;
    return;
  }
  // The log lines are flushed before the uninstaller runs.
  WriteLogLine(ctx_, u"**USER CANCELLED INSTALLATION!**");
  WriteLogEmptyLine(ctx_);
  WriteLogLine(ctx_, u"**INSTALL FAILED!**");
  FlushLog(ctx_);
  ProcessResult run = ctx_.os.processes.Run(CancelUninstallCommand(s), false, true);
  if (!run.started) return;  // the cancel stops here; the install goes on
  s.MessageText = LangText(s, 72);
  ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  End(kCancelledExitCode);
}

void WizardWindow::End(int exitCode) {
  // Records the exit code and hides the window before onEnded. ExitProcess covers the case where
  // onEnded returns.
  ctx_.state.ExitCode = exitCode;
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
  onEnded_(exitCode);
  ExitProcess(UINT(exitCode));  // onEnded does not return
}

// ---- Progress ------------------------------------------------------------------

void WizardWindow::ShowWaiting(const ustring& title, bool waiting) {
  // While waiting, only the title shows; the bar and percentage are hidden.
  SetUnicodeCaption(title_, title);
  ShowControls({progress_, percent_}, !waiting);
}

void WizardWindow::UpdateProgBar(SetupState&) {
  if (classicBar_) {
    // The classic bar moves back and forth.
    progressValue_ += progressStep_;
    // The classic bar bounces: it climbs to 100, then steps down by 5 to 0 and back up again.
    if (progressValue_ >= 100) progressValue_ = 100, progressStep_ = -5;
    if (progressValue_ <= 0) progressValue_ = 0, progressStep_ = 5;
  } else if (progressValue_ + 5 <= 100) {
    progressValue_ += 5;
  }
  if (taskbar_) taskbar_->SetProgressValue(hwnd_, ULONGLONG(progressValue_), 100);
  SendMessageW(progress_, PBM_SETPOS, WPARAM(progressValue_), 0);
  SetUnicodeCaption(percent_, ToText(progressValue_) + u"%");
  // Pumps pending messages so the window repaints and Cancel can be clicked during the run.
  ctx_.os.dialogs.ProcessPendingMessages();
}

// ---- Pictures -------------------------------------------------------------------

void WizardWindow::PaintPictures(HDC dc) {
  const SetupState& s = ctx_.state;
  // The second look is used for WIZARD2 and for styles 5 and 6.
  const bool secondLook = s.GuiType == u"WIZARD2" || s.Wizard5Style || s.Wizard6Style;
  // 60 twips: 6 pixels at 144 DPI and scale 1.
  const int unit = std::max(1, Pixels(60));
  RECT leftArea{0, 0, Pixels(kPictureWidth), Pixels(kPictureHeight)};
  // Each slot draws the author's file if it loads, and otherwise its own picture.
  if (!DrawPictureFile(dc, leftArea, s.WizardLeftImage, leftPicture_)) DrawOwnLeftPicture(dc, leftArea, secondLook, unit);
  RECT smallArea = SmallPictureArea();
  if (!DrawPictureFile(dc, smallArea, s.WizardSmallImage, smallPicture_))
    DrawOwnSmallPicture(dc, smallArea, secondLook, unit);
}

// 55 x 55 pixels at 96 DPI, in the top right corner.
RECT WizardWindow::SmallPictureArea() const {
  // The margin of 180 twips is 12 pixels at 96 DPI.
  const int size = 825, margin = 180;
  return RECT{Pixels(kClientWidth - margin - size), Pixels(margin), Pixels(kClientWidth - margin),
              Pixels(margin + size)};
}

// ---- The window procedure ------------------------------------------------------

LRESULT CALLBACK WizardWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE stores the this pointer given to CreateWindowExW. Messages before it find no
  // pointer and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WizardWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    // hwnd_ is captured at the first message, so Handle works before CreateWindowExW returns.
    if (!self->hwnd_) self->hwnd_ = hwnd;
    if (self->hwnd_ == hwnd) return self->Handle(message, wParam, lParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Setup may end inside a handler; the end must not unwind through the
// system's message dispatching, so it is taken over here.
void WizardWindow::RunGuarded(const std::function<void()>& work) {
  try {
    // Refusals are presented inside RunPresentingRefusals.
    RunPresentingRefusals(ctx_, work);
  } catch (const SetupEnded& end) {
    onEnded_(end.exitCode);
  } catch (const std::exception& error) {
    SetupState& s = ctx_.state;
    if (s.LogOpen) {
      WriteLogLine(ctx_, u" - ERROR: " + FromUtf8(error.what()));
      FinishLog(ctx_);
    }
    PresentRefusal(ctx_, MakeRefusal(LangText(s, 37), u"An error occurred while trying to install.", 28));
    onEnded_(28);
  }
}

LRESULT WizardWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      // Only clicks are handled; other notifications go to DefWindowProcW.
      if (HIWORD(wParam) != BN_CLICKED) break;
      RunGuarded([&] {
        switch (id) {
          case kIdNext: OnNext(); break;
          case kIdBack: OnBack(); break;
          case kIdCancel: OnCancel(); break;
          case kIdFinish: OnFinish(); break;
          case kIdChange: OnChangeFolder(); break;
          case kIdAgree: OnAgreement(true); break;
          case kIdDisagree: OnAgreement(false); break;
          case kIdAbout: OnAbout(); break;
          default: break;
        }
      });
      return 0;
    }
    // Closing the window is treated like the Cancel button.
    case WM_CLOSE:
      RunGuarded([&] { OnCancel(); });
      return 0;
    case WM_DPICHANGED: {
      // Moved to a display of another DPI: the window takes the size Windows
      // suggests, and the controls and fonts follow.
      dpi_ = HIWORD(wParam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      LayOut();
      SetFonts();
      InvalidateRect(hwnd_, nullptr, TRUE);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by the system, hence the mask.
      if ((wParam & 0xFFF0) == kAboutMenuId) {
        RunGuarded([&] { OnAbout(); });
        return 0;
      }
      break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only the owner-drawn Back and Next buttons of WIZARD1 and WIZARD2 are drawn here.
      if (item->hwndItem != back_ && item->hwndItem != next_) break;
      DrawArrowButton(*item, item->hwndItem == next_);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      if (reinterpret_cast<HWND>(lParam) == change_) SetTextColor(dc, RGB(0, 0, 255));
      // Labels, check boxes, radio buttons and the read-only edit all ask through
      // WM_CTLCOLORSTATIC, and all get the button-face background.
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd_, &paint);
      // Only the pictures are painted here; the class brush erases the background and the controls
      // paint themselves.
      PaintPictures(dc);
      EndPaint(hwnd_, &paint);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// ---- The front ends -----------------------------------------------------------

void WindowFrontEnds::Attach(UiContext& ctx, std::function<void(int)> onEnded, std::function<void()> reload) {
  ctx_ = &ctx;
  onEnded_ = std::move(onEnded);
  reload_ = std::move(reload);
  // The unattended front end shares the same context.
  unattended_.Attach(ctx);
}

bool WindowFrontEnds::StartUnattended(FrontEndForm form) {
  // A patch runs its unattended install here, with refusals presented.
  if (ctx_ && form == FrontEndForm::Patch) {
    UnattendedPatchWindows windows(ctx_->state);
    RunPresentingRefusals(*ctx_, [&] { StartPatchUnattended(*ctx_, windows); });
    return true;
  }
  std::unique_ptr<InstallingNotice> notice;
  // A passive wizard run shows the installing notice, which lasts until StartUnattended returns
  // and the pointer is destroyed.
  if (ctx_ && form == FrontEndForm::Wizard && ctx_->state.Quiet == QuietMode::Passive)
    notice = std::make_unique<InstallingNotice>(ctx_->state);
  return unattended_.StartUnattended(form);
}

bool WindowFrontEnds::Show(FrontEndForm form) {
  // Without Attach there is nothing to show.
  if (!ctx_) return false;
  if (form == FrontEndForm::Patch) {
    // Replacing patch_ or wizard_ destroys any window made earlier.
    patch_ = std::make_unique<PatchWindow>(*ctx_, onEnded_);
    patch_->Show();
    return true;
  }
  wizard_ = std::make_unique<WizardWindow>(*ctx_, onEnded_, reload_);
  wizard_->Show();
  return true;
}

}  // namespace qel::win32
