// qeltestdriver: lets end-to-end scripts see and drive another program's
// windows the way a user would — wait for a window, read its controls, press a
// button, close it, keep a picture of it.
//
//   qeltestdriver wait <caption> [timeoutMs]
//   qeltestdriver texts <caption>
//   qeltestdriver click <caption> <buttonText>
//   qeltestdriver close <caption> [timeoutMs]
//   qeltestdriver rect <caption> [controlText]
//   qeltestdriver screenshot <caption> <file.png>
//   qeltestdriver altkey <caption> <F1..F12>
//   qeltestdriver type <caption> <text>
//
// A window is a visible top-level window whose caption is exactly <caption>,
// of any process. `close` with a time limit first waits for the window, so
// that a window that shows only briefly is closed the moment it appears.
// `rect` prints the screen rectangle "left top right bottom" of the window
// (or of its visible control with that text) and, on a second line, that of
// the work area of the monitor it is on. `altkey` posts Alt + a function key
// to the window, as the keyboard would (WM_SYSKEYDOWN). `type` puts the text
// into the window's first visible edit box. Exit code 0 on success, 1 on
// failure, 2 on a usage error; failures are explained on stderr. Output is
// UTF-8.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD kDefaultWaitMs = 30000;
constexpr UINT kMessageTimeoutMs = 5000;

