// qel_hold_file: keeps a file open, as a program using it would.
//   qel_hold_file <path> <seconds> [read]
// The file is opened for reading with no sharing (with "read": others may
// still read it, but not write, rename or delete it). Once it is open, "holding" is printed
// on a line of its own; the program then sleeps and ends with 0. Exit code
// 2 for wrong arguments, 3 when the file cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3 || argc > 4 || !std::iswdigit(argv[2][0])) return 2;
  bool shareRead = argc == 4 && std::wcscmp(argv[3], L"read") == 0;
  if (argc == 4 && !shareRead) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, shareRead ? FILE_SHARE_READ : 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot open: error %lu\n", GetLastError());
    return 3;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) * 1000);
  CloseHandle(file);
  return 0;
}
