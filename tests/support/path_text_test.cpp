#include "quolla/text/path_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using quolla::text::isLegalWindowsFileName;
using quolla::text::PathPrefix;
using quolla::text::PathStyle;

constexpr PathStyle Posix = PathStyle::Posix;
constexpr PathStyle Windows = PathStyle::Windows;

std::string joinWindows(const std::vector<std::string>& pieces) {
  return quolla::text::joinPaths(pieces, PathStyle::Windows);
}
std::string joinPosix(const std::vector<std::string>& pieces) {
  return quolla::text::joinPaths(pieces, PathStyle::Posix);
}
std::string simplifyVerbatimWindows(std::string_view path) {
  return quolla::text::withoutVerbatimPrefix(path, PathStyle::Windows);
}

struct JoinCase {
  std::vector<std::string> pieces;
  std::string joined;
};

TEST(JoinWindows, NormalisesLexicallyByTheWindowsRules) {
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

// The file scope grants a verbatim drive's text also without its "\\?\", in either style.
TEST(VerbatimPrefix, ADriveAfterItIsATextTestAlike) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"(\\?\C:\x)", true}, {R"(\\?\c:)", true},    {R"(\\?\C:x)", true}, {R"(\\?\UNC\s\x)", false},
      {"//?/C:/x", false},   {R"(\\?\1:\x)", false}, {R"(C:\x)", false},   {R"(\\?\C)", false},
  };
  for (const auto& [text, verbatimDisk] : cases) {
    EXPECT_EQ(quolla::text::startsWithVerbatimDisk(text), verbatimDisk) << text;
  }
}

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

// The prefix, as the one set of rules reads it for every user (join, the path argument, the
// scope and the file operations). The rows marked "once" are where a reader of its own took the
// text apart otherwise.
TEST(SplitPath, ReadsThePrefixAndRootByTheStylesRules) {
  struct Case {
    std::string_view text;
    PathStyle style;
    PathPrefix kind;
    std::string_view prefix;
    bool root;
  };
  const Case cases[] = {
      {R"(C:\x)", Windows, PathPrefix::Disk, "C:", true},
      {"C:x", Windows, PathPrefix::Disk, "C:", false},  // the drive's current folder
      {R"(\\server\share\x)", Windows, PathPrefix::Share, R"(\\server\share)", true},
      {"//server/share", Windows, PathPrefix::Share, "//server/share", false},
      {R"(\\.\pipe\x)", Windows, PathPrefix::Device, R"(\\.\pipe)", true},
      {"//./pipe", Windows, PathPrefix::Device, "//./pipe", false},
      {R"(\\?\C:\x)", Windows, PathPrefix::VerbatimDisk, R"(\\?\C:)", true},
      {R"(\\?\UNC\server\share\x)", Windows, PathPrefix::VerbatimShare, R"(\\?\UNC\server\share)", true},
      {R"(\\?\pipe\x)", Windows, PathPrefix::Verbatim, R"(\\?\pipe)", true},
      // once a verbatim drive although no root follows the colon
      {R"(\\?\C:x)", Windows, PathPrefix::Verbatim, R"(\\?\C:x)", false},
      // once a verbatim share: the verbatim forms are spelled exactly
      {R"(\\?\unc\server\share)", Windows, PathPrefix::Verbatim, R"(\\?\unc)", true},
      // once a device: "\\?\" is verbatim only with backslashes, so this is a share
      {"//?/C:/x", Windows, PathPrefix::Share, "//?/C:", true},
      {R"(\\server)", Windows, PathPrefix::None, "", true},  // once a share without its name
      {R"(\\\x)", Windows, PathPrefix::None, "", true},      // once a share with an empty server
      {R"(\x)", Windows, PathPrefix::None, "", true},
      {"1:x", Windows, PathPrefix::None, "", false},  // a drive is a letter
      {R"(C:\x)", Posix, PathPrefix::None, "", false},
      {"//x", Posix, PathPrefix::None, "", true},
  };
  for (const auto& testCase : cases) {
    const auto split = quolla::text::splitPath(testCase.text, testCase.style);
    EXPECT_EQ(split.prefixKind, testCase.kind) << testCase.text;
    EXPECT_EQ(split.prefix, testCase.prefix) << testCase.text;
    EXPECT_EQ(split.root, testCase.root) << testCase.text;
  }
  const auto parts = quolla::text::splitPath(R"(C:\a\\.\..\b/c\)", Windows);
  EXPECT_EQ(parts.parts, (std::vector<std::string_view>{"a", "..", "b", "c"}));
  EXPECT_FALSE(parts.onlyOrdinaryParts);
  EXPECT_TRUE(quolla::text::splitPath(R"(C:\a\b\)", Windows).onlyOrdinaryParts);
  EXPECT_EQ(quolla::text::splitPath(R"(\\?\C:\a/b)", Windows).parts, (std::vector<std::string_view>{"a/b"}));
}

// A base folder applies to a relative path only. Once "two separators first" and "a colon then a
// separator" counted as absolute: a share without its name, an empty server and "1:\" were used
// unchanged; now only a real prefix with its root is.
TEST(AbsolutePath, NeedsAPrefixAndARootOnWindowsAndARootOnPosix) {
  const std::tuple<std::string_view, PathStyle, bool> cases[] = {
      {"/a", Posix, true},
      {"//a", Posix, true},
      {"a/b", Posix, false},
      {"", Posix, false},
      {R"(C:\x)", Posix, false},
      {R"(C:\x)", Windows, true},
      {"C:/x", Windows, true},
      {"C:", Windows, false},
      {"C:x", Windows, false},
      {R"(\x)", Windows, false},
      {"/x", Windows, false},
      {R"(\\server\share)", Windows, true},
      {"//server/share/x", Windows, true},
      {R"(\\.\pipe\x)", Windows, true},
      {R"(\\?\C:\x)", Windows, true},
      {R"(\\?\pipe)", Windows, true},
      {R"(\\server)", Windows, false},
      {R"(\\\x)", Windows, false},
      {R"(1:\x)", Windows, false},
      {"x", Windows, false},
  };
  for (const auto& [text, style, absolute] : cases) {
    EXPECT_EQ(quolla::text::isAbsolutePath(text, style), absolute) << text;
  }
}

