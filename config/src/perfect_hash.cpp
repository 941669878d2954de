// The search for a perfect-hash layout: keys are grouped into buckets by g, the largest bucket
// first, and each bucket gets the first displacement pair (d1, d2) that sends all its keys to
// free, distinct slots. About five keys share a pair. When a bucket finds no pair the search
// starts over with the next hash key.

#include "quolla/config/perfect_hash.hpp"

#include <algorithm>
#include <numeric>

namespace quolla::config {

namespace {

constexpr std::uint32_t kKeysPerPair = 5;
constexpr int kHashKeyAttempts = 64;

// A fixed sequence of candidate hash keys, so that a build is reproducible.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHashLayout> tryHashKey(std::span<const std::string> keys, std::uint64_t hashKey) {
  const auto count = static_cast<std::uint32_t>(keys.size());
  const std::uint32_t pairCount = (count + kKeysPerPair - 1) / kKeysPerPair;
  std::vector<PerfectHashes> hashes;
  hashes.reserve(count);
  for (const std::string& key : keys) hashes.push_back(perfectHashes(hashKey, key));

  std::vector<std::vector<std::uint32_t>> buckets(pairCount);
  for (std::uint32_t i = 0; i < count; ++i) buckets[hashes[i].g % pairCount].push_back(i);
  std::vector<std::uint32_t> order(pairCount);
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHashLayout layout;
  layout.hashKey = hashKey;
  layout.displacements.assign(pairCount, {0, 0});
  layout.slotOfKey.assign(count, 0);
  std::vector<bool> taken(count, false);
  // tried[slot] == generation marks a slot used by the pair being tried.
  std::vector<std::uint64_t> tried(count, 0);
  std::uint64_t generation = 0;
  std::vector<std::uint32_t> slots;

  for (const std::uint32_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < count && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < count && !placed; ++d2) {
        ++generation;
        slots.clear();
        bool fits = true;
        for (const std::uint32_t key : members) {
          const PerfectHashes& h = hashes[key];
          const std::uint32_t slot = (d2 + h.f1 * d1 + h.f2) % count;
          if (taken[slot] || tried[slot] == generation) {
            fits = false;
            break;
          }
          tried[slot] = generation;
          slots.push_back(slot);
        }
        if (!fits) continue;
        layout.displacements[bucket] = {d1, d2};
        for (std::size_t k = 0; k < members.size(); ++k) {
          taken[slots[k]] = true;
          layout.slotOfKey[members[k]] = slots[k];
        }
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

std::optional<PerfectHashLayout> searchPerfectHash(std::span<const std::string> keys) {
  if (keys.empty()) return std::nullopt;
  std::uint64_t state = 0x51756F6C6C61ULL;  // "Quolla"
  for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt) {
    if (auto layout = tryHashKey(keys, splitMix(state))) return layout;
  }
  return std::nullopt;
}

}  // namespace quolla::config