void Write(DWORD stdHandle, std::wstring_view text) {
  HANDLE h = GetStdHandle(stdHandle);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0, done = 0;
  if (GetConsoleMode(h, &mode)) {
    WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    return;
  }
  // A pipe or a file: UTF-8 bytes, whatever the ANSI code page says.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

void Out(std::wstring_view text) { Write(STD_OUTPUT_HANDLE, text); }

int Fail(const std::wstring& message) {
  Write(STD_ERROR_HANDLE, L"qeltestdriver: " + message + L"\n");
  return 1;
}

std::wstring Hex(uint32_t value) {
  wchar_t buf[16];
  swprintf(buf, 16, L"0x%08X", value);
  return buf;
}

// The caption as the window manager stores it: no message is sent, so a hung
// window cannot stop the search.
std::wstring Caption(HWND hwnd) {
  std::vector<wchar_t> buf(4096);
  int n = InternalGetWindowText(hwnd, buf.data(), static_cast<int>(buf.size()));
  return std::wstring(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// A control's text through WM_GETTEXT (what an edit box holds, not only its
// caption), with a time limit in case its program hangs.
std::wstring ControlText(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           kMessageTimeoutMs, &copied))
    return {};
  text.resize(copied < length + 1 ? copied : length);
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t buf[256];
  int n = GetClassNameW(hwnd, buf, 256);
  return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

struct TopSearch {
  const std::wstring* caption;
  HWND found;
};

// Named callbacks, not lambdas: the i686 build needs their stdcall convention.
BOOL CALLBACK MatchCaption(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<TopSearch*>(param);
  if (!IsWindowVisible(hwnd) || Caption(hwnd) != *s->caption) return TRUE;
  s->found = hwnd;
  return FALSE;
}

HWND FindTopLevel(const std::wstring& caption) {
  TopSearch search{&caption, nullptr};
  EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND RequireTopLevel(const std::wstring& caption) {
  HWND hwnd = FindTopLevel(caption);
  if (!hwnd) Fail(L"no visible window with the caption \"" + caption + L"\"");
  return hwnd;
}

// Every visible control in the window, children of children included.
BOOL CALLBACK CollectVisible(HWND hwnd, LPARAM param) {
  if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> VisibleControls(HWND top) {
  std::vector<HWND> controls;
  EnumChildWindows(top, CollectVisible, reinterpret_cast<LPARAM>(&controls));
  return controls;
}

// "&Next >" and "Next >" name the same button; "&&" is a literal ampersand.
std::wstring WithoutMnemonic(std::wstring_view text) {
  std::wstring plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&') {
      if (i + 1 < text.size() && text[i + 1] == L'&') plain += L'&', ++i;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// The window once it shows, or null after `timeoutMs` (explained on stderr).
HWND AwaitTopLevel(const std::wstring& caption, DWORD timeoutMs, DWORD pollMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (HWND hwnd = FindTopLevel(caption)) return hwnd;
    if (GetTickCount64() >= deadline) break;
    Sleep(pollMs);
  }
  Fail(L"no window with the caption \"" + caption + L"\" appeared within " + std::to_wstring(timeoutMs) + L" ms");
  return nullptr;
}

// What is on the screen when a test does not find what it waits for.
int Windows() {
  std::vector<HWND> tops;
  EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&tops));
  std::wstring out;
  for (HWND top : tops) {
    out += L"[" + Caption(top) + L"]\n";
    for (HWND control : VisibleControls(top)) {
      std::wstring text = ControlText(control);
      if (!text.empty()) out += L"  " + ClassOf(control) + L"|" + text + L"\n";
    }
  }
  Out(out);
  return 0;
}

int Wait(const std::wstring& caption, DWORD timeoutMs) { return AwaitTopLevel(caption, timeoutMs, 100) ? 0 : 1; }

int Texts(const std::wstring& caption) {
  HWND top = RequireTopLevel(caption);
  if (!top) return 1;
  std::wstring out;
  for (HWND control : VisibleControls(top)) out += ClassOf(control) + L"|" + ControlText(control) + L"\n--END--\n";
  Out(out);
  return 0;
}

int Click(const std::wstring& caption, const std::wstring& buttonText) {
  HWND top = RequireTopLevel(caption);
  if (!top) return 1;
  const std::wstring wanted = WithoutMnemonic(buttonText);
  std::wstring seen;
  HWND disabled = nullptr;
  for (HWND control : VisibleControls(top)) {
    if (_wcsicmp(ClassOf(control).c_str(), L"Button") != 0) continue;
    const std::wstring text = WithoutMnemonic(ControlText(control));
    if (text != wanted) {
      seen += L" \"" + text + L"\"";
      continue;
    }
    if (!IsWindowEnabled(control)) {
      disabled = control;
      continue;
    }
    // Posted, not sent: the click may open a modal window, which must not block the driver.
    if (!PostMessageW(control, BM_CLICK, 0, 0)) return Fail(L"BM_CLICK failed, error " + std::to_wstring(GetLastError()));
    return 0;
  }
  if (disabled) return Fail(L"the button \"" + wanted + L"\" is disabled");
  return Fail(L"no visible button \"" + wanted + L"\" in \"" + caption + L"\"; buttons:" + seen);
}

// With a time limit: waits for the window, looking often, and closes it at once.
int Close(const std::wstring& caption, const DWORD* timeoutMs) {
  HWND top = timeoutMs ? AwaitTopLevel(caption, *timeoutMs, 10) : RequireTopLevel(caption);
  if (!top) return 1;
  if (!PostMessageW(top, WM_CLOSE, 0, 0)) return Fail(L"WM_CLOSE failed, error " + std::to_wstring(GetLastError()));
  return 0;
}

std::wstring RectText(const RECT& r) {
  return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) + L" " +
         std::to_wstring(r.bottom);
}

int Rect(const std::wstring& caption, const std::wstring* controlText) {
  HWND top = RequireTopLevel(caption);
  if (!top) return 1;
  HWND target = top;
  if (controlText) {
    target = nullptr;
    const std::wstring wanted = WithoutMnemonic(*controlText);
    for (HWND control : VisibleControls(top))
      if (WithoutMnemonic(ControlText(control)) == wanted) {
        target = control;
        break;
      }
    if (!target) return Fail(L"no visible control \"" + wanted + L"\" in \"" + caption + L"\"");
  }
  RECT r{};
  if (!GetWindowRect(target, &r)) return Fail(L"GetWindowRect failed, error " + std::to_wstring(GetLastError()));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTONEAREST), &monitor))
    return Fail(L"GetMonitorInfo failed, error " + std::to_wstring(GetLastError()));
  Out(RectText(r) + L"\n" + RectText(monitor.rcWork) + L"\n");
  return 0;
}

