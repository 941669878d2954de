/*
 * Tests the command layer's handling of path arguments: sorting raw text into paths and URLs while
 * refusing parent-directory parts, wording errors for JSON values, turning file URLs into local
 * paths under Windows or POSIX rules, resolving relative paths against a numbered base directory,
 * and reading write options and write bodies. Each test walks a table of cases and checks success,
 * the produced value, or the exact error text. The base-directory tests differ by platform: on
 * POSIX they set HOME and XDG variables so results are fixed, while on Windows they compare
 * against the folder the code itself looks up.
 */
#include "quolla/commands/path_argument.hpp"
#include "quolla/commands/options.hpp"

#include <gtest/gtest.h>

#include <tuple>

#ifndef _WIN32
#include "scoped_environment.hpp"
#endif

namespace {

using namespace quolla::commands;
using nlohmann::json;

// A ".." is refused only as a whole part between "/" or "\" separators, so names such as
// "..hidden" or "a..b" pass. Text counts as a URL only with a scheme that does not start with a
// digit, is longer than one letter, and is followed by more than a bare colon. Every refusal must
// carry the shared `unsafePathText` message.
TEST(PathArgument, TellsUrlsFromPathsAndRefusesParentParts) {
  struct Case {
    std::string_view text;
    std::optional<PathArgument::Kind> kind;  // nothing: refused
  };
  const Case cases[] = {
      {"/home/me/tree.json", PathArgument::Kind::Path},
      {"", PathArgument::Kind::Path},
      {"relative/x", PathArgument::Kind::Path},
      {R"(C:\T\x)", PathArgument::Kind::Path},  // a one-letter scheme is a drive
      {"c:/T/x", PathArgument::Kind::Path},
      {"file:///home/me/a.json", PathArgument::Kind::Url},
      {"file:///home/me/../a.json", PathArgument::Kind::Url},  // a URL is not checked for ".."
      {"asset://x", PathArgument::Kind::Url},
      {"http:", PathArgument::Kind::Path},  // no host: not a URL
      {"1abc:x", PathArgument::Kind::Path},
      {"/home/..hidden/..x", PathArgument::Kind::Path},
      {"a..b", PathArgument::Kind::Path},
      {"/home/me/../x", std::nullopt},
      {"..", std::nullopt},
      {R"(C:\T\..\x)", std::nullopt},
      {"a\\..", std::nullopt},
      {"../", std::nullopt},
  };
  for (const auto& testCase : cases) {
    const auto read = readPathText(testCase.text);
    if (testCase.kind) {
      ASSERT_TRUE(read) << testCase.text;
      EXPECT_EQ(read->kind, *testCase.kind) << testCase.text;
      // Accepted text must come back unchanged, so classifying never rewrites the argument.
      EXPECT_EQ(read->text, testCase.text);
    } else {
      ASSERT_FALSE(read) << testCase.text;
      EXPECT_EQ(read.error(), unsafePathText);
    }
  }
}

TEST(PathArgument, JsonValueErrorsNameWhatWasGiven) {
  const std::pair<json, std::string> cases[] = {
      {json(5), "invalid type: integer `5`, expected a string representing an file URL or a path"},
      {json(-2), "invalid type: integer `-2`, expected a string representing an file URL or a path"},
      {json(1.5), "invalid type: floating point `1.5`, expected a string representing an file URL or a path"},
      {json(2.0), "invalid type: floating point `2.0`, expected a string representing an file URL or a path"},
      {json(true), "invalid type: boolean `true`, expected a string representing an file URL or a path"},
      {json(nullptr), "invalid type: null, expected a string representing an file URL or a path"},
      {json::array(), "invalid type: sequence, expected a string representing an file URL or a path"},
      {json::object(), "invalid type: map, expected a string representing an file URL or a path"},
      {json(R"(C:\T\..\x)"),
       R"(invalid value: string "C:\\T\\..\\x", expected Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`)"},
      {json("a\"b\n/../\x01"),
       R"(invalid value: string "a\"b\n/../\u{1}", expected Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`)"},
  };
  for (const auto& [value, error] : cases) {
    const auto read = readPathValue(value);
    ASSERT_FALSE(read) << value.dump();
    EXPECT_EQ(read.error(), error);
  }
}

// Windows cases show percent-decoding, "|" read as the drive colon, a bare drive given its root,
// dot segments resolved, and a foreign host turned into a UNC path. POSIX cases show a
// case-insensitive scheme, query and fragment dropped, and foreign hosts refused. Under both
// styles an encoded separator is refused rather than split into new parts, and every failure has
// the same message.
TEST(PathArgument, FileUrlsNameLocalPaths) {
  using quolla::text::PathStyle;
  const std::tuple<PathStyle, std::string_view, std::optional<std::string>> cases[] = {
      {PathStyle::Windows, "file:///C:/Users/me/My%20Tree.json", R"(C:\Users\me\My Tree.json)"},
      {PathStyle::Windows, "file://localhost/D:/a/../b", R"(D:\b)"},
      {PathStyle::Windows, "file:///c|/x", R"(c:\x)"},
      {PathStyle::Windows, "file:///C:", R"(C:\)"},
      // another host's share: a UNC path
      {PathStyle::Windows, "file://server/share/x%C3%A9", "\\\\server\\share\\x\xC3\xA9"},
      {PathStyle::Windows, "file:/\\..\\/c", std::nullopt},  // a server named ".." is a dot part
      {PathStyle::Windows, "file://./c/x", std::nullopt},
      {PathStyle::Windows, "file:///tmp/a", std::nullopt},          // no drive names no local path
      {PathStyle::Windows, "file:///C:/a%5C..%5Cb", std::nullopt},  // an encoded backslash would add parts
      {PathStyle::Windows, "file:///C:/a%2F..%2Fb", std::nullopt},
      {PathStyle::Windows, "https://example.com/x", std::nullopt},
      {PathStyle::Posix, "file:///home/me/My%20Tree.json", "/home/me/My Tree.json"},
      {PathStyle::Posix, "file://localhost/tmp/a", "/tmp/a"},
      {PathStyle::Posix, "FILE:///tmp/%C3%A9", "/tmp/\xC3\xA9"},
      {PathStyle::Posix, "file:///tmp/a/../b?x#y", "/tmp/b"},
      {PathStyle::Posix, "file:///tmp/a/%2E%2e/b", "/tmp/b"},  // encoded dot segments are dot segments
      {PathStyle::Posix, "file:///", "/"},
      {PathStyle::Posix, "file://server/share/x", std::nullopt},  // another host's share
      {PathStyle::Posix, "file:///tmp/a%2F..%2F..%2Fetc",
       std::nullopt},                                        // an encoded separator would add parts
      {PathStyle::Posix, "file:///tmp/a%5Cb", "/tmp/a\\b"},  // a backslash is no POSIX separator
      {PathStyle::Posix, "https://example.com/x", std::nullopt},
  };
  for (const auto& [style, url, path] : cases) {
    const auto local = pathOfUrl(url, style);
    if (path) {
      ASSERT_TRUE(local) << url;
      EXPECT_EQ(*local, *path);
    } else {
      ASSERT_FALSE(local) << url;
      EXPECT_EQ(local.error(), "URL is not a valid path");
    }
  }
}

#ifndef _WIN32
// Variables are set through the scoped helper so the expected strings do not depend on the machine
// running the test.
TEST(PathArgument, BaseDirectoryResolvesRelativePathsOnly) {
  quolla::testing::ScopedEnvironment environment;
  environment.set("HOME", "/home/tester");
  environment.set("XDG_DATA_HOME", "/data");
  environment.unset("XDG_RUNTIME_DIR");
  const PathArgument relative{PathArgument::Kind::Path, "trees/a.json"};
  // Per these expectations, base 21 joins the relative text to HOME, while base 14 joins it under
  // XDG_DATA_HOME plus the identifier given as the third argument.
  EXPECT_EQ(resolvePathArgument(relative, 21, "com.example.app").value(), "/home/tester/trees/a.json");
  EXPECT_EQ(resolvePathArgument(relative, 14, "com.example.app").value(),
            "/data/com.example.app/trees/a.json");
  // Absolute paths and file URLs ignore the base, and with no base the relative text is returned
  // unchanged.
  EXPECT_EQ(resolvePathArgument({PathArgument::Kind::Path, "/abs"}, 21, "x").value(), "/abs");
  EXPECT_EQ(resolvePathArgument(relative, std::nullopt, "x").value(), "trees/a.json");
  EXPECT_EQ(resolvePathArgument({PathArgument::Kind::Url, "file:///u/a"}, 21, "x").value(), "/u/a");
  // A base number with no folder on this platform fails with "unknown path" instead of falling
  // back to the bare text.
  EXPECT_EQ(resolvePathArgument(relative, 22, "x").error(), "unknown path");
}
#else
TEST(PathArgument, BaseDirectoryResolvesRelativePathsAgainstKnownFolders) {
  const PathArgument relative{PathArgument::Kind::Path, R"(trees\a.json)"};
  // The folder for base 5 is looked up at run time, so only its ending is checked, and base 15
  // must place the identifier under that same folder.
  const auto local = baseDirectoryFolder(5, "com.example.app");
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->ends_with(R"(\AppData\Local)")) << *local;
  EXPECT_EQ(resolvePathArgument(relative, 15, "com.example.app").value(),
            *local + R"(\com.example.app\trees\a.json)");
  EXPECT_EQ(resolvePathArgument({PathArgument::Kind::Path, R"(C:\abs)"}, 21, "x").value(), R"(C:\abs)");
  // A UNC path counts as absolute, so the base is ignored for it.
  EXPECT_EQ(resolvePathArgument({PathArgument::Kind::Path, R"(\\server\share\a)"}, 21, "x").value(),
            R"(\\server\share\a)");
  EXPECT_EQ(resolvePathArgument({PathArgument::Kind::Url, "file:///C:/u/a"}, 21, "x").value(), R"(C:\u\a)");
  EXPECT_EQ(resolvePathArgument(relative, 19, "x").error(), "unknown path")
      << "Windows has no folder of programs";
}
#endif

// A missing "baseDir" key succeeds with an empty value, while 24 and the string "21" both fail, so
// only integers in the accepted range are read.
TEST(PathArgument, BaseDirectoryNumbersAreRead) {
  EXPECT_EQ(readBaseDirectory(json{{"baseDir", 21}}).value(), std::optional<int>(21));
  EXPECT_EQ(readBaseDirectory(json::object()).value(), std::optional<int>());
  EXPECT_FALSE(readBaseDirectory(json{{"baseDir", 24}}));
  EXPECT_FALSE(readBaseDirectory(json{{"baseDir", "21"}}));
}

// A header applies only as a complete JSON object of ASCII text with no repeated top-level keys
// and correctly typed fields. Null fields count as absent, and unknown keys are ignored even when
// their nested content repeats keys. The `Case` defaults mirror the option defaults: create on,
// append and createNew off.
TEST(WriteOptionsHeader, AppliesOnlyAWellFormedObject) {
  struct Case {
    std::optional<std::string_view> header;
    bool applies;
    bool append = false;
    bool create = true;
    bool createNew = false;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"undefined", false},
      {"null", false},
      {"[1]", false},
      {"{\"append\":true", false},
      {"{\"append\":true,\"append\":false}", false},  // a duplicated key
      {"{\"append\":\"yes\"}", false},
      {"{\"append\":true,\"note\":\"\xC3\xA9\"}", false},  // not ASCII
      {"{}", true},
      {"{\"append\":true}", true, true},
      {"{\"createNew\":true,\"create\":false}", true, false, false, true},
      {"{\"append\":true,\"create\":null,\"createNew\":null,\"mode\":null}", true, true},  // null is absent
      {"{\"unknown\":[1,{\"x\":1,\"x\":2}],\"append\":false}", true},
  };
  for (const auto& testCase : cases) {
    const auto options = writeOptionsFromHeader(testCase.header);
    ASSERT_EQ(options.has_value(), testCase.applies) << testCase.header.value_or("(missing)");
    if (!options) continue;
    EXPECT_EQ(options->append, testCase.append);
    EXPECT_EQ(options->create, testCase.create);
    EXPECT_EQ(options->createNew, testCase.createNew);
  }
  // Mode and baseDir are also taken from the header; 384 is checked as an unsigned value.
  EXPECT_EQ(writeOptionsFromHeader("{\"mode\":384,\"baseDir\":12}")->mode, 384u);
  EXPECT_EQ(writeOptionsFromHeader("{\"mode\":384,\"baseDir\":12}")->baseDir, 12);
}

// With a null JSON pointer the raw bytes are used as given, including a zero byte.
TEST(WriteBody, TakesBytesOrAnArrayOfByteValues) {
  const std::uint8_t raw[] = {0xEF, 0x00, 0x7B};
  EXPECT_EQ(writeBody(nullptr, raw).value(), Bytes(std::begin(raw), std::end(raw)));
  const json array = json::parse("[104, 105, 256, 257, -1, 1.0, 2e1, \"x\", null, 18446744073709551615]");
  // Ten elements yield only five bytes: 256 and 257 wrap to 0 and 1, while the floats 1.0 and 2e1,
  // the string and null produce nothing.
  EXPECT_EQ(writeBody(&array, {}).value(), (Bytes{104, 105, 0, 1, 255}));
  const json object = json::object();
  // Any body that is neither absent nor an array, such as an object or a string, fails with the
  // same message.
  EXPECT_EQ(writeBody(&object, {}).error(), "unexpected invoke body");
  const json text = "hi";
  EXPECT_EQ(writeBody(&text, {}).error(), "unexpected invoke body");
}

}  // namespace
