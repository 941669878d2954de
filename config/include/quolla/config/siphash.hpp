#pragma once
// SipHash-c-d with 64- and 128-bit output (generic in the number of compression rounds c
// and finalisation rounds d). The asset table uses SipHash-1-3 in its 128-bit form.
//
// Usage: SipHash128 h = sipHash128<1, 3>(key0, key1, bytes);  h.first, h.second
//        std::uint64_t v = sipHash64<2, 4>(key0, key1, bytes);
// key0 and key1 are the two little-endian halves of the 16-byte key.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quolla::config {

struct SipHash128 {
  std::uint64_t first;   // the first 64-bit output word
  std::uint64_t second;  // the second 64-bit output word
};

namespace detail {

constexpr std::uint64_t rotateLeft(std::uint64_t value, int bits) noexcept {
  return (value << bits) | (value >> (64 - bits));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  constexpr void round() noexcept {
    v0 += v1;
    v1 = rotateLeft(v1, 13);
    v1 ^= v0;
    v0 = rotateLeft(v0, 32);
    v2 += v3;
    v3 = rotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotateLeft(v1, 17);
    v1 ^= v2;
    v2 = rotateLeft(v2, 32);
  }
};

template <int C, int D, bool Wide>
constexpr SipHash128 sipHash(std::uint64_t key0, std::uint64_t key1, const unsigned char* data,
                             std::size_t size) noexcept {
  SipState s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
             key1 ^ 0x7465646279746573ULL};
  if constexpr (Wide) s.v1 ^= 0xee;
  const std::size_t whole = size - size % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(data[i + b]) << (8 * b);
    s.v3 ^= m;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(size & 0xff) << 56;
  for (std::size_t b = 0; b < size % 8; ++b) last |= static_cast<std::uint64_t>(data[whole + b]) << (8 * b);
  s.v3 ^= last;
  for (int r = 0; r < C; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= Wide ? 0xee : 0xff;
  for (int r = 0; r < D; ++r) s.round();
  SipHash128 out{s.v0 ^ s.v1 ^ s.v2 ^ s.v3, 0};
  if constexpr (Wide) {
    s.v1 ^= 0xdd;
    for (int r = 0; r < D; ++r) s.round();
    out.second = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  }
  return out;
}

}  // namespace detail

template <int C, int D>
constexpr std::uint64_t sipHash64(std::uint64_t key0, std::uint64_t key1,
                                  std::span<const unsigned char> bytes) noexcept {
  return detail::sipHash<C, D, false>(key0, key1, bytes.data(), bytes.size()).first;
}

template <int C, int D>
constexpr SipHash128 sipHash128(std::uint64_t key0, std::uint64_t key1,
                                std::span<const unsigned char> bytes) noexcept {
  return detail::sipHash<C, D, true>(key0, key1, bytes.data(), bytes.size());
}

inline SipHash128 sipHash128(std::uint64_t key0, std::uint64_t key1, std::string_view text) noexcept {
  return detail::sipHash<1, 3, true>(key0, key1, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
}

}  // namespace quolla::config
