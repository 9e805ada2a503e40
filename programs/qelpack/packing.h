#pragma once
// Writing the distribution folder.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/text.h"

namespace qel::pack {

// Copies the payload folder's files (with its subfolders) into `outDir`,
// then Setup.exe with `container` as its data resource 17. Returns an error
// text, or empty on success.
ustring WriteDistribution(const std::filesystem::path& setupExe, const std::vector<uint8_t>& container,
                          const std::filesystem::path& payloadDir, const std::filesystem::path& outDir);

}  // namespace qel::pack
