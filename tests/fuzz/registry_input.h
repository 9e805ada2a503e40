#pragma once
// Registry statements run the way Setup and the uninstaller meet them, on the
// in-memory Windows: shared by the fuzz target and the test that replays the
// inputs it once failed on.
#include <cstdint>
#include <vector>

#include "core/text_codec.h"
#include "fakes/fake_windows.h"
#include "install/registry/registry_statements.h"
#include "uninstall/registry_undo.h"

namespace qel::fuzz {

// Any bytes, read as a text file, as the lines of a REGISTRY section: Setup
// parses and carries them out, then the uninstaller carries out the undo
// lines Setup recorded (last first) and the input lines themselves, as the
// REGISTRY lines of an uninstall definition file. Returns the undo lines
// Setup recorded that the uninstaller did not take for a registry statement.
inline std::vector<ustring> RunRegistryInput(const std::vector<uint8_t>& bytes) {
  fake::Bench bench;
  SetupState& s = bench.state;
  s.Is64BitOs = true;
  s.InstallAs64Bit = s.ProcessRegistryAs64Bit = !bytes.empty() && bytes.front() % 2 == 1;
  s.DefinitionLines = {u"<REGISTRY>"};
  for (ustring line : Split(DecodeBuffer(bytes, -1), u'\n')) {
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    s.DefinitionLines.push_back(line);
  }
  s.DefinitionLines.push_back(u"</REGISTRY>");
  ParseRegistrySection(bench.ctx, 1, int(s.DefinitionLines.size()));
  ProcessRegistryStatements(bench.ctx);

  std::vector<ustring> notUnderstood;
  const RegistryView view = StatementDefaultView(s);
  for (auto it = s.UninstallRegistryStatements.rbegin(); it != s.UninstallRegistryStatements.rend(); ++it)
    if (CarryOutRegistryUndo(bench.ctx, ParseRegistryStatement(*it), view) == UndoResult::Unknown)
      notUnderstood.push_back(*it);
  for (size_t n = 1; n + 1 < s.DefinitionLines.size(); ++n)
    CarryOutRegistryUndo(bench.ctx, ParseRegistryStatement(s.DefinitionLines[n]), view);
  return notUnderstood;
}

}  // namespace qel::fuzz