// ---- screenshot -----------------------------------------------------------

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 32-bit BGRX, top row first
};

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// What is on the screen inside the window's rectangle: the window as the user
// sees it, controls and all (WM_PRINT would leave drawing to each control).
bool CaptureWindow(HWND hwnd, Picture& picture, std::wstring& error) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r) || r.right <= r.left || r.bottom <= r.top) {
    error = L"the window has no area";
    return false;
  }
  picture.width = r.right - r.left;
  picture.height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (dib && bits) {
    HGDIOBJ old = SelectObject(memory, dib);
    ok = BitBlt(memory, 0, 0, picture.width, picture.height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT) != 0;
    GdiFlush();
    if (ok) {
      const auto* p = static_cast<const uint8_t*>(bits);
      picture.pixels.assign(p, p + static_cast<size_t>(picture.width) * picture.height * 4);
    } else {
      error = L"BitBlt failed, error " + std::to_wstring(GetLastError());
    }
    SelectObject(memory, old);
  } else {
    error = L"CreateDIBSection failed";
  }
  if (dib) DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

HRESULT SavePng(const Picture& picture, const std::wstring& path) {
  IWICImagingFactory* factory = nullptr;
  IWICBitmap* bitmap = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* options = nullptr;
  const UINT stride = static_cast<UINT>(picture.width) * 4;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr))
    hr = factory->CreateBitmapFromMemory(picture.width, picture.height, GUID_WICPixelFormat32bppBGR, stride,
                                         static_cast<UINT>(picture.pixels.size()),
                                         const_cast<BYTE*>(picture.pixels.data()), &bitmap);
  if (SUCCEEDED(hr)) hr = factory->CreateStream(&stream);
  if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
  if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, &options);
  if (SUCCEEDED(hr)) hr = frame->Initialize(options);
  if (SUCCEEDED(hr)) hr = frame->SetSize(picture.width, picture.height);
  if (SUCCEEDED(hr)) {
    // The encoder may pick a neighbouring format; WriteSource converts to it.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    hr = frame->SetPixelFormat(&format);
  }
  if (SUCCEEDED(hr)) hr = frame->WriteSource(bitmap, nullptr);
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  Release(options);
  Release(frame);
  Release(encoder);
  Release(stream);
  Release(bitmap);
  Release(factory);
  return hr;
}

bool SaveBmp(const Picture& picture, const std::wstring& path) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = picture.width;
  header.biHeight = -picture.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(file) + sizeof(header);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(picture.pixels.size());
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = WriteFile(h, &file, sizeof(file), &done, nullptr) && WriteFile(h, &header, sizeof(header), &done, nullptr) &&
            WriteFile(h, picture.pixels.data(), static_cast<DWORD>(picture.pixels.size()), &done, nullptr);
  return CloseHandle(h) && ok;
}

int Screenshot(const std::wstring& caption, const std::wstring& path) {
  HWND top = RequireTopLevel(caption);
  if (!top) return 1;
  Picture picture;
  std::wstring error;
  if (!CaptureWindow(top, picture, error)) return Fail(L"cannot capture \"" + caption + L"\": " + error);
  const HRESULT hr = SavePng(picture, path);
  if (SUCCEEDED(hr)) {
    Out(L"PNG " + path + L"\n");
    return 0;
  }
  DeleteFileW(path.c_str());  // a half-written PNG must not pass for a picture
  std::wstring bmp = path;
  const size_t dot = bmp.find_last_of(L'.');
  const size_t slash = bmp.find_last_of(L"\\/");
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) bmp.erase(dot);
  bmp += L".bmp";
  if (!SaveBmp(picture, bmp)) return Fail(L"cannot write " + path + L" (WIC " + Hex(static_cast<uint32_t>(hr)) +
                                          L") nor " + bmp + L" (error " + std::to_wstring(GetLastError()) + L")");
  Out(L"BMP " + bmp + L" (the PNG encoder failed: " + Hex(static_cast<uint32_t>(hr)) + L")\n");
  return 0;
}

