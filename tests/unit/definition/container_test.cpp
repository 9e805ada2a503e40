/*
 * Tests the definition container: EncByteArrayBinary puts a marker of kContainerMarkerBytes bytes
 * before the payload and shifts each payload byte by kContainerScramble, DecByteArrayBinary undoes
 * both, and bytes that are no container come back unchanged.
 */
#include "definition/container.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ContainerTest, ScrambledDefinitionComesBackByteForByte) {
  std::vector<uint8_t> all(256);
  // Every byte value from 0 to 255, so the round trip is checked for each one, including those
  // that wrap past 255 when shifted.
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  for (const std::vector<uint8_t>& payload : {Bytes("<PROGRAMINFO>\r\nNAME:x\r\n"), all, Bytes("a")}) {
    std::vector<uint8_t> container = EncByteArrayBinary(payload);
    ASSERT_EQ(container.size(), payload.size() + kContainerMarkerBytes);
    // The text does not show through the scramble.
    EXPECT_NE(std::vector<uint8_t>(container.begin() + kContainerMarkerBytes, container.end()), payload);
    EXPECT_EQ(DecByteArrayBinary(container), payload);
  }
}

TEST(ContainerTest, MarkerIsTheTwelveCharactersInUtf16Le) {
  std::vector<uint8_t> container = EncByteArrayBinary(Bytes("x"));
  std::u16string marker;
  // Each UTF-16LE code unit is its low byte followed by its high byte, e.g. 0x41 then 0x00 gives
  // u'A'.
  for (size_t i = 0; i < kContainerMarkerBytes; i += 2) marker.push_back(char16_t(container[i] | container[i + 1] << 8));
  EXPECT_EQ(marker, kContainerMarker);
  // The uint8_t cast makes the shift wrap modulo 256, as the encoder's byte arithmetic does.
  EXPECT_EQ(container.back(), uint8_t('x' + kContainerScramble));
}

TEST(ContainerTest, PlainDefinitionFileIsTakenAsItIs) {
  std::vector<uint8_t> plain = Bytes("<PROGRAMINFO>\r\nNAME:Plain text definition\r\n</PROGRAMINFO>\r\n");
  EXPECT_EQ(DecByteArrayBinary(plain), plain);
  // A marker alone (24 bytes, no payload) is not a container either.
  std::vector<uint8_t> markerOnly = EncByteArrayBinary({});
  EXPECT_EQ(DecByteArrayBinary(markerOnly), markerOnly);
  EXPECT_TRUE(DecByteArrayBinary({}).empty());
}

TEST(ContainerTest, WithoutMarkerFlagEveryByteIsPayload) {
  std::vector<uint8_t> scrambled = {uint8_t('A' + kContainerScramble), uint8_t(0x00 + kContainerScramble)};
  // Passing true skips the marker check, so both bytes are unshifted; the second, stored as
  // kContainerScramble, comes back as 0x00.
  EXPECT_EQ(DecByteArrayBinary(scrambled, true), (std::vector<uint8_t>{'A', 0x00}));
}

}  // namespace
}  // namespace qel
