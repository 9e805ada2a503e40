// The in-memory Windows hashes as Windows' provider does: the standard's
// test vectors (FIPS 180-2, appendix B; the Windows tests check the real
// provider against the same).
#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

TEST(FakeSha256, TheStandardsTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // 55 and 64 bytes: the padding just fits, and takes a block of its own.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  fake::FakeWindows w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20) + " (" + std::to_string(c.message.size()) + " bytes)");
    std::optional<std::array<uint8_t, 32>> digest = w.Sha256({c.message.begin(), c.message.end()});
    ASSERT_TRUE(digest);
    std::string hex;
    for (uint8_t b : *digest) hex += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    EXPECT_EQ(hex, c.digest);
  }
}

}  // namespace
}  // namespace qel
