#pragma once
// File-type associations (FILETYPEASSOCIATE:) become registry statements of
// the install: the extension's key naming a class, the class's open command
// and its icon. Made like the definition's own statements, they are logged,
// journaled and undone at uninstallation alike.
#include <optional>
#include <vector>

#include "core/setup_context.h"

namespace qel {

// The text after "FILETYPEASSOCIATE:": extension "<WITH>" command
// ["<ICON>" icon] ["<USERCHOICE>"]. Nullopt without "<WITH>".
std::optional<FileTypeAssociation> ParseFileTypeAssociation(const ustring& value);

// Appends the six statements of every enabled association to RegistryLines.
// Program and library extensions (exe, dll, com, chm, by containment) and
// associations the user unticked are left out and logged.
void AddFileAssociationStatements(SetupContext& ctx);

// The captions of the wizard's file-type boxes: the extensions of the first
// eight associations that ask the user.
std::vector<ustring> FileTypeChoices(const SetupState& state);

// Marks the associations whose box (caption, ticked) was unticked as
// disabled by the user.
struct FileTypeBox {
  ustring caption;
  bool ticked = true;
};
void ReadFileTypeChoices(SetupState& state, const std::vector<FileTypeBox>& boxes);

}  // namespace qel
