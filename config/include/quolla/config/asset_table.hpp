#pragma once
// The front end's files, compiled into the executable as brotli streams in a perfect-hash table.
//
// Usage:  AssetTable table(embeddedAssetTable());          // the compiled-in descriptor
//         if (auto bytes = table.get("/index.html")) ...   // decompressed content, or nothing
//         for (const AssetEntry& e : table.iterate()) ...  // keys with their compressed bytes
//         table.contentSecurityHashes("/index.html");      // global hashes, then the document's
// The host holds the table behind the Assets interface (see ApplicationContext). Every
// operation is safe to call from several threads at once; nothing is cached.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quolla/config/perfect_hash.hpp"

namespace quolla::config {

struct AssetEntry {
  std::string_view key;                  // "/" + path relative to the front end's build output
  std::span<const std::uint8_t> stored;  // one brotli stream
  std::size_t contentSize = 0;           // bytes the stream decompresses to, recorded by the build step
};

enum class ContentSecurityHashKind : std::uint8_t { Script, Style };

struct ContentSecurityHash {
  ContentSecurityHashKind kind;
  std::string_view source;  // "'sha256-<base64>'"
};

struct DocumentHashes {
  std::string_view key;
  std::span<const ContentSecurityHash> hashes;
};

// What run hands to buildApplicationContext: references to constant data, copies none of it.
struct AssetTableData {
  std::uint64_t hashKey = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;
  std::span<const ContentSecurityHash> globalHashes;
  std::uint64_t documentHashKey = 0;
  std::span<const Displacement> documentDisplacements;
  std::span<const DocumentHashes> documentEntries;
};

// The descriptor of the tables generated from dist/ at build time.
AssetTableData embeddedAssetTable() noexcept;

// The four operations through which the host reaches the front end's files.
class Assets {
 public:
  virtual ~Assets() = default;
  virtual void setup() const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  [[nodiscard]] virtual std::span<const AssetEntry> iterate() const = 0;
  [[nodiscard]] virtual std::vector<ContentSecurityHash> contentSecurityHashes(
      std::string_view documentKey) const = 0;
};

class AssetTable final : public Assets {
 public:
  explicit AssetTable(AssetTableData data) noexcept : data_(data) {}

  void setup() const override {}
  // Content of the file under key, or nothing when absent or when its bytes do not decompress.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  [[nodiscard]] std::span<const AssetEntry> iterate() const override { return data_.entries; }
  [[nodiscard]] std::vector<ContentSecurityHash> contentSecurityHashes(
      std::string_view documentKey) const override;

  // The lookup alone: one keyed hash, one index, at most one comparison, no allocation.
  [[nodiscard]] const AssetEntry* find(std::string_view key) const noexcept;

  [[nodiscard]] const AssetTableData& data() const noexcept { return data_; }

 private:
  AssetTableData data_;
};

// Decompresses one brotli stream in a single pass straight into a buffer of exactly contentSize
// bytes, so the buffer never grows and is written once. Nothing on a decoder error, and nothing
// when the stream does not make exactly contentSize bytes.
std::optional<std::vector<std::uint8_t>> decompressAsset(std::span<const std::uint8_t> stored,
                                                         std::size_t contentSize);

}  // namespace quolla::config