int Usage() {
  Write(STD_ERROR_HANDLE,
        L"usage: qeltestdriver wait <caption> [timeoutMs]\n"
        L"       qeltestdriver texts <caption>\n"
        L"       qeltestdriver click <caption> <buttonText>\n"
        L"       qeltestdriver close <caption> [timeoutMs]\n"
        L"       qeltestdriver rect <caption> [controlText]\n"
        L"       qeltestdriver screenshot <caption> <file.png>\n"
        L"       qeltestdriver altkey <caption> <F1..F12>\n"
        L"       qeltestdriver type <caption> <text>\n"
        L"       qeltestdriver windows\n");
  return 2;
}

int AltKey(const std::wstring& caption, const std::wstring& key) {
  HWND top = RequireTopLevel(caption);
  if (!top) return 1;
  if (key.size() < 2 || (key[0] != L'F' && key[0] != L'f')) return Fail(L"not a function key: " + key);
  const unsigned long number = wcstoul(key.c_str() + 1, nullptr, 10);
  if (number < 1 || number > 12) return Fail(L"not a function key: " + key);
  // Bit 29: the Alt key is down.
  if (!PostMessageW(top, WM_SYSKEYDOWN, VK_F1 + (number - 1), LPARAM(1) | (LPARAM(1) << 29)))
    return Fail(L"WM_SYSKEYDOWN failed, error " + std::to_wstring(GetLastError()));
  return 0;
}

int Type(const std::wstring& caption, const std::wstring& text) {
  HWND top = RequireTopLevel(caption);
  if (!top) return 1;
  for (HWND control : VisibleControls(top)) {
    if (_wcsicmp(ClassOf(control).c_str(), L"Edit") != 0) continue;
    SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        kMessageTimeoutMs, nullptr);
    return 0;
  }
  return Fail(L"no visible edit box in \"" + caption + L"\"");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Window rectangles in real pixels, whatever the scaling of the screen.
  SetProcessDPIAware();
  if (argc == 2 && std::wstring(argv[1]) == L"windows") return Windows();
  if (argc < 3) return Usage();
  const std::wstring command = argv[1];
  const std::wstring caption = argv[2];
  DWORD timeout = kDefaultWaitMs;
  if ((command == L"wait" || command == L"close") && argc == 4) {
    wchar_t* end = nullptr;
    timeout = static_cast<DWORD>(wcstoul(argv[3], &end, 10));
    if (end == argv[3] || *end != L'\0') return Usage();
  }
  if (command == L"wait" && (argc == 3 || argc == 4)) return Wait(caption, timeout);
  if (command == L"texts" && argc == 3) return Texts(caption);
  if (command == L"click" && argc == 4) return Click(caption, argv[3]);
  if (command == L"close" && (argc == 3 || argc == 4)) return Close(caption, argc == 4 ? &timeout : nullptr);
  if (command == L"rect" && (argc == 3 || argc == 4)) {
    const std::wstring control = argc == 4 ? argv[3] : L"";
    return Rect(caption, argc == 4 ? &control : nullptr);
  }
  if (command == L"altkey" && argc == 4) return AltKey(caption, argv[3]);
  if (command == L"type" && argc == 4) return Type(caption, argv[3]);
  if (command == L"screenshot" && argc == 4) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int rc = Screenshot(caption, argv[3]);
    CoUninitialize();
    return rc;
  }
  return Usage();
}
