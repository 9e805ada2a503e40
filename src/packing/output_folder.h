#pragma once
// Where the packing command may write its distribution folder. An earlier
// packing is replaced only when asked (--overwrite), and only a folder that
// is one: any other folder the author named stays as it is.
#include "common/text.h"

namespace qel {

struct OutputFolderFacts {
  bool exists = false;
  bool isFolder = true;
  bool empty = true;
  // A Setup.exe that carries a definition (data resource 17): what packing
  // leaves there.
  bool holdsPackedSetup = false;
  // The payload folder or the definition lies in it: replacing it would
  // delete what is being packed.
  bool holdsSources = false;
  // A drive's root, or a share's.
  bool isRoot = false;
};

enum class OutputFolderPlan {
  Write,    // create it, or write into it while it is empty
  Replace,  // delete what the earlier packing left, then write
  Refuse,
};

struct OutputFolderDecision {
  OutputFolderPlan plan;
  ustring message;  // why it is refused, and how to go on
};

OutputFolderDecision DecideOutputFolder(const OutputFolderFacts& facts, bool overwrite, const ustring& folder);

}  // namespace qel
