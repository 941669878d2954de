#pragma once
// The perfect-hash map behind the asset table: one keyed SipHash-1-3 (128-bit, key halves 0
// and the map's hash key), one displacement pair, one index.
//
// Usage (lookup):  PerfectHashes h = perfectHashes(hashKey, key);
//                  std::uint32_t slot = perfectHashIndex(h, displacements, entryCount);
// Usage (build):   auto layout = searchPerfectHash(keys); // hash key, pairs, and the slot of each key

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quolla/config/siphash.hpp"

namespace quolla::config {

struct PerfectHashes {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

using Displacement = std::pair<std::uint32_t, std::uint32_t>;  // (d1, d2)

inline PerfectHashes perfectHashes(std::uint64_t hashKey, std::string_view key) noexcept {
  const SipHash128 hash = sipHash128(0, hashKey, key);
  return {static_cast<std::uint32_t>(hash.first >> 32), static_cast<std::uint32_t>(hash.first),
          static_cast<std::uint32_t>(hash.second)};
}

// (d2 + f1 * d1 + f2) mod entryCount in wrapping 32-bit arithmetic, with (d1, d2) the pair at
// g mod the number of pairs. Both counts must be non-zero.
inline std::uint32_t perfectHashIndex(const PerfectHashes& hashes,
                                      std::span<const Displacement> displacements,
                                      std::uint32_t entryCount) noexcept {
  const Displacement& pair = displacements[hashes.g % static_cast<std::uint32_t>(displacements.size())];
  const std::uint32_t mixed = pair.second + hashes.f1 * pair.first + hashes.f2;
  return mixed % entryCount;
}

struct PerfectHashLayout {
  std::uint64_t hashKey = 0;
  std::vector<Displacement> displacements;
  // slotOfKey[i] is the index at which keys[i] must be placed.
  std::vector<std::uint32_t> slotOfKey;
};

// Finds a hash key and displacement pairs under which every key reaches a distinct slot in
// [0, keys.size()). Keys must be distinct. Nothing for an empty key list or when no layout was
// found (which does not happen for distinct keys in practice).
std::optional<PerfectHashLayout> searchPerfectHash(std::span<const std::string> keys);

}  // namespace quolla::config