// Where the temporary file of a replacement goes, and what it is named after. Once a drive's
// current folder ("C:x") had the process's folder "." and the name "C:x" (a stream of "C"), a
// verbatim drive's root lost its root, and "/" split a verbatim path.
TEST(FolderAndName, SplitAtTheLastSeparatorAndKeepTheRoot) {
  const std::tuple<std::string_view, PathStyle, std::string_view, std::string_view> cases[] = {
      {"/a/b", Posix, "/a", "b"},
      {"/a", Posix, "/", "a"},
      {"a", Posix, ".", "a"},
      {"a/b/", Posix, "a/b", ""},
      {"a//b", Posix, "a/", "b"},
      {R"(C:\x)", Posix, ".", R"(C:\x)"},
      {R"(C:\T\a.json)", Windows, R"(C:\T)", "a.json"},
      {R"(C:\a)", Windows, R"(C:\)", "a"},
      {"C:/T/a", Windows, "C:/T", "a"},
      {"C:x", Windows, "C:", "x"},
      {R"(\\server\share\x)", Windows, R"(\\server\share)", "x"},
      {R"(\\?\C:\x)", Windows, R"(\\?\C:\)", "x"},
      {R"(\\?\C:\a/b)", Windows, R"(\\?\C:\)", "a/b"},
      {R"(T\dir\)", Windows, R"(T\dir)", ""},
      {"x", Windows, ".", "x"},
  };
  for (const auto& [text, style, folder, name] : cases) {
    EXPECT_EQ(quolla::text::folderOfPath(text, style), folder) << text;
    EXPECT_EQ(quolla::text::nameOfPath(text, style), name) << text;
  }
}

TEST(PathInFolder, AddsOneSeparatorUnlessTheFolderEndsInOneOrIsABareDrive) {
  const std::tuple<std::string_view, std::string_view, PathStyle, std::string_view> cases[] = {
      {"/a", "x", Posix, "/a/x"},
      {"/", "x", Posix, "/x"},
      {".", "x", Posix, "./x"},
      {R"(a\)", "x", Posix, R"(a\/x)"},
      {R"(C:\T)", "x", Windows, R"(C:\T\x)"},
      {R"(C:\)", "x", Windows, R"(C:\x)"},
      {"C:/T/", "x", Windows, "C:/T/x"},
      {"C:", "x", Windows, "C:x"},
      {R"(\\server\share)", "x", Windows, R"(\\server\share\x)"},
  };
  for (const auto& [folder, name, style, path] : cases) {
    EXPECT_EQ(quolla::text::pathInFolder(folder, name, style), path) << folder;
  }
}

TEST(TrailingSeparators, GoDownToTheRoot) {
  const std::tuple<std::string_view, PathStyle, std::string_view> cases[] = {
      {"/a/", Posix, "/a"},
      {"/", Posix, "/"},
      {"//", Posix, "/"},
      {"a//", Posix, "a"},
      {R"(a\)", Posix, R"(a\)"},
      {R"(D:\)", Windows, R"(D:\)"},
      {R"(D:\x\)", Windows, R"(D:\x)"},
      {"C:/T/", Windows, "C:/T"},
      {R"(\\server\share\)", Windows, R"(\\server\share)"},
      {"/", Windows, "/"},
  };
  for (const auto& [text, style, trimmed] : cases) {
    EXPECT_EQ(quolla::text::withoutTrailingSeparators(text, style), trimmed) << text;
  }
}

// The text the file scope matches. Once the scope read "\\\x" and "\\server" as shares of their
// own; the one set of rules reads them as a root and a part.
TEST(RebuildPath, CollapsesSeparatorsAndDropsDotPartsAndTheTrailingSeparator) {
  const std::tuple<std::string_view, PathStyle, std::string_view> cases[] = {
      {"/a//b/./c/", Posix, "/a/b/c"},
      {"a/../b", Posix, "a/../b"},
      {"/", Posix, "/"},
      {"", Posix, ""},
      {R"(a\b)", Posix, R"(a\b)"},
      {"C:/a//b/", Windows, R"(C:\a\b)"},
      {"C:x", Windows, "C:x"},
      {"C:", Windows, "C:"},
      {"//server/share/x", Windows, R"(\\server\share\x)"},
      {R"(\\?\C:\a/b\.\c)", Windows, R"(\\?\C:\a/b\c)"},
      {R"(\\?\unc\server\share\x)", Windows, R"(\\?\unc\server\share\x)"},
      {R"(\\\x)", Windows, R"(\x)"},
      {R"(\\server)", Windows, R"(\server)"},
  };
  for (const auto& [text, style, rebuilt] : cases) {
    EXPECT_EQ(quolla::text::rebuildPath(text, style), rebuilt) << text;
  }
  const auto split = quolla::text::splitPath("C:x/y/z", Windows);
  EXPECT_EQ(quolla::text::rebuildPath(split, 1, Windows), "C:x");
  EXPECT_EQ(quolla::text::rebuildPath(split, 0, Windows), "C:");
}

}  // namespace
