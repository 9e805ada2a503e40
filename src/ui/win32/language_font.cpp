/*
 * Creates fonts in the chosen language's face and character set and applies them to controls,
 * checking through a memory DC which face the system really mapped and trying the fallback face
 * when it differs. Sizes are converted between points and font heights at the control's DPI, and
 * captions are set and read as Unicode through the default window procedure.
 */
#include "ui/win32/language_font.h"

#include "i18n/language.h"
#include "ui/language_font.h"
#include "platform/win32/wide.h"

namespace qel::win32 {

namespace {

int CurrentPointSize(HWND control) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  LOGFONTW lf = {};
  // Without a font or a height, 9 points is assumed; a height of -16 or 16 at 96 dpi gives 12
  // points, the sign being ignored.
  if (!font || !GetObjectW(font, sizeof(lf), &lf) || lf.lfHeight == 0) return 9;
  HDC dc = GetDC(control);
  int points = MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 72, GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(control, dc);
  return points;
}

HFONT MakeFont(HWND control, const ustring& face, int charset, int points, int weight) {
  HDC dc = GetDC(control);
  LOGFONTW lf = {};
  // A negative height asks for the character height: 12 points at 96 dpi is -16.
  lf.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(control, dc);
  lf.lfCharSet = static_cast<BYTE>(charset);
  lf.lfWeight = weight;
  lf.lfQuality = CLEARTYPE_QUALITY;
  // The face name is cut to fit LF_FACESIZE including its terminator.
  lstrcpynW(lf.lfFaceName, W(face), LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}

// The face the system really gave the font.
ustring ReportedFace(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  DeleteDC(dc);
  return U(face);
}

bool IsPushButton(HWND control) {
  wchar_t name[16] = {};
  GetClassNameW(control, name, 16);
  if (lstrcmpiW(name, L"Button") != 0) return false;
  LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

}  // namespace

HFONT ApplyLanguageFont(HWND control, const SetupState& state, int pointSize, int weight) {
  return ApplyLanguageFont(control, ChooseLanguageFont(state), pointSize, weight);
}

HFONT ApplyLanguageFont(HWND control, const LanguageFontChoice& fonts, int pointSize, int weight) {
  if (!control) return nullptr;
  int points = pointSize > 0 ? pointSize : CurrentPointSize(control);
  HFONT font = MakeFont(control, fonts.face, fonts.charset, points, weight);
  if (!font) return nullptr;
  // The fallback is tried only when the system substituted another face; a fallback Segoe UI that
  // is itself substituted gives way to Arial, and if no other font can be made the first one
  // stays.
  if (fonts.useFallback && !EqualsNoCase(ReportedFace(font), fonts.face)) {
    HFONT other = MakeFont(control, fonts.fallback, fonts.charset, points, weight);
    if (other && EqualsNoCase(fonts.fallback, u"SEGOE UI") && !EqualsNoCase(ReportedFace(other), u"SEGOE UI")) {
      DeleteObject(other);
      other = MakeFont(control, u"ARIAL", fonts.charset, points, weight);
    }
    if (other) {
      DeleteObject(font);
      font = other;
    }
  }
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return font;
}

int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once at run time, so the program still runs where user32 lacks GetDpiForWindow.
  static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi && window) {
    if (UINT dpi = getDpi(window)) return static_cast<int>(dpi);
  }
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  // A zero from GetDpiForWindow falls back to the screen's DPI, and a failing screen query to 96.
  return dpi > 0 ? dpi : 96;
}

void SetUnicodeCaption(HWND control, const ustring& text) {
  ustring shown = IsPushButton(control) ? EscapeAmpersands(text) : text;
  // Through the default procedure, so that a window created without Unicode
  // support still keeps characters outside the system code page.
  DefWindowProcW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(shown)));
  InvalidateRect(control, nullptr, TRUE);
}

ustring GetUnicodeCaption(HWND control) {
  LRESULT length = DefWindowProcW(control, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // The buffer holds the length plus the terminator, and is cut to what was actually copied.
  LRESULT got = DefWindowProcW(control, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(got));
  return U(text);
}

}  // namespace qel::win32
