// Percent-decoding and asset addresses: decoding never grows the text, the lossy reading is
// always valid UTF-8 and leaves valid text alone, the code-point reading agrees with it, and every
// address gets an answer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quolla/serve/asset_answer.hpp"
#include "quolla/text/percent_encoding.hpp"
#include "quolla/text/utf8.hpp"

using namespace quolla::serve;
using namespace quolla::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = percentDecode(input);
  if (decoded.size() > input.size()) std::abort();
  const std::string text = toUtf8Lossy(decoded);
  if (!isValidUtf8(text)) std::abort();
  if (isValidUtf8(decoded) && text != decoded) std::abort();
  // Every reader replaces the same invalid subparts.
  if (decodeUtf8(decoded) != decodeUtf8(text)) std::abort();

  const AssetLookup lookup = [](std::string_view key) -> std::optional<Bytes> {
    if (key == "/index.html") return Bytes{'<', 'p', '>'};
    return std::nullopt;
  };
  const AssetAnswer answer = answerAssetRequest(input, lookup, "http://quolla.localhost");
  if (answer.status != 200 || !answer.header("Access-Control-Allow-Origin")) std::abort();
  const std::string key = assetKey(requestedAssetPath(input));
  if (key.empty() || key.front() != '/' || key.find("//") != std::string::npos) std::abort();
  return 0;
}
