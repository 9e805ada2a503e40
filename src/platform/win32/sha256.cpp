/*
 * Computes the SHA-256 digest of a byte buffer through CryptoAPI. Provider and Hash each own one
 * handle for their scope. The hash is created from the provider and, being declared after it, is
 * destroyed before the provider is released. Any failing step gives nullopt instead of a digest.
 */
#include "platform/win32/sha256.h"

#include "platform/win32/windows_api.h"

#include <wincrypt.h>

#include <algorithm>

namespace qel::win32 {

namespace {

class Provider {
 public:
  Provider() {
    // A verification context needs no key container of the user's.
    if (!CryptAcquireContextW(&h_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) h_ = 0;
  }
  ~Provider() {
    if (h_) CryptReleaseContext(h_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  HCRYPTPROV get() const { return h_; }

 private:
  HCRYPTPROV h_ = 0;
};

class Hash {
 public:
  explicit Hash(HCRYPTPROV provider) {
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &h_)) h_ = 0;
  }
  ~Hash() {
    if (h_) CryptDestroyHash(h_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  HCRYPTHASH get() const { return h_; }

 private:
  HCRYPTHASH h_ = 0;
};

}  // namespace

std::optional<std::array<uint8_t, 32>> Sha256Of(const std::vector<uint8_t>& bytes) {
  Provider provider;
  if (!provider.get()) return std::nullopt;
  Hash hash(provider.get());
  if (!hash.get()) return std::nullopt;
  constexpr size_t kChunk = 1 << 20;  // CryptHashData takes a DWORD length
  for (size_t done = 0; done < bytes.size();) {
    // Example: 2.5 MiB is hashed as 1 MiB, 1 MiB and 0.5 MiB. An empty vector skips the loop and
    // gives the digest of no data.
    DWORD count = DWORD(std::min(bytes.size() - done, kChunk));
    if (!CryptHashData(hash.get(), bytes.data() + done, count, 0)) return std::nullopt;
    done += count;
  }
  std::array<uint8_t, 32> digest;
  DWORD size = DWORD(digest.size());
  // The size check rejects any answer other than exactly 32 bytes.
  if (!CryptGetHashParam(hash.get(), HP_HASHVAL, digest.data(), &size, 0) || size != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace qel::win32
