#pragma once
// SHA-256 through CryptoAPI (advapi32, a known DLL, with the AES provider
// that has carried SHA-256 since Windows XP SP3).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qel::win32 {

std::optional<std::array<uint8_t, 32>> Sha256Of(const std::vector<uint8_t>& bytes);

}  // namespace qel::win32
