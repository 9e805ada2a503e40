#pragma once
// Registry work for products built on Microsoft Access and Office: where
// Access is installed, the trusted locations that let it open the product's
// databases without a security prompt, and the values that keep Office from
// showing its first-run prompts. Nothing here writes to the registry: the
// statements join the install's registry statements, which carry them out
// and record them for uninstallation.
#include "core/setup_context.h"

namespace qel {

// Sets AccessFolder (no trailing "\") and AccessBitness ("32", "64" or "")
// from the registered Access version; both empty when none is found.
void FindAccessFolder(SetupContext& ctx);

// The trusted-location statements for Office version `version` ("12.0",
// ...): the install folder and the ACCESSTL: folder, under HKEY_CURRENT_USER
// and, for a per-machine install, under HKEY_LOCAL_MACHINE in both views.
void AddAccessTrustedLocations(SetupContext& ctx, const ustring& version);

// The first-run values of Office version `version`, each written only when
// absent; the version joins OfficeFirstRunAdded.
void AddOfficeFirstRunValues(SetupContext& ctx, const ustring& version);

// The first-run values the earlier version of an upgrade added
// (ACCESSOFFICEFIRSTRUNADDED: of its uninstall data), added again when the
// definition allows it.
void AddEarlierOfficeFirstRunValues(SetupContext& ctx);

}  // namespace qel
