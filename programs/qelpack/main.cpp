// qelpack.exe [--overwrite] DEFINITION PAYLOAD_DIR OUT_DIR — the packing command.
// Reads the definition with Setup's own loader and parser, as Setup.exe would
// on this computer, and refuses one that Setup would refuse, with Setup's
// message and the line it concerns. Then checks what the packed Setup will
// need (payload files, wizard files) and what the definition says other than
// its author meant; errors stop it, warnings do not. Otherwise writes
// OUT_DIR: a copy of the Setup.exe beside this program carrying the
// definition in its container as data resource 17, and the files of
// PAYLOAD_DIR beside it.
#include "platform/win32/windows_api.h"

#include <algorithm>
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
#include "packing/output_folder.h"
#include "packing/pack_checks.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;

constexpr int kExitUsage = 64;
constexpr int kExitFiles = 65;
constexpr int kExitChecks = 2;  // as Setup ends on a definition error

constexpr char16_t kUsage[] =
    u"Usage: qelpack.exe [--overwrite] DEFINITION PAYLOAD_DIR OUT_DIR\r\n"
    u"\r\n"
    u"Checks the setup definition DEFINITION (QELset.dat) as Setup.exe reads it on this\r\n"
    u"computer and, when Setup would accept it, checks that PAYLOAD_DIR holds every file\r\n"
    u"the definition installs or shows (licence, information and picture files), and warns\r\n"
    u"about what Setup would read other than written (misspelt sections, values that are\r\n"
    u"not numbers, text beyond ASCII without a byte-order mark). Without errors it writes\r\n"
    u"the new folder OUT_DIR: a copy of Setup.exe carrying the definition, and the files\r\n"
    u"of PAYLOAD_DIR beside it. Setup.exe is taken from the folder of qelpack.exe.\r\n"
    u"\r\n"
    u"--overwrite  OUT_DIR may hold an earlier packing (a Setup.exe that carries a\r\n"
    u"             definition): its contents are deleted, then written anew. A folder\r\n"
    u"             that is not empty and holds no such Setup.exe is never touched.\r\n"
    u"\r\n"
    u"Exit codes: 0 packed (warnings may have been shown); 2 the checks found errors,\r\n"
    u"nothing written; 64 wrong arguments; 65 a file could not be read or written, or\r\n"
    u"OUT_DIR is in use; any other: the definition was refused with the exit code Setup\r\n"
    u"would end with.";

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

void PrintFindings(const std::vector<PackFinding>& findings, const ustring& definition) {
  for (const PackFinding& finding : findings) pack::PrintError(DescribeFinding(finding, definition));
}

struct Review {
  int refused = 0;  // Setup's exit code when it would refuse the definition
  std::vector<PackFinding> findings;
};

// Judges the definition: its text as written, then Setup's startup steps
// that read and judge it (the payload folder standing for the folder of the
// packed Setup), then what Setup will need. Prints as it goes.
Review ReviewDefinition(const fs::path& setupExe, const fs::path& definition, const fs::path& payload,
                        const std::vector<uint8_t>& container, SetupState& state) {
  auto system = win32::CreateSystemInfo();
  auto accounts = win32::CreateAccounts();
  auto registry = win32::CreateRegistry();
  auto files = win32::CreateFileSystem();
  auto processes = win32::CreateProcesses();
  auto security = win32::CreateSecurity();
  auto fileResources = win32::CreateResources();
  auto tasks = win32::CreateTaskScheduler();
  PackedSetupResources resources(*fileResources, win32::U(setupExe.wstring()), container);
  ustring definitionText = win32::U(definition.wstring());
  pack::ConsoleUi console(state, definitionText);
  Platform os{*system, *accounts, *registry, *files, resources, *processes, console, *security, *tasks};
  SetupUi ui = console.ui();
  UiContext ctx{{state, os}, ui};

  Review review;
  review.findings = CheckDefinitionText(*system, container);
  PrintFindings(review.findings, definitionText);
  ustring folder = RemoveTrailingBackslash(win32::U(fs::absolute(payload).wstring()));
  state.SetupFolder = state.SetupFolderTrimmed = state.OwnExeFolder = folder;
  state.OwnExeName = u"Setup";
  review.refused = CheckDefinitionLikeSetup(ctx);
  if (!review.refused) {
    std::vector<PackFinding> more = CheckWhatSetupNeeds(ctx);
    PrintFindings(more, definitionText);
    review.findings.insert(review.findings.end(), more.begin(), more.end());
  }
  RemovePrivateTempFolder(ctx);
  return review;
}

ustring CountOf(size_t n, const char16_t* one, const char16_t* many) {
  return ToText((long long)n) + u" " + (n == 1 ? one : many);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  win32::RestrictDllSearch();
  std::vector<fs::path> names;
  bool overwrite = false, unknownOption = false;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--overwrite") overwrite = true;
    else if (arg.starts_with(L"--")) unknownOption = true;
    else names.push_back(arg);
  }
  if (unknownOption || names.size() != 3) {
    pack::PrintError(kUsage);
    return kExitUsage;
  }
  const fs::path& definition = names[0];
  const fs::path& payload = names[1];
  const fs::path& out = names[2];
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
  Review review = ReviewDefinition(setupExe, definition, payload, container, state);
  if (review.refused) {
    pack::PrintError(u"qelpack: definition refused: Setup would end with exit code " + ToText(review.refused) + u".");
    return review.refused;
  }
  size_t errors = size_t(std::count_if(review.findings.begin(), review.findings.end(), [](const PackFinding& f) {
    return f.severity == PackFinding::Severity::Error;
  }));
  size_t warnings = review.findings.size() - errors;
  if (errors > 0) {
    pack::PrintError(u"qelpack: " + CountOf(errors, u"error", u"errors") + u", " +
                     CountOf(warnings, u"warning", u"warnings") + u": nothing written.");
    return kExitChecks;
  }

  auto resources = win32::CreateResources();
  OutputFolderDecision place =
      DecideOutputFolder(pack::InspectOutputFolder(out, payload, definition, *resources), overwrite,
                         win32::U(out.wstring()));
  if (place.plan == OutputFolderPlan::Refuse) {
    pack::PrintError(u"qelpack: " + place.message);
    return kExitFiles;
  }
  ustring failure = place.plan == OutputFolderPlan::Replace ? pack::EmptyFolder(out) : ustring();
  if (failure.empty()) failure = pack::WriteDistribution(setupExe, container, payload, out);
  if (!failure.empty()) {
    pack::PrintError(u"qelpack: " + failure);
    return kExitFiles;
  }
  ustring noted = warnings ? u" (" + CountOf(warnings, u"warning", u"warnings") + u")" : u"";
  pack::PrintOut(u"qelpack: packed " + state.ProgramName + state.ProgramVersion + u" into " +
                 win32::U(out.wstring()) + noted);
  return 0;
}
