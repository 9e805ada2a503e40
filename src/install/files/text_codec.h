#pragma once
// Text encodings by code page number: 0 ANSI, 65001 UTF-8, 1200 UTF-16 LE,
// 1201 UTF-16 BE (12000 and 12001, UTF-32, are read only).
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace qel {

using Bytes = std::vector<uint8_t>;

Bytes EncodeText(SystemInfo& system, const ustring& text, int codePage);
Bytes ByteOrderMark(int codePage);
// CR LF in the code page's encoding.
Bytes LineBreak(int codePage);

}  // namespace qel
