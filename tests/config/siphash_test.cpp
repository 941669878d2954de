// SipHash: the generic c-d form against the published SipHash-2-4 vectors (key 00..0f, message
// 00..n-1), then SipHash-1-3 and 2-4 against OpenSSL's implementation on random inputs.

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <random>
#include <string>
#include <vector>

#include "quolla/config/siphash.hpp"

namespace {

using quolla::config::sipHash128;
using quolla::config::sipHash64;

// Read lowest byte first, kKey0 holds key bytes 00..07 and kKey1 holds bytes 08..0f, the key the
// published vectors use.
constexpr std::uint64_t kKey0 = 0x0706050403020100ULL;
constexpr std::uint64_t kKey1 = 0x0F0E0D0C0B0A0908ULL;

// Writes the eight bytes of a word lowest byte first, each as two upper-case hex digits, the byte
// order in which the vectors are printed; for example, 0x0100 gives "0001000000000000".
std::string littleEndianHex(std::uint64_t value) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned>((value >> (8 * i)) & 0xFF);
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Builds the message 00, 01, ..., length-1; the lengths used here stay below 256, so the cast
// never wraps.
std::vector<unsigned char> counting(std::size_t length) {
  std::vector<unsigned char> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}

// One row: the message length and the expected 64-bit and 128-bit digests as little-endian hex.
struct PublishedVector {
  std::size_t length;
  const char* hash64;
  const char* hash128;
};

TEST(SipHash, MatchesThePublishedSipHash24Vectors) {
  // Lengths 0, 1, 7, 8, 9, 15, 16 and 63 cover an empty message, partial tails, whole 8-byte
  // blocks, and lengths on both sides of a block boundary.
  const PublishedVector vectors[] = {
      {0, "310E0EDD47DB6F72", "A3817F04BA25A8E66DF67214C7550293"},
      {1, "FD67DC93C539F874", "DA87C1D86B99AF44347659119B22FC45"},
      {7, "37D1018BF50002AB", "A1F1EBBED8DBC153C0B84AA61FF08239"},
      {8, "6224939A79F5F593", "3B62A9BA6258F5610F83E264F31497B4"},
      {9, "B0E4A90BDF82009E", "264499060AD9BAABC47F8B02BB6D71ED"},
      {15, "E545BE4961CA29A1", "5493E99933B0A8117E08EC0F97CFC3D9"},
      {16, "DB9BC2577FCC2A3F", "6EE2A4CA67B054BBFD3315BF85230577"},
      {63, "724506EB4C328A95", "5150D1772F50834A503E069A973FBD7C"},
  };
  for (const auto& vector : vectors) {
    const auto message = counting(vector.length);
    EXPECT_EQ(littleEndianHex(sipHash64<2, 4>(kKey0, kKey1, message)), vector.hash64) << vector.length;
    const auto wide = sipHash128<2, 4>(kKey0, kKey1, message);
    // The 128-bit result is compared as the first word followed by the second, each written
    // little-endian, giving 32 hex digits.
    EXPECT_EQ(littleEndianHex(wide.first) + littleEndianHex(wide.second), vector.hash128) << vector.length;
  }
}

// OpenSSL's SipHash with chosen rounds, as an independent implementation.
std::vector<unsigned char> openSslSipHash(unsigned rounds, unsigned finalRounds, std::size_t size,
                                          const unsigned char key[16],
                                          const std::vector<unsigned char>& message) {
  // Fetches OpenSSL's SipHash MAC; the output size and the c and d round counts reach it through
  // the parameter list passed to EVP_MAC_init.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &finalRounds),
      OSSL_PARAM_construct_end(),
  };
  std::vector<unsigned char> out(size);
  std::size_t written = 0;
  // The && chain stops at the first failing step, and the context and MAC are freed either way;
  // any failure or short write returns an empty vector, which cannot equal the 8 or 16 bytes being
  // compared.
  const bool ok = EVP_MAC_init(context, key, 16, params) == 1 &&
                  EVP_MAC_update(context, message.data(), message.size()) == 1 &&
                  EVP_MAC_final(context, out.data(), &written, out.size()) == 1;
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(mac);
  if (!ok || written != size) return {};
  return out;
}

// Serialises words lowest byte first, so {key0, key1} becomes the 16-byte key OpenSSL takes, and
// the digest words become the byte order OpenSSL outputs.
std::vector<unsigned char> bytesOf(std::initializer_list<std::uint64_t> words) {
  std::vector<unsigned char> out;
  for (const auto word : words)
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(word >> (8 * i)));
  return out;
}

TEST(SipHash, AgreesWithOpenSslForOneThreeAndTwoFourOnRandomInputs) {
  // The fixed seed makes all 200 trials repeat the same inputs on every run, and trial % 70 sweeps
  // the lengths 0 to 69.
  std::mt19937_64 random(42);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint64_t key0 = random();
    const std::uint64_t key1 = random();
    const auto keyBytes = bytesOf({key0, key1});
    std::vector<unsigned char> message(static_cast<std::size_t>(trial % 70));
    for (auto& byte : message) byte = static_cast<unsigned char>(random());

    EXPECT_EQ(bytesOf({sipHash64<1, 3>(key0, key1, message)}),
              openSslSipHash(1, 3, 8, keyBytes.data(), message));
    const auto wide13 = sipHash128<1, 3>(key0, key1, message);
    EXPECT_EQ(bytesOf({wide13.first, wide13.second}), openSslSipHash(1, 3, 16, keyBytes.data(), message));
    const auto wide24 = sipHash128<2, 4>(key0, key1, message);
    EXPECT_EQ(bytesOf({wide24.first, wide24.second}), openSslSipHash(2, 4, 16, keyBytes.data(), message));
  }
}

TEST(SipHash, TextOverloadIsSipHash13Wide) {
  const std::string text = "/index.html";
  const auto viaBytes =
      sipHash128<1, 3>(0, 99, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  // With no template arguments, the string overload must give the same pair as the explicit 1-3
  // form over the same bytes and keys.
  const auto viaText = sipHash128(0, 99, text);
  EXPECT_EQ(viaBytes.first, viaText.first);
  EXPECT_EQ(viaBytes.second, viaText.second);
}

}  // namespace
