// Copies a generated payload (2,000 files of 4 KiB in 50 folders and 20
// files of 10 MiB) through ScanFolder + BestFileCopy, as the installer does,
// and through xcopy /E, alternating, and prints the ratio of the times.
//
//   qel_copy_bench.exe WORK_FOLDER [ROUNDS]
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/setup_context.h"
#include "install/files/deletion.h"
#include "install/files/file_copy.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"

namespace qel::bench {
namespace {

// The 2,000 small files divided over 50 folders give 40 per folder. kBigFiles is also used as a
// folder-index bound, so only folders 0 to 19 get a big file.
constexpr int kFolders = 50, kSmallFiles = 2000, kBigFiles = 20;
constexpr size_t kSmallSize = 4 * 1024, kBigSize = 10 * 1024 * 1024;

// Seconds from the performance counter. The frequency is queried once, on the first call, by the
// static initializer.
double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

// CREATE_ALWAYS truncates any existing file, and the whole buffer goes out in one WriteFile. A
// failed open or write ends the process with exit code 2, so a half-built payload is never timed.
void WriteWhole(const ustring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(win32::W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr)) {
    std::fprintf(stderr, "cannot write %s\n", ToUtf8(path).c_str());
    std::exit(2);
  }
  CloseHandle(file);
}

// 40 small files in each of 50 folders; one big file in each of the first 20.
void MakePayload(SetupContext& ctx, const ustring& payload) {
  // The fixed seed gives the same payload bytes on every run.
  std::mt19937 random(42);
  // Each call draws fresh random bytes, so no two small files are alike.
  auto bytes = [&](size_t size) {
    std::vector<uint8_t> b(size);
    for (auto& x : b) x = uint8_t(random());
    return b;
  };
  // The 10 MiB buffer is generated once and reused. Only its first byte changes per folder.
  std::vector<uint8_t> big = bytes(kBigSize);
  for (int f = 0; f < kFolders; ++f) {
    ustring folder = payload + u"\\folder " + ToText(f);
    if (!CreateFolderPath(ctx, folder).ok) {
      std::fprintf(stderr, "cannot make %s\n", ToUtf8(folder).c_str());
      std::exit(2);
    }
    // kSmallFiles / kFolders = 40, so each folder gets "file 0.dat" to "file 39.dat".
    for (int i = 0; i < kSmallFiles / kFolders; ++i) WriteWhole(folder + u"\\file " + ToText(i) + u".dat", bytes(kSmallSize));
    if (f < kBigFiles) {
      big[0] = uint8_t(f);  // each big file different
      WriteWhole(folder + u"\\big.bin", big);
    }
  }
}

// What an install does with a payload folder: its folders (recorded as made
// by Setup), then its files.
bool CopyWithPrimitives(SetupContext& ctx, const ustring& payload, const ustring& target) {
  // Each folder path is made and its newly created folders are recorded in the journal, so the
  // timing includes the journaling an install does.
  SetupState& s = ctx.state;
  auto makeAndRecord = [&](const ustring& folder) {
    FolderPathOutcome made = CreateFolderPath(ctx, folder);
    s.Journal.RecordCreatedFolders(made.created);
    return made.ok;
  };
  ScanRequest folders{.folder = payload, .kind = kScanFolders, .recurse = true, .maximumFolders = 100000};
  // The target is made first so that the scanned subfolders have a parent.
  if (!makeAndRecord(target)) return false;
  for (const ustring& folder : ScanFolder(ctx, folders).paths)
    if (!makeAndRecord(target + folder.substr(payload.size()))) return false;
  ScanRequest files{.folder = payload, .kind = kScanFiles, .recurse = true, .maximumFiles = 100000};
  bool ok = true;
  for (const ustring& file : ScanFolder(ctx, files).paths) {
    CopyRequest copy{file, target + file.substr(payload.size()), true, false, -1, 0};
    try {
      // BestFileCopy comes before && ok, so every file is still copied after an earlier failure.
      ok = BestFileCopy(ctx, copy) && ok;
    } catch (const std::exception&) {
      // An exception counts as a failed file, and the loop goes on with the next one.
      ok = false;
    }
  }
  return ok;
}

bool CopyWithXcopy(const ustring& payload, const ustring& target) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // The trailing backslash on the target together with /I makes xcopy treat the target as a
  // folder. /E takes subfolders, /Q suppresses file names, and /Y overwrites without asking.
  std::wstring command = L"\"" + std::wstring(system) + L"\\xcopy.exe\" \"" + win32::W(payload) + L"\" \"" +
                         win32::W(target) + L"\\\" /E /I /Q /Y";
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // The NUL handle is inheritable, and CreateProcessW passes TRUE for inheritance, so xcopy's
  // output is discarded.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION info{};
  // command.data() is passed because CreateProcessW needs a writable command-line buffer.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return false;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  CloseHandle(nul);
  // Only exit code 0 counts as a complete copy.
  return code == 0;
}

