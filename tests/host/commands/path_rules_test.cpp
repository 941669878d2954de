/*
 * Tests lexical path joining under Windows and POSIX rules, removal of the Windows verbatim
 * prefix, and the Windows file-name check. Each join takes a list of pieces and returns one
 * normalised string, and the tables pin down the separators, dot parts, roots and prefixes that
 * joining must respect.
 */
#include "quolla/commands/path_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quolla::commands::isLegalWindowsFileName;
using quolla::commands::joinPosix;
using quolla::commands::joinWindows;
using quolla::commands::simplifyVerbatimWindows;

// Pieces handed to a join function, paired with the exact string it must return.
struct JoinCase {
  std::vector<std::string> pieces;
  std::string joined;
};

// Both "/" and "\" separate on input and "\" is written on output, except inside a prefix or after
// a verbatim prefix. A later absolute piece is appended as a part rather than replacing the path.
// The verbatim prefix is dropped unless the result would change meaning without it: reserved names
// such as con or lpt9, a colon in a part, or lengths over the limits. com10 is not reserved, so
// its prefix goes.
TEST(JoinWindows, NormalisesLexicallyByTheWindowsRules) {
  // 256 units, one more than a single part may hold, so the prefix must stay.
  const std::string longName(256, 'n');
  const JoinCase cases[] = {
      {{R"(C:\Users\me\Data)", "a.json"}, R"(C:\Users\me\Data\a.json)"},
      {{"C:/Users/me/Data/", "a.json"}, R"(C:\Users\me\Data\a.json)"},
      {{R"(C:\T)", R"(..\x.json)"}, R"(C:\x.json)"},
      {{R"(C:\T)", "sub/x.json"}, R"(C:\T\sub\x.json)"},
      {{R"(C:\T)", R"(D:\y.json)"}, R"(C:\T\D:\y.json)"},
      {{R"(\\?\C:\T)", "a.json"}, R"(C:\T\a.json)"},
      {{}, "."},
      {{"", ""}, "."},
      {{"a", "..", ".."}, "."},
      {{"..", "a"}, "a"},                       // a leading ".." of a relative path is dropped
      {{R"(C:\)", "..", ".."}, R"(C:\)"},       // never above the root
      {{R"(C:\a\\.\b\)", "c"}, R"(C:\a\b\c)"},  // doubled separators and "." parts
      {{"C:", "x"}, R"(C:\x)"},
      {{"Dir", "Sub", "File.JSON"}, R"(Dir\Sub\File.JSON)"},  // letter case kept
      {{R"(\\server\share)", "a", "..", "b"}, R"(\\server\share\b)"},
      {{"//server/share/x", "y"}, R"(//server/share\x\y)"},  // the prefix keeps its own text
      {{R"(\\.\pipe)", "name"}, R"(\\.\pipe\name)"},
      {{R"(\\?\UNC\server\share)", "a"}, R"(\\?\UNC\server\share\a)"},
      {{R"(\\?\C:\a/b)", "c"}, R"(\\?\C:\a/b\c)"},          // after a verbatim prefix "/" is no separator
      {{R"(\\?\C:\T)", "con.txt"}, R"(\\?\C:\T\con.txt)"},  // reserved names keep the prefix
      {{R"(\\?\C:\T)", "lpt9"}, R"(\\?\C:\T\lpt9)"},
      {{R"(\\?\C:\T)", "com10"}, R"(C:\T\com10)"},
      {{R"(\\?\C:\T)", "a:b"}, R"(\\?\C:\T\a:b)"},
      {{R"(\\?\C:\)", longName}, R"(\\?\C:\)" + longName},  // one part over 255 units
      {{R"(\\?\C:\)" + std::string(130, 'a'), std::string(130, 'b')},
       R"(\\?\C:\)" + std::string(130, 'a') + "\\" + std::string(130, 'b')},  // over 260 in all
      {{R"(\\?\C:)"}, R"(C:\)"},
      {{R"(\\?\pipe\x)", "y"}, R"(\\?\pipe\x\y)"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(joinWindows(testCase.pieces), testCase.joined) << ::testing::PrintToString(testCase.pieces);
  }
}

// Only "/" separates, so a backslash stays inside its part. A later absolute piece is appended
// rather than restarting the path. ".." cannot rise above "/", a relative path cancelled to
// nothing becomes ".", and spaces, "#" and "%" pass through untouched.
TEST(JoinPosix, NormalisesWithSlashAsTheOnlySeparator) {
  const JoinCase cases[] = {
      {{"/home/me/Data", "a.json"}, "/home/me/Data/a.json"},
      {{"/home/me/Data/", "a.json"}, "/home/me/Data/a.json"},
      {{"/T", "../x.json"}, "/x.json"},
      {{"/T", "sub//./x.json"}, "/T/sub/x.json"},
      {{"/T", "/abs"}, "/T/abs"},
      {{"/", "..", ".."}, "/"},
      {{}, "."},
      {{"", ""}, "."},
      {{"a", "..", ".."}, "."},
      {{"a", "b"}, "a/b"},
      {{"/T", R"(x\y.json)"}, R"(/T/x\y.json)"},
      {{"/T", "My Tree #1 100%.json"}, "/T/My Tree #1 100%.json"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(joinPosix(testCase.pieces), testCase.joined) << ::testing::PrintToString(testCase.pieces);
  }
}

// The prefix goes only when the rest is a plain drive path. Dot parts, doubled separators, a
// trailing dot or space, a reserved device name or the UNC form keep it, and a path without the
// prefix is returned unchanged.
TEST(VerbatimPrefix, IsRemovedOnlyFromOrdinaryDiskPaths) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(\\?\C:\Users\me)", R"(C:\Users\me)"},
      {R"(\\?\D:\)", R"(D:\)"},
      {R"(\\?\C:\a\.\b)", R"(\\?\C:\a\.\b)"},
      {R"(\\?\C:\a\..\b)", R"(\\?\C:\a\..\b)"},
      {R"(\\?\C:\a\\b)", R"(\\?\C:\a\\b)"},
      {R"(\\?\C:\trailing. )", R"(\\?\C:\trailing. )"},
      {R"(\\?\C:\AUX.log)", R"(\\?\C:\AUX.log)"},
      {R"(\\?\UNC\server\share\x)", R"(\\?\UNC\server\share\x)"},
      {R"(C:\plain)", R"(C:\plain)"},
  };
  for (const auto& [path, simplified] : cases) EXPECT_EQ(simplifyVerbatimWindows(path), simplified) << path;
}

// A name is legal only when it is non-empty and at most 255 bytes, has no control byte, "|" or
// quote, does not end in a dot or space, and contains no lone 0xFF byte; multi-byte text is
// accepted.
TEST(VerbatimPrefix, LegalFileNames) {
  EXPECT_TRUE(isLegalWindowsFileName("tree.json"));
  EXPECT_TRUE(isLegalWindowsFileName("\xC3\xA9t\xC3\xA9"));
  EXPECT_TRUE(isLegalWindowsFileName(std::string(255, 'a')));
  for (const std::string& name :
       {std::string(), std::string(256, 'a'), std::string("a\x01"), std::string("a|b"), std::string("a\"b"),
        std::string("dot."), std::string("space "), std::string("bad\xFF")}) {
    EXPECT_FALSE(isLegalWindowsFileName(name)) << name;
  }
}

}  // namespace
