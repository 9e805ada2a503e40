#pragma once
// Inputs of the uninstaller, run the way it meets them, on the in-memory
// Windows: shared by the fuzz targets and the test that replays the inputs
// they once failed on.
#include <cstdint>
#include <vector>

#include "core/text_codec.h"
#include "fakes/fake_windows.h"
#include "uninstall/uninstaller.h"

namespace qel::fuzz {

// Any bytes as QELun.dat, carried out by the uninstaller of an installation
// in C:\Program Files\Tool Box (the user says yes). Returns its exit code.
inline int RunUninstallDefinitionInput(const std::vector<uint8_t>& bytes) {
  fake::Bench bench;
  bench.UseRealLanguageFile();
  fake::FakeWindows& w = bench.windows;
  const ustring folder = u"C:\\Program Files\\Tool Box";
  w.folders.insert({u"C:\\Program Files", folder, folder + u"\\bin", w.environment[u"TEMP"]});
  w.modulePath = folder + u"\\Uninstall-ToolBox.exe";
  w.AddFile(w.modulePath, "uninstaller");
  w.AddFile(folder + u"\\bin\\tool.exe", "tool");
  w.files[folder + u"\\QELun.dat"] = bytes;
  SetupState state;
  SetupContext ctx{state, bench.os};
  UninstallOptions options;
  options.definitionPath = folder + u"\\QELun.dat";
  return RunUninstall(ctx, options, [](const ustring&, const ustring&) { return true; });
}

// The uninstaller ends with "removed" (0) or "not everything undone" (2);
// 1 is for a user who said no, and this one always says yes.
inline bool IsDefinedUninstallEnd(int exitCode) { return exitCode == kUninstallDone || exitCode == kUninstallFailed; }

// Any bytes, read as a text file, as the uninstaller's command line.
inline UninstallOptions RunUninstallCommandLineInput(const std::vector<uint8_t>& bytes) {
  return ParseUninstallCommandLine(DecodeBuffer(bytes, -1));
}

}  // namespace qel::fuzz
