/* A self-registering DLL for the Windows tests: its registration writes a
 * value named after the DLL's own path under HKCU\Software\QelSelfRegTest,
 * so a test can see which copy registered and whether it was unregistered. */
#include <windows.h>
#include <objbase.h>

#define TEST_KEY L"Software\\QelSelfRegTest"

static HMODULE self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

/* The DLL's path followed by `suffix`. */
static void ValueName(wchar_t* name, DWORD size, const wchar_t* suffix) {
  DWORD n = GetModuleFileNameW(self, name, size - 16);
  name[n] = L'\0';
  lstrcatW(name, suffix);
}

static LONG SetText(const wchar_t* suffix, const wchar_t* text) {
  wchar_t name[MAX_PATH + 32];
  HKEY key;
  LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, TEST_KEY, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL);
  if (status != ERROR_SUCCESS) return status;
  ValueName(name, MAX_PATH + 32, suffix);
  status = RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)((lstrlenW(text) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status;
}

/* Registers: "<path>" = "registered", and "<path>|com" = "sta" when the
 * caller had made this thread a COM apartment already (as regsvr32 does). */
HRESULT STDAPICALLTYPE DllRegisterServer(void) {
  HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  SetText(L"|com", com == S_FALSE ? L"sta" : L"none");
  if (SUCCEEDED(com)) CoUninitialize();
  return SetText(L"", L"registered") == ERROR_SUCCESS ? S_OK : E_FAIL;
}

/* S_OK when it was registered, S_FALSE when there was nothing to remove. */
HRESULT STDAPICALLTYPE DllUnregisterServer(void) {
  wchar_t name[MAX_PATH + 32];
  HKEY key;
  LONG status;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, TEST_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return S_FALSE;
  ValueName(name, MAX_PATH + 32, L"");
  status = RegDeleteValueW(key, name);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? S_OK : S_FALSE;
}

/* A registration that takes three seconds: "<path>|slow" = "ended" at its end. */
HRESULT STDAPICALLTYPE QelSlowRegister(void) {
  Sleep(3000);
  return SetText(L"|slow", L"ended") == ERROR_SUCCESS ? S_OK : E_FAIL;
}

/* Sends a message to the test's window (class QelSelfRegTestWindow), as a
 * registration that broadcasts a change does; S_OK when it was answered 77. */
HRESULT STDAPICALLTYPE QelSendToTestWindow(void) {
  HWND window = FindWindowW(L"QelSelfRegTestWindow", NULL);
  if (!window) return E_FAIL;
  return SendMessageW(window, WM_APP + 7, 0, 0) == 77 ? S_OK : E_FAIL;
}
