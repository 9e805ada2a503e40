// Definition benchmark: generated definitions of 10,000, 20,000 and 40,000
// lines (INSTALL lines, path keywords, registry-like lines, condition blocks)
// go through what Setup does with its definition at startup — load, condition
// filter, section location, first parse, folders and path keywords, second
// parse with the item sections — on the real Windows API. Prints the time per
// 10,000 lines and the ratio 40k/20k (2.0 is linear).
//
//   qel_definition_bench.exe [ROUNDS]      default 5; the median round counts
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "control/startup_steps.h"
#include "core/setup_context.h"
#include "platform/win32/win32_platform.h"
#include "ui/windowless_ui.h"

namespace {

using namespace qel;

// Windows that show nothing: the benchmark's definitions raise no message.
using SilentUi = WindowlessUi;

// The program's resources with the definition as data resource 17, where a
// packed Setup carries it.
class DefinitionResource final : public Resources {
 public:
  DefinitionResource(Resources& own, const std::vector<uint8_t>& definition) : own_(own), definition_(definition) {}
  std::optional<std::vector<uint8_t>> LoadOwnResource(int type, int id) override {
    if (type == 10 && id == 17) return definition_;
    return own_.LoadOwnResource(type, id);
  }
  std::optional<std::vector<uint8_t>> LoadOwnResource(const ustring& typeName, int id) override {
    return own_.LoadOwnResource(typeName, id);
  }
  std::optional<std::vector<uint8_t>> LoadFileResource(const ustring& path, int type, int id) override {
    return own_.LoadFileResource(path, type, id);
  }

 private:
  Resources& own_;
  const std::vector<uint8_t>& definition_;
};

// A definition of about `lines` lines: the settings sections, then INSTALL,
// REGISTRY and LINKS lines with path keywords, one condition block per 100.
std::vector<uint8_t> GenerateDefinition(int lines) {
  std::string text =
      "<PROGRAMINFO>\r\nNAME:Bench Product\r\nVERSION:1.0\r\nTYPE:APPLICATION\r\n</PROGRAMINFO>\r\n"
      "<PREREQUISITES>\r\nHD:10M\r\nRAM:64M\r\n</PREREQUISITES>\r\n<GUI>\r\nGUITYPE:WIZARD1\r\n</GUI>\r\n"
      "<MISCELLANEOUS>\r\nOPENREADME:<PROGRAMFOLDER>\\readme.txt\r\nKEEPLOGFILE:1\r\n</MISCELLANEOUS>\r\n";
  int each = lines / 3;
  auto section = [&](const char* name, auto line) {
    text += std::string("<") + name + ">\r\n";
    for (int i = 1; i <= each; ++i) {
      if (i % 100 == 0) text += "IFCONDITION:OS-XP,OS-VISTA\r\n" + line(i) + "/IFCONDITION\r\n";
      text += line(i);
    }
    text += std::string("</") + name + ">\r\n";
  };
  section("INSTALL", [](int i) {
    std::string n = std::to_string(i);
    return "data\\file" + n + ".txt <TO> <PROGRAMFOLDER>\\data\\" + std::to_string(i % 50) + "\\file" + n + ".txt\r\n";
  });
  section("REGISTRY", [](int i) {
    return "HKEY_CURRENT_USER\\Software\\Bench Product\\Key" + std::to_string(i) +
           "<VALUE>Path<TYPE>STRING<DATA><APPDATA>\\Bench\\<WINDOWSFOLDER>\\x" + std::to_string(i) + "\r\n";
  });
  section("LINKS", [](int i) {
    return "<PROGRAMSMENU>\\Bench\\Item " + std::to_string(i) + ".lnk<TARGET><PROGRAMFOLDER>\\bench.exe\r\n";
  });
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Seconds for one run of Setup's definition steps (as the packing command
// runs them: Windows, language, definition, both parses).
double TimeOneRun(Platform& platform, const std::vector<uint8_t>& definition) {
  SilentUi silent;
  SetupUi ui{silent, silent, silent};
  DefinitionResource resources(platform.resources, definition);
  Platform withDefinition{platform.system,    platform.accounts,  platform.registry, platform.files,   resources,
                          platform.processes, platform.dialogs,   platform.security, platform.tasks};
  SetupState state;
  state.SetupFolder = state.SetupFolderTrimmed = u"C:\\qel-definition-bench";
  UiContext ctx{{state, withDefinition}, ui};
  auto start = std::chrono::steady_clock::now();
  int exitCode = CheckDefinitionLikeSetup(ctx);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (exitCode != 0) {
    std::fwprintf(stderr, L"the generated definition was refused with exit code %d: %ls\n", exitCode,
                  reinterpret_cast<const wchar_t*>(state.MessageText.c_str()));
    std::exit(1);
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
  auto windows = win32::CreateWin32Platform();
  Platform& os = windows->platform();

  const int sizes[] = {10000, 20000, 40000};
  double median[3] = {};
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> definition = GenerateDefinition(sizes[k]);
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) times.push_back(TimeOneRun(os, definition));
    median[k] = Median(times);
    std::wprintf(L"%6d lines: %8.3f s (median of %d), %7.3f s per 10,000 lines\n", sizes[k], median[k], rounds,
                 median[k] * 10000.0 / sizes[k]);
  }
  std::wprintf(L"ratio 40k/20k: %.2f (2.00 is linear)\n", median[2] / median[1]);
  return 0;
}
