#include <gtest/gtest.h>

#include <array>
#include <set>

#include "quolla/bridge/bridge_key.hpp"
#include "quolla/bridge/z85.hpp"

namespace quolla::bridge {
namespace {

TEST(Z85, EncodesAndDecodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(encodeZ85(bytes), "HelloWorld");
  const auto decoded = decodeZ85("HelloWorld");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(Z85, EncodesTheExtremesOfAGroup) {
  EXPECT_EQ(encodeZ85(std::array<std::uint8_t, 4>{0, 0, 0, 0}), "00000");
  EXPECT_EQ(encodeZ85(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
}

TEST(Z85, RefusesMalformedInput) {
  EXPECT_FALSE(encodeZ85(std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_FALSE(decodeZ85("Hello1"));  // not a multiple of five
  EXPECT_FALSE(decodeZ85("Hell\""));  // '"' is not in the alphabet
  EXPECT_FALSE(decodeZ85("%%%%%"));   // above 2^32 - 1
}

TEST(BridgeKey, IsTwentyCharactersOfSixteenRandomBytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const auto key = BridgeKey::generate();
    ASSERT_EQ(key.text().size(), 20u);
    const auto bytes = decodeZ85(key.text());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 16u);
    seen.insert(key.text());
    EXPECT_TRUE(key.matches(key.text()));
    std::string oneOff = key.text();
    oneOff[19] = oneOff[19] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(key.matches(oneOff));
    EXPECT_FALSE(key.matches(key.text().substr(0, 19)));
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(BridgeKey, GivenAsTextOnlyWhenItIsTwentyCharactersOfZ85) {
  const auto given = BridgeKey::fromText("0%41+&#$<>%2f0x%25y:");
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(given->text(), "0%41+&#$<>%2f0x%25y:");
  EXPECT_TRUE(given->matches("0%41+&#$<>%2f0x%25y:"));
  EXPECT_FALSE(given->matches("0A+&#$<>%2f0x%25y:"));
  for (const std::string_view text : {"", "0%41+&#$<>%2f0x%25y", "0%41+&#$<>%2f0x%25y:0000",
                                      "0%41+&#$<>%2f0x%25y\"", "%%%%%0000000000000000"}) {
    EXPECT_FALSE(BridgeKey::fromText(text)) << text;
  }
}

}  // namespace
}  // namespace quolla::bridge
