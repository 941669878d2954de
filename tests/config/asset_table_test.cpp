// The asset table generated from dist/: lookup, misses, decompression, iteration, hashes, and the
// perfect-hash search that lays it out.

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "quolla/config/asset_table.hpp"

namespace {

using namespace quolla::config;

// Turns bytes into a string so they compare with file contents and print readably in failure
// messages.
std::string text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Loads every regular file under the front-end build folder and keys it as the table does: a
// leading slash, then the path relative to that folder with forward slashes.
std::map<std::string, std::string> distFiles() {
  std::map<std::string, std::string> files;
  const std::filesystem::path dist = QUOLLA_DIST_DIR;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    // Binary mode keeps line endings untranslated, so sizes and bytes match what the table stores.
    std::ifstream in(item.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    files["/" + std::filesystem::relative(item.path(), dist).generic_string()] = content.str();
  }
  return files;
}

TEST(AssetTable, ServesTheEntryPage) {
  const AssetTable table(embeddedAssetTable());
  const auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(text(*page).starts_with("<!doctype html>"));
}

// Keys compare byte for byte. There is no case folding and no slash trimming, and neither the
// empty key nor "/" reaches the entry page.
TEST(AssetTable, KeysMatchExactlyAndCaseSensitively) {
  const AssetTable table(embeddedAssetTable());
  for (const char* key : {"index.html", "/Index.html", "/INDEX.HTML", "/index.htmL", "/index.html/",
                          "//index.html", "", "/", "/index"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
    EXPECT_EQ(table.find(key), nullptr) << key;
  }
}

// A perfect hash sends every key to some slot, absent keys too, so a lookup must compare the
// stored key. This search finds an absent name that lands on the entry page's slot and checks that
// it misses.
TEST(AssetTable, KeyLandingOnAnotherEntrysSlotMisses) {
  const AssetTableData data = embeddedAssetTable();
  const AssetTable table(data);
  const auto count = static_cast<std::uint32_t>(data.entries.size());
  const std::uint32_t target =
      perfectHashIndex(perfectHashes(data.hashKey, "/index.html"), data.displacements, count);
  std::string probe;
  // Stops at the first name that lands on the target slot, or after 100000 tries.
  for (int i = 0; probe.empty() && i < 100000; ++i) {
    const std::string candidate = "/absent-" + std::to_string(i) + ".html";
    if (perfectHashIndex(perfectHashes(data.hashKey, candidate), data.displacements, count) == target)
      probe = candidate;
  }
  ASSERT_FALSE(probe.empty());
  EXPECT_EQ(table.find(probe), nullptr);
  EXPECT_FALSE(table.get(probe).has_value());
}

// Every front-end file must be in the table, found at the slot its hash gives, and decompress to
// exactly the file's bytes.
TEST(AssetTable, ServesEveryFileOfTheFrontEndFromItsComputedSlot) {
  const AssetTableData data = embeddedAssetTable();
  const AssetTable table(data);
  const auto files = distFiles();
  ASSERT_EQ(table.iterate().size(), files.size());
  std::set<std::string> seen;
  for (const AssetEntry& entry : table.iterate()) {
    seen.insert(std::string(entry.key));
    // find must return the very entry that iterate yields, so the addresses match.
    EXPECT_EQ(table.find(entry.key), &entry) << entry.key;
    const auto file = files.find(std::string(entry.key));
    ASSERT_NE(file, files.end()) << entry.key;
    // iterate yields the compressed bytes; they decompress to the file.
    EXPECT_EQ(entry.contentSize, file->second.size()) << entry.key;
    const auto content = decompressAsset(entry.stored, entry.contentSize);
    ASSERT_TRUE(content.has_value()) << entry.key;
    EXPECT_EQ(text(*content), file->second) << entry.key;
    const auto served = table.get(entry.key);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(text(*served), file->second) << entry.key;
  }
  EXPECT_EQ(seen.size(), files.size());
  // About five keys share a displacement pair.
  EXPECT_EQ(data.displacements.size(), (files.size() + 4) / 5);
}

// Every document, present or not, gets the same single script hash: "'sha256-" (8 characters), 44
// Base64 characters of a 32-byte digest and a closing quote make 53.
TEST(AssetTable, ContentSecurityHashesAreTheOneGlobalScriptHash) {
  const AssetTable table(embeddedAssetTable());
  for (const char* document : {"/index.html", "/missing.html"}) {
    const auto hashes = table.contentSecurityHashes(document);
    ASSERT_EQ(hashes.size(), 1U);
    EXPECT_EQ(hashes[0].kind, ContentSecurityHashKind::Script);
    EXPECT_EQ(hashes[0].source.size(), 53U);
    EXPECT_TRUE(hashes[0].source.starts_with("'sha256-"));
    EXPECT_TRUE(hashes[0].source.ends_with("='"));
  }
}

// Compresses with Brotli at quality 5 with a 22-bit window into a buffer of the library's
// worst-case size; size comes back as the bytes actually written, and the buffer is cut to that.
std::vector<std::uint8_t> compress(const std::string& content) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// Builds a table by hand so that damaged or mislabeled streams sit at real slots. get must give
// content only when the stream decodes completely to exactly the recorded size.
TEST(AssetTable, StoredBytesThatDoNotMakeTheRecordedContentYieldNothing) {
  std::string big(50000, '\0');
  // A fixed seed makes the content, and so every stream built from it, the same on each run.
  std::mt19937 random(7);
  for (char& c : big) c = static_cast<char>('a' + random() % 26);
  const auto good = compress(big);
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto flipped = good;
  // Two bytes inside the stream are altered.
  flipped[flipped.size() / 2] ^= 0xFF;
  flipped[flipped.size() / 3] ^= 0x5A;
  auto trailing = good;
  // One extra byte after a complete stream.
  trailing.push_back(0x00);
  const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x13};
  const auto empty = compress("");

  struct Case {
    std::string key;
    std::vector<std::uint8_t> stored;
    std::size_t contentSize;
    bool served;
  };
  const std::vector<Case> cases = {
      {"/good", good, big.size(), true},
      {"/empty-file", empty, 0, true},
      {"/truncated", truncated, big.size(), false},
      {"/flipped", flipped, big.size(), false},
      {"/trailing", trailing, big.size(), false},
      {"/garbage", garbage, big.size(), false},
      {"/no-bytes", {}, 0, false},
      // The recorded size is the whole output buffer: a stream that makes more or fewer bytes
      // than recorded is not the file.
      {"/recorded-short", good, big.size() - 1, false},
      {"/recorded-long", good, big.size() + 1, false},
      {"/recorded-empty", good, 0, false},
  };
  std::vector<std::string> keys;
  for (const Case& c : cases) keys.push_back(c.key);
  // The search gives each key's slot, and each entry is stored at its key's slot so that find
  // lands on it.
  const auto layout = searchPerfectHash(keys);
  ASSERT_TRUE(layout.has_value());
  std::vector<AssetEntry> entries(keys.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    entries[layout->slotOfKey[i]] = {cases[i].key, cases[i].stored, cases[i].contentSize};
  const AssetTable table(AssetTableData{layout->hashKey, layout->displacements, entries, {}, 0, {}, {}});

  for (const Case& c : cases) {
    // find only locates the entry, so every key is found; whether get then serves it depends on
    // the stored bytes.
    ASSERT_NE(table.find(c.key), nullptr) << c.key;
    const auto served = table.get(c.key);
    EXPECT_EQ(served.has_value(), c.served) << c.key;
    if (served && c.key == "/good") {
      EXPECT_EQ(text(*served), big);
    }
    if (served && c.key == "/empty-file") {
      EXPECT_TRUE(served->empty());
    }
  }
}

// A default-constructed table has no slots at all, and every query must still answer with nothing.
TEST(AssetTable, EmptyTableFindsNothing) {
  const AssetTable table(AssetTableData{});
  EXPECT_FALSE(table.get("/index.html").has_value());
  EXPECT_TRUE(table.iterate().empty());
  EXPECT_TRUE(table.contentSecurityHashes("/index.html").empty());
}

// Random printable keys in sets of 1 to 2000 must each land on the slot the search reported, and
// no two on the same slot; the fixed seed makes every run test the same sets.
TEST(PerfectHashSearch, PlacesEveryKeyOfRandomKeySetsAtADistinctSlot) {
  std::mt19937_64 random(2026);
  for (const std::size_t size : {1UZ, 2UZ, 3UZ, 5UZ, 6UZ, 11UZ, 64UZ, 500UZ, 2000UZ}) {
    std::set<std::string> unique;
    // The set drops duplicates, so drawing goes on until enough distinct keys exist.
    while (unique.size() < size) {
      std::string key = "/";
      const auto length = 1 + random() % 40;
      for (std::size_t i = 0; i < length; ++i) key += static_cast<char>(' ' + random() % 95);
      unique.insert(std::move(key));
    }
    const std::vector<std::string> keys(unique.begin(), unique.end());
    const auto layout = searchPerfectHash(keys);
    ASSERT_TRUE(layout.has_value()) << size;
    EXPECT_EQ(layout->displacements.size(), (size + 4) / 5) << size;
    std::set<std::uint32_t> slots;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::uint32_t slot =
          perfectHashIndex(perfectHashes(layout->hashKey, keys[i]), layout->displacements,
                           static_cast<std::uint32_t>(keys.size()));
      EXPECT_EQ(slot, layout->slotOfKey[i]);
      slots.insert(slot);
    }
    // A set as large as the key list means that no two keys share a slot.
    EXPECT_EQ(slots.size(), keys.size()) << size;
  }
}

// An empty key list gets no layout at all rather than an empty one.
TEST(PerfectHashSearch, NoLayoutForNoKeys) {
  EXPECT_FALSE(searchPerfectHash({}).has_value());
}

}  // namespace
