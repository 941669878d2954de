// Lookup and decompression of the compiled-in front end.

#include "quolla/config/asset_table.hpp"

#include <brotli/decode.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "quolla/support/allocation_failure.hpp"

namespace quolla::config {

namespace {

// The decoder's scratch memory (its state of about 5 KB and its tables) comes first from a block on
// the stack of the decode, as a one-shot decode keeps its state on the stack, so an answer costs
// no more heap calls than the content buffer and the ring buffer. What does not fit goes to the
// heap. The decoder's heap allocations end the process on failure like every other allocation,
// instead of turning into a decoder error that would look like a missing asset.
class DecoderScratch {
 public:
  static void* allocate(void* opaque, std::size_t size) {
    return static_cast<DecoderScratch*>(opaque)->take(size);
  }

  static void release(void* opaque, void* memory) {
    if (!static_cast<DecoderScratch*>(opaque)->holds(memory)) std::free(memory);
  }

 private:
  static constexpr std::size_t kAlignment = alignof(std::max_align_t);

  void* take(std::size_t size) {
    const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (rounded >= size && rounded <= sizeof(block_) - used_) {
      void* memory = block_ + used_;
      used_ += rounded;
      return memory;
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) quolla::reportAllocationFailure(size);
    return memory;
  }

  bool holds(const void* memory) const noexcept {
    const auto* byte = static_cast<const std::byte*>(memory);
    return byte >= block_ && byte < block_ + sizeof(block_);
  }

  alignas(std::max_align_t) std::byte block_[32 * 1024];
  std::size_t used_ = 0;
};

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decompressAsset(std::span<const std::uint8_t> stored,
                                                         std::size_t contentSize) {
  DecoderScratch scratch;
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(DecoderScratch::allocate, DecoderScratch::release, &scratch));
  if (!decoder) return std::nullopt;
  // The build step records each file's size, so the content is allocated once at its final size
  // and the decoder writes into it in one call: no regrowth, no copy, each page touched once,
  // which is what a one-shot decode of the same bytes costs.
  std::vector<std::uint8_t> content(contentSize);
  std::size_t availableIn = stored.size();
  const std::uint8_t* nextIn = stored.data();
  std::size_t availableOut = content.size();
  std::uint8_t* nextOut = content.data();
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
  // A stream that is cut off, corrupt, followed by further bytes, or that makes more or fewer
  // bytes than recorded does not hold the file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || availableIn != 0 || availableOut != 0) return std::nullopt;
  return content;
}

const AssetEntry* AssetTable::find(std::string_view key) const noexcept {
  if (data_.displacements.empty() || data_.entries.empty()) return nullptr;
  const PerfectHashes hashes = perfectHashes(data_.hashKey, key);
  const std::uint32_t index =
      perfectHashIndex(hashes, data_.displacements, static_cast<std::uint32_t>(data_.entries.size()));
  const AssetEntry& entry = data_.entries[index];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompressAsset(entry->stored, entry->contentSize);
}

std::vector<ContentSecurityHash> AssetTable::contentSecurityHashes(std::string_view documentKey) const {
  std::vector<ContentSecurityHash> hashes(data_.globalHashes.begin(), data_.globalHashes.end());
  if (!data_.documentDisplacements.empty() && !data_.documentEntries.empty()) {
    const PerfectHashes h = perfectHashes(data_.documentHashKey, documentKey);
    const std::uint32_t index = perfectHashIndex(h, data_.documentDisplacements,
                                                 static_cast<std::uint32_t>(data_.documentEntries.size()));
    const DocumentHashes& document = data_.documentEntries[index];
    if (document.key == documentKey)
      hashes.insert(hashes.end(), document.hashes.begin(), document.hashes.end());
  }
  return hashes;
}

}  // namespace quolla::config
