#pragma once
// upgfilelist.dat, the list of the saved files in the upgrade folder: the
// product on its first line, then one line per saved file,
// "saved<TO>destination<ORIGSOURCE>source" (and "<ORIGREM>" with the earlier
// uninstall data's line for it). Users open it to find their files should
// an upgrade fail; Setup itself takes its files back from the journal.
#include <optional>
#include <vector>

#include "core/setup_context.h"

namespace qel {

inline constexpr char16_t kUpgradeFileListName[] = u"upgfilelist.dat";

struct UpgradeListLine {
  ustring saved, destination, source, originalLine;
};

struct UpgradeFileList {
  ustring product;
  std::vector<UpgradeListLine> lines;
};

ustring FormatUpgradeListLine(const UpgradeListLine& line);
// nullopt for a line without "<TO>".
std::optional<UpgradeListLine> ParseUpgradeListLine(const ustring& text);

// Writes the whole list into `folder`, in the definition file's encoding.
bool WriteUpgradeFileList(SetupContext& ctx, const ustring& folder, const UpgradeFileList& list);
// Reads it back; nullopt when it cannot be read.
std::optional<UpgradeFileList> ReadUpgradeFileList(SetupContext& ctx, const ustring& folder);

}  // namespace qel
