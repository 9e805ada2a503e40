#pragma once
// Whether an uninstall definition file is the one Setup wrote: whole (its
// end line is there) and, when its installed-programs entry keeps the
// file's SHA-256, unchanged since. Which entry names the file also tells
// whose installation it is: one under HKLM is every user's.
#include <vector>

#include "core/setup_context.h"

namespace qel {

// An installed-programs entry whose uninstall command names the file.
struct OwningEntry {
  RootKey root = RootKey::LocalMachine;
  RegistryView view = RegistryView::Bits32;
  ustring key;
  ustring hash;  // the "QELunSHA256" value; empty for an entry written without it
};

// The entries under HKLM (both views) and HKCU that name `definitionPath`.
std::vector<OwningEntry> FindOwningEntries(SetupContext& ctx, const ustring& definitionPath);

// True when the last line that is not empty is the file's end line.
bool HasEndLine(const std::vector<ustring>& lines);

// The registry statements (one a line) that put back the checksums the
// entries keep now, for the journal record of an edit of their file.
ustring ChecksumUndoStatements(SetupContext& ctx, const std::vector<OwningEntry>& entries);

// Empty when the file (`bytes`, read as `lines`) may be carried out;
// otherwise why not. An entry without a hash vouches for nothing and
// refuses nothing.
ustring IntegrityProblem(SetupContext& ctx, const std::vector<uint8_t>& bytes, const std::vector<ustring>& lines,
                         const std::vector<OwningEntry>& entries);

}  // namespace qel