// Files and bytes under `folder`, to check that a copy is complete.
std::pair<size_t, int64_t> Census(SetupContext& ctx, const ustring& folder) {
  // The file count and total bytes are compared pair-wise against the payload's census after each
  // copy.
  ScanResult scan = ScanFolder(ctx, {.folder = folder, .kind = kScanFiles, .recurse = true, .maximumFiles = 100000});
  return {scan.paths.size(), scan.totalBytes};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  // An even count averages the middle two: sorted {1,2,3,4} gives (2+3)/2 = 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Run(const ustring& work, int rounds) {
  auto windows = win32::CreateWin32Platform();
  SetupState state;
  SetupContext ctx{state, windows->platform()};

  ustring payload = work + u"\\payload";
  // Clears anything left in the work folder by an earlier run before the payload is built.
  RemoveFolderTree(ctx, work);
  MakePayload(ctx, payload);
  auto expected = Census(ctx, payload);
  std::printf("payload: %zu files, %lld bytes\n", expected.first, static_cast<long long>(expected.second));

  // Warms the cache for both: the payload is read once before timing.
  CopyWithXcopy(payload, work + u"\\warm");
  RemoveFolderTree(ctx, work + u"\\warm");

  std::vector<double> ours, xcopy, ratios;
  for (int round = 0; round < rounds; ++round) {
    double ourTime = 0, xcopyTime = 0;
    for (int turn = 0; turn < 2; ++turn) {
      // Alternate who goes first.
      bool primitives = (turn == 0) == (round % 2 == 0);
      ustring target = work + (primitives ? u"\\ours" : u"\\xcopy");
      double start = Now();
      bool ok = primitives ? CopyWithPrimitives(ctx, payload, target) : CopyWithXcopy(payload, target);
      double elapsed = Now() - start;
      auto got = Census(ctx, target);
      // Any shortfall in files or bytes, or a reported failure, ends with exit code 1 and leaves
      // the work folder as it is.
      if (!ok || got != expected) {
        std::fprintf(stderr, "%s copy incomplete: %zu files, %lld bytes\n", primitives ? "primitives" : "xcopy",
                     got.first, static_cast<long long>(got.second));
        return 1;
      }
      (primitives ? ourTime : xcopyTime) = elapsed;
      // Each copy's target is removed so the next round copies into a folder that does not exist.
      RemoveFolderTree(ctx, target);
    }
    ours.push_back(ourTime);
    xcopy.push_back(xcopyTime);
    // A ratio above 1 means the primitives were slower than xcopy.
    ratios.push_back(ourTime / xcopyTime);
    std::printf("round %d: ScanFolder+BestFileCopy %.3f s, xcopy /E %.3f s, ratio %.2f\n", round + 1, ourTime,
                xcopyTime, ourTime / xcopyTime);
  }
  RemoveFolderTree(ctx, work);
  std::printf("median: ScanFolder+BestFileCopy %.3f s, xcopy /E %.3f s\n", Median(ours), Median(xcopy));
  // This is the median of the per-round ratios, not the ratio of the two medians.
  std::printf("ratio (median of rounds): %.2fx xcopy\n", Median(ratios));
  return 0;
}

}  // namespace
}  // namespace qel::bench

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qel_copy_bench WORK_FOLDER [ROUNDS]\n");
    return 2;
  }
  // _wtoi returns 0 for text that is not a number, and std::max raises that to 1. Without the
  // argument there are 3 rounds.
  int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
  // The trailing backslash is removed so that work + "\\payload" has a single separator.
  return qel::bench::Run(qel::RemoveTrailingBackslash(qel::win32::U(argv[1])), rounds);
}
