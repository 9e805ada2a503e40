#pragma once
// The LINKS section: one shortcut or web link per line,
//   target <LOCATION> location <NAME> name
// followed in any order by <ARGUMENTS> arguments, <ICON> file,index,
// <WINDOWSTATE> MAX|MIN|NORMAL and <NOUAC>.
#include <optional>

#include "core/setup_context.h"

namespace qel {

// The link a line describes; none without "<LOCATION>" or without "<NAME>"
// after it.
std::optional<LinkItem> ParseLinkLine(const ustring& line);

// Reads the section into Links, in line order.
void ParseLinksSection(SetupContext& ctx, int startLine, int endLine);

// True for a web address: begins with "HTTP" or "WWW." (any case).
bool IsWebTarget(const ustring& target);

}  // namespace qel
