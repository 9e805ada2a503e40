// qelpack.exe DEFINITION PAYLOAD_DIR OUT_DIR — the packing command.
// Reads the definition with Setup's own loader and parser, as Setup.exe would
// on this computer, and refuses one that Setup would refuse, with Setup's
// message and the line it concerns. Otherwise writes OUT_DIR: a copy of the
// Setup.exe beside this program carrying the definition in its container as
// data resource 17, and the files of PAYLOAD_DIR beside it.
#include "platform/win32/windows_api.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "console.h"
#include "control/end_of_run.h"
#include "control/startup_steps.h"
#include "core/setup_state.h"
#include "definition/container.h"
#include "packing.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;

constexpr int kExitUsage = 64;
constexpr int kExitFiles = 65;

constexpr char16_t kUsage[] =
    u"Usage: qelpack.exe DEFINITION PAYLOAD_DIR OUT_DIR\r\n"
    u"\r\n"
    u"Checks the setup definition DEFINITION (QELset.dat) as Setup.exe reads it on this\r\n"
    u"computer and, when Setup would accept it, writes the new folder OUT_DIR: a copy of\r\n"
    u"Setup.exe carrying the definition, and the files of PAYLOAD_DIR beside it.\r\n"
    u"Setup.exe is taken from the folder of qelpack.exe.\r\n"
    u"\r\n"
    u"Exit codes: 0 packed; 64 wrong arguments; 65 a file could not be read or written;\r\n"
    u"any other: the definition was refused with the exit code Setup would end with.";

constexpr int kRcData = 10, kDefinitionResource = 17;

// The packed Setup.exe as the check sees it: Setup.exe's own resources (the
// language file), with the definition's container as its data resource 17,
// so that the check reads the definition exactly as the packed Setup will.
class PackedSetupResources final : public Resources {
 public:
  PackedSetupResources(Resources& files, ustring setupExe, std::vector<uint8_t> container)
      : files_(files), exe_(std::move(setupExe)), container_(std::move(container)) {}
  std::optional<std::vector<uint8_t>> LoadOwnResource(int type, int id) override {
    if (type == kRcData && id == kDefinitionResource) return container_;
    return files_.LoadFileResource(exe_, type, id);
  }
  std::optional<std::vector<uint8_t>> LoadOwnResource(const ustring&, int) override { return std::nullopt; }
  std::optional<std::vector<uint8_t>> LoadFileResource(const ustring& path, int type, int id) override {
    return files_.LoadFileResource(path, type, id);
  }

 private:
  Resources& files_;
  ustring exe_;
  std::vector<uint8_t> container_;
};

std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path OwnFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
  return fs::path(path).parent_path();
}

// Runs Setup's startup steps that read and judge the definition; 0 when
// Setup would go on.
int CheckLikeSetup(const fs::path& setupExe, const fs::path& definition, const std::vector<uint8_t>& container,
                   SetupState& state) {
  auto system = win32::CreateSystemInfo();
  auto accounts = win32::CreateAccounts();
  auto registry = win32::CreateRegistry();
  auto files = win32::CreateFileSystem();
  auto processes = win32::CreateProcesses();
  auto fileResources = win32::CreateResources();
  PackedSetupResources resources(*fileResources, win32::U(setupExe.wstring()), container);
  pack::ConsoleUi console(state, win32::U(definition.wstring()));
  Platform os{*system, *accounts, *registry, *files, resources, *processes, console};
  SetupUi ui = console.ui();
  UiContext ctx{{state, os}, ui};
  ustring folder = win32::U(fs::absolute(definition).parent_path().wstring());
  state.SetupFolder = state.SetupFolderTrimmed = state.OwnExeFolder = RemoveTrailingBackslash(folder);
  state.OwnExeName = u"Setup";
  int refused = CheckDefinitionLikeSetup(ctx);
  RemovePrivateTempFolder(ctx);
  return refused;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  win32::RestrictDllSearch();
  if (argc != 4) {
    pack::PrintError(kUsage);
    return kExitUsage;
  }
  fs::path definition = argv[1], payload = argv[2], out = argv[3];
  fs::path setupExe = OwnFolder() / L"Setup.exe";
  if (!fs::exists(setupExe)) {
    pack::PrintError(u"qelpack: no Setup.exe beside qelpack.exe (" + win32::U(setupExe.wstring()) + u")");
    return kExitFiles;
  }
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(definition);
  if (!bytes) {
    pack::PrintError(u"qelpack: cannot read the definition " + win32::U(definition.wstring()));
    return kExitFiles;
  }

  // A definition already in its container is shipped as it is.
  std::vector<uint8_t> container = DecByteArrayBinary(*bytes) == *bytes ? EncByteArrayBinary(*bytes) : *bytes;
  SetupState state;
  if (int refused = CheckLikeSetup(setupExe, definition, container, state)) {
    pack::PrintError(u"qelpack: definition refused: Setup would end with exit code " + ToText(refused) + u".");
    return refused;
  }
  ustring failure = pack::WriteDistribution(setupExe, container, payload, out);
  if (!failure.empty()) {
    pack::PrintError(u"qelpack: " + failure);
    return kExitFiles;
  }
  pack::PrintOut(u"qelpack: packed " + state.ProgramName + state.ProgramVersion + u" into " +
                 win32::U(out.wstring()));
  return 0;
}
