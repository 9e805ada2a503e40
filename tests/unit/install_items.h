#pragma once
// An item of the definition's INSTALL section as the tests write them:
// errors fatal (error mode 1), overwrite mode as given.
#include "core/setup_state.h"

namespace qel {

inline InstallItem FatalItem(const ustring& source, const ustring& target, int16_t overwrite = 0) {
  InstallItem item;
  item.SourcePath = source;
  item.TargetPath = target;
  item.SourceErrorMode = item.TargetErrorMode = 1;
  item.OverwriteMode = overwrite;
  return item;
}

}  // namespace qel
