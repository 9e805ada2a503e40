#pragma once
// The container that carries the definition inside Setup.exe (data resource
// 17) or as QELset.dat: a fixed marker, then every byte of the definition
// text raised by a fixed scramble value. The packing command writes it, the
// loader reads it; both take the marker and the value from here only.
// The scramble only keeps the text from being read at a glance; it is not a
// secret and protects nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

// 12 UTF-16 characters (24 bytes) at the start of a container.
inline constexpr char16_t kContainerMarker[] = u"QELSETCONTv1";
inline constexpr std::size_t kContainerMarkerBytes = 24;
static_assert(sizeof(kContainerMarker) == kContainerMarkerBytes + sizeof(char16_t));
// Added to every payload byte modulo 256.
inline constexpr uint8_t kContainerScramble = 0x4D;

// The definition bytes of a container. Without the marker (or with 24 bytes
// or fewer) the bytes are a plain definition file and come back unchanged;
// `markerAbsent` says that the payload starts at offset 0.
std::vector<uint8_t> DecByteArrayBinary(const std::vector<uint8_t>& bytes, bool markerAbsent = false);

// A container holding `payload`: the marker, then the scrambled bytes.
std::vector<uint8_t> EncByteArrayBinary(const std::vector<uint8_t>& payload);

}  // namespace qel
