/*
 * Reads and appends the hidden, read-only patch list. Each function clears the file's attributes,
 * takes a free file slot and does its work inside a try block. It then closes the slot and
 * re-seals the file, whatever happened. IsPatchInstalled stops at the first matching line.
 * WriteInstalledPatch adds one line per call without checking, so the same name can appear twice.
 */
#include "install/installed_patches.h"

#include <exception>

#include "install/files/file_table.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

// A read-only file cannot be opened for writing, so kNormal clears both bits before each use and
// kHiddenReadOnly restores them afterwards.
constexpr uint32_t kNormal = 0, kHiddenReadOnly = 0x1 | 0x2;
constexpr char16_t kSeparator[] = u"/*\\";

// Hidden and read-only again after every use, whatever happened.
void Seal(SetupContext& ctx, const ustring& file) {
  try {
    SetAttrU(ctx, file, kHiddenReadOnly);
  } catch (const std::exception&) {
  }
}

void CloseQuietly(SetupContext& ctx, int slot) {
  try {
    CloseU(ctx, slot);
  } catch (const std::exception&) {
  }
}

}  // namespace

bool IsPatchInstalled(SetupContext& ctx, const ustring& file, const ustring& name) {
  ustring wanted = ToUpper(Trim(name));
  bool found = false;
  int slot = 0;
  try {
    // This return leaves from inside the try block, so it skips the close and Seal below; the
    // missing file is left untouched.
    if (!FileExistsU(ctx, file)) return false;
    SetAttrU(ctx, file, kNormal);
    slot = FreeFileU(ctx.state);
    int codePage = 0;
    bool bom = false;
    OpenForInput(ctx, file, slot, codePage, -1, bom);
    ustring line;
    bool more = true;
    // The line fetched by the call that returns false is still compared before the loop ends.
    while (more && !found) {
      more = LineInputU(ctx, slot, line);
      size_t separator = line.find(kSeparator);
      found = ToUpper(Trim(ustring_view(line).substr(0, separator))) == wanted;
    }
  } catch (const std::exception&) {
    found = false;
  }
  // slot stays 0 when the failure came before FreeFileU, so only an allocated slot is closed.
  if (slot) CloseQuietly(ctx, slot);
  Seal(ctx, file);
  return found;
}

void WriteInstalledPatch(SetupContext& ctx, const ustring& file, const ustring& name, const ustring& version,
                         int codePage) {
  int slot = 0;
  try {
    bool exists = FileExistsU(ctx, file);
    slot = FreeFileU(ctx.state);
    if (exists) {
      SetAttrU(ctx, file, kNormal);
      OpenForAppend(ctx, file, slot);
    } else {
      OpenForOutput(ctx, file, slot, codePage, true);
    }
    PrintU(ctx, slot, name + kSeparator + version);
  } catch (const std::exception&) {
    // The list is a convenience for later patches; the install goes on.
  }
  if (slot) CloseQuietly(ctx, slot);
  Seal(ctx, file);
}

}  // namespace qel
