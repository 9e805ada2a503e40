#pragma once
// Writing the distribution folder.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/text.h"
#include "packing/output_folder.h"
#include "platform/platform.h"

namespace qel::pack {

// What the output folder is now: whether it exists, is empty, holds an
// earlier packing, or holds what is being packed.
OutputFolderFacts InspectOutputFolder(const std::filesystem::path& outDir, const std::filesystem::path& payloadDir,
                                      const std::filesystem::path& definition, Resources& resources);

// Deletes everything in the folder (an earlier packing) and keeps the
// folder. Returns an error text, or empty on success.
ustring EmptyFolder(const std::filesystem::path& folder);

// Copies the payload folder's files (with its subfolders) into `outDir`,
// then Setup.exe with `container` as its data resource 17. Returns an error
// text, or empty on success.
ustring WriteDistribution(const std::filesystem::path& setupExe, const std::vector<uint8_t>& container,
                          const std::filesystem::path& payloadDir, const std::filesystem::path& outDir);

}  // namespace qel::pack
