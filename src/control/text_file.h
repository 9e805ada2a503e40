#pragma once
// Encoding of the small text files Setup writes itself.
#include <cstdint>
#include <vector>

#include "common/text.h"

namespace qel {

std::vector<uint8_t> EncodeUtf16LeWithBom(const ustring& text);

}  // namespace qel
