#pragma once
// The definition's path keywords. The computer-dependent ones (folders,
// date and time, accounts, registry values, environment variables, shell
// folders) are replaced in the definition lines before the second parse;
// the ones that depend on the folder the user chose are replaced in the
// parsed records when the installation starts.
#include "core/setup_context.h"

namespace qel {

// Put in place of a keyword whose folder, registry value or environment
// variable cannot be found; the executing steps recognise it.
inline constexpr char16_t kFolderNotFound[] = u"<FOLDERNOTFOUND>";

enum class KeywordLines { Definition, UpgradeFiles };

// Replaces the first-stage keywords in DefinitionLines (or UpgradeFilesLines)
// and writes every line back. Sets UsesSystemFolders when a line outside
// PREREQUISITES and MISCELLANEOUS names the Windows or system folder, or a
// shell folder a current-user install cannot write to. An unexpected error
// ends Setup with exit code 4.
void correctfolders(SetupContext& ctx, KeywordLines lines = KeywordLines::Definition);

// InstallFolder: "<PROGRAMFOLDER>" and "<UPGRADEFOLDER>", once the install
// folder is known. AccessFolder: "<ACCESSFOLDER>" and "<FUNCTION:ACCNUMBIT>",
// once the Access folder was looked for.
enum class ProgramPathsStage { InstallFolder, AccessFolder };

// Replaces the second-stage keywords in the parsed records. An unexpected
// error ends Setup with exit code 5.
void programpaths(SetupContext& ctx, ProgramPathsStage stage);

}  // namespace qel
