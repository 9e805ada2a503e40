// qel_exit_with: a console program that ends with the exit code it is given.
//   qel_exit_with <code> [file]
// With a file, it first writes its working folder into that file.
#include <windows.h>

#include <cwchar>
#include <cwctype>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || !std::iswdigit(argv[1][0])) return 120;
  if (argc > 2) {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 121;
    DWORD written = 0;
    WriteFile(file, folder, length * sizeof(wchar_t), &written, nullptr);
    CloseHandle(file);
  }
  return static_cast<int>(std::wcstoul(argv[1], nullptr, 10));
}
