#pragma once
// The installer's copy of one file.
#include <cstdint>

#include "core/setup_context.h"

namespace qel {

struct CopyRequest {
  ustring source, target;
  // Compare the sizes afterwards (switched off when no target came about).
  bool verify = true;
  // The target loses read-only and the other attributes (files from CDs).
  bool clearAttributes = false;
  // Attributes to give the target; -1 leaves them.
  int32_t attributes = -1;
  // 0 always copy, 1 always try a move first, larger: try a move first for
  // files larger than this many bytes.
  int64_t moveThreshold = 0;
};

// Moves or copies the file: a move where the threshold says so, else
// CopyFileW, else a plain copy; logs each fallback. True when the target came
// about. With verification, a size mismatch throws FileError
// (kErrPrimitiveFailure) and the target's size is added to InstalledKilobytes.
bool BestFileCopy(SetupContext& ctx, CopyRequest& request);

// Copies a file by reading and writing it (after CopyFileW failed).
bool PlainCopy(SetupContext& ctx, const ustring& source, const ustring& target);

}  // namespace qel
