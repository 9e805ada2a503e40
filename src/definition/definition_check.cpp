/*
 * Runs the first steps of Setup's start-up on given bytes. PrepareDefinitionCheck must come first,
 * and any step that ends Setup by throwing SetupEnded yields the returned exit code.
 */
#include "definition/definition_check.h"

#include "checks/windows_identity.h"
#include "control/end_setup.h"
#include "definition/definition_file.h"
#include "definition/folders.h"
#include "definition/path_keywords.h"
#include "definition/settings.h"
#include "i18n/language.h"

namespace qel {

void PrepareDefinitionCheck(SetupContext& ctx) {
  IdentifyWindows(ctx);
  LoadLanguage(ctx, u"");
}

int CheckDefinition(SetupContext& ctx, const std::vector<uint8_t>& bytes) {
  try {
    ReadDefinitionBytes(ctx, bytes);
    LocateSections(ctx);
    ParseSettings(ctx, 1);
    ResolveSystemFolders(ctx);
    ResolveProgramFilesFolders(ctx);
    correctfolders(ctx);
    ParseSettings(ctx, 2);
  } catch (const SetupEnded& end) {
    return end.exitCode;
  }
  return 0;
}

}  // namespace qel
