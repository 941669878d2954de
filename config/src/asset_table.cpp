// Lookup and decompression of the compiled-in front end.

#include "quolla/config/asset_table.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include <cstdlib>

#include "quolla/support/allocation_failure.hpp"

namespace quolla::config {

namespace {

constexpr std::size_t kWorkingBufferSize = 4096;

// The decoder's own allocations end the process on failure like every other allocation, instead
// of turning into a decoder error that would look like a missing asset.
void* allocateForDecoder(void*, std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) quolla::reportAllocationFailure(size);
  return memory;
}

void freeForDecoder(void*, void* memory) {
  std::free(memory);
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decompressAsset(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(allocateForDecoder, freeForDecoder, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> content;
  content.reserve(stored.size());
  std::size_t consumed = 0;
  // The stored stream is fed in slices of at most 4,096 bytes, and the decoder gets a 4,096-byte
  // window at the end of the content for each step. Writing straight into the content (rather than
  // into a separate buffer that is then copied) keeps `get` close to one-shot decompression.
  std::size_t availableIn = 0;
  const std::uint8_t* nextIn = stored.data();
  for (;;) {
    if (availableIn == 0 && consumed < stored.size()) {
      nextIn = stored.data() + consumed;
      availableIn = std::min(kWorkingBufferSize, stored.size() - consumed);
      consumed += availableIn;
    }
    const std::size_t filled = content.size();
    if (content.capacity() - filled < kWorkingBufferSize)
      content.reserve(std::max(content.capacity() * 2, filled + kWorkingBufferSize));
    content.resize(filled + kWorkingBufferSize);
    std::size_t availableOut = kWorkingBufferSize;
    std::uint8_t* nextOut = content.data() + filled;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    content.resize(filled + (kWorkingBufferSize - availableOut));
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream make the stored data corrupt.
        if (availableIn != 0 || consumed != stored.size()) return std::nullopt;
        return content;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stored.size()) return std::nullopt;  // truncated stream
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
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
  return decompressAsset(entry->stored);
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
