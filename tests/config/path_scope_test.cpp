// The file scope: path judgement against the capability set's "**" and the standing scope, the
// preparation of a path (links, canonical form), folder and file grants, listeners.

#include <gtest/gtest.h>

#include <quolla/support/utf8_path.hpp>

#include <fstream>

#include "quolla/config/path_scope.hpp"

namespace {

using namespace quolla::config;
using quolla::pathFromUtf8;
namespace fs = std::filesystem;

class FileScope : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quolla-scope-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path touch(const fs::path& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
  }

  fs::path root_;
  const CapabilityAuthority authority_{buildPermissionManifests(), buildResolvedCapabilities()};
  std::vector<CommandGrant> grants_ =
      *authority_.resolveAccess("plugin:fs|read_text_file", "main", "main", RequestOrigin::local());
};

// Makes a link; false where the system makes none (wine answers success and makes nothing, or
// the standard library refuses), and the case is then judged through the seam alone.
bool makeLink(const fs::path& target, const fs::path& link, bool folder = false) {
  std::error_code error;
  if (folder) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
  return !error && fs::is_symlink(fs::symlink_status(link, error));
}

TEST_F(FileScope, TheCapabilitySetAcceptsNewExistingAndDotFiles) {
  touch("existing.json");
  touch(".hidden/.dotfile");
  if (!makeLink(root_ / "missing-target", root_ / "dangling")) GTEST_SKIP() << "this system makes no links";
  PathPatternScope standing;
  for (const fs::path& path :
       {root_ / "new-tree.json", root_ / "existing.json", root_ / ".hidden/.dotfile", root_ / ".hidden",
        root_ / "dangling", root_ / "no/such/folder/file", fs::path("relative/x")}) {
    const auto judged = judgePath(path, grants_, authority_, standing);
    ASSERT_TRUE(judged.has_value()) << path << ": " << judged.error();
    EXPECT_EQ(*judged, path);
  }
}

// A file system whose canonical form fails, or whose link cannot be read, for chosen paths.
class BrokenPathSystem : public PathSystem {
 public:
  fs::path brokenCanonical;
  fs::path unreadableLink;
  bool isSymbolicLink(const fs::path& path) const override {
    return path == unreadableLink || PathSystem::isSymbolicLink(path);
  }
  std::expected<fs::path, std::error_code> readSymbolicLink(const fs::path& path) const override {
    if (path == unreadableLink) return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return PathSystem::readSymbolicLink(path);
  }
  std::expected<fs::path, std::error_code> canonical(const fs::path& path) const override {
    if (path == brokenCanonical) return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return PathSystem::canonical(path);
  }
};

TEST_F(FileScope, AnExistingPathWithoutCanonicalFormOrAnUnreadableLinkIsRefused) {
  BrokenPathSystem system;
  system.brokenCanonical = touch("locked/file");
  system.unreadableLink = touch("link");
  PathPatternScope standing(LeadingDotSpecial::No, system);
  for (const fs::path& path : {system.brokenCanonical, system.unreadableLink}) {
    const auto judged = judgePath(path, grants_, authority_, standing, LeadingDotSpecial::No, system);
    ASSERT_FALSE(judged.has_value()) << path;
    EXPECT_EQ(judged.error(), "forbidden path: " + path.string());
  }
  EXPECT_TRUE(
      judgePath(root_ / "other", grants_, authority_, standing, LeadingDotSpecial::No, system).has_value());
}

TEST_F(FileScope, PathsAreJudgedInCanonicalFormAndLinksByTheirTarget) {
  touch("real/file");
  if (!makeLink(root_ / "real", root_ / "alias", true) ||
      !makeLink(root_ / "gone/target", root_ / "dangling")) {
    GTEST_SKIP() << "this system makes no links";
  }
  const std::vector<FileScopeEntry> deny = {{(root_ / "real/**").string()}, {(root_ / "gone/**").string()}};
  const auto scope = PathPatternScope::fromEntries({}, deny);
  ASSERT_TRUE(scope.has_value());
  EXPECT_TRUE((*scope)->isForbidden(root_ / "alias/file", LeadingDotSpecial::No));
  EXPECT_TRUE((*scope)->isForbidden(root_ / "alias//./file", LeadingDotSpecial::No));
  EXPECT_TRUE((*scope)->isForbidden(root_ / "dangling", LeadingDotSpecial::No));
  EXPECT_FALSE((*scope)->isForbidden(root_ / "elsewhere", LeadingDotSpecial::No));

  PathPatternScope standing;
  standing.allowDirectory(root_ / "gone", Recursive::No);
  EXPECT_TRUE(standing.isAllowed(root_ / "dangling"));
  // A forbidden pattern of the standing scope wins over "**".
  EXPECT_EQ(judgePath(root_ / "alias/file", grants_, authority_, **scope).error(),
            "forbidden path: " + (root_ / "alias/file").string());
}

TEST_F(FileScope, FolderGrantsReachDirectEntriesOrEverythingBelow) {
  struct Case {
    const char* path;
    bool nonRecursive;
    bool recursive;
  };
  const Case cases[] = {
      {"trees", true, true},          {"trees/a.json", true, true},
      {"Trees/A.JSON", true, true},   {"trees/sub/a.json", false, true},
      {"trees/.hidden", true, true},  {"treesx", false, false},
      {"other/a.json", false, false},
  };
  for (const Recursive recursive : {Recursive::No, Recursive::Yes}) {
    PathPatternScope standing;
    std::vector<PathAllowedEvent> events;
    // A listener may judge paths itself: the scope's locks are released before listeners run.
    const auto id = standing.listen([&](const PathAllowedEvent& event) {
      EXPECT_TRUE(standing.isAllowed(event.path));
      events.push_back(event);
    });
    standing.allowDirectory(root_ / "trees/", recursive);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, PathAllowedEvent::Kind::Directory);
    EXPECT_EQ(events[0].recursive, recursive);
    for (const auto& c : cases) {
      const bool expected = recursive == Recursive::Yes ? c.recursive : c.nonRecursive;
      EXPECT_EQ(standing.isAllowed(root_ / c.path), expected)
          << c.path << " recursive " << (recursive == Recursive::Yes);
    }
    standing.unlisten(id);
    standing.allowFile(root_ / "single.json");
    EXPECT_EQ(events.size(), 1U);
    EXPECT_TRUE(standing.isAllowed(root_ / "single.json"));
    EXPECT_FALSE(standing.isAllowed(root_ / "single.json.bak"));
  }
}

TEST_F(FileScope, BracketsInAGrantedFolderAreLiteral) {
  PathPatternScope standing;
  standing.allowDirectory(root_ / "x[1]", Recursive::No);
  EXPECT_TRUE(standing.isAllowed(root_ / "x[1]"));
  EXPECT_TRUE(standing.isAllowed(root_ / "x[1]/tree.json"));
  EXPECT_FALSE(standing.isAllowed(root_ / "x1"));
  EXPECT_FALSE(standing.isAllowed(root_ / "x1/tree.json"));
}

TEST_F(FileScope, AVerbatimDiskPathAlsoGrantsItsPlainForm) {
  PathPatternScope standing;
  standing.allowFile("\\\\?\\C:\\trees\\a.json");
  EXPECT_EQ(standing.allowedPatternTexts(),
            (std::set<std::string>{"\\\\[?]\\C:\\trees\\a.json", "C:\\trees\\a.json"}));
  EXPECT_TRUE(standing.isAllowed("C:/trees/a.json"));
  EXPECT_FALSE(standing.isAllowed("C:/trees/b.json"));
}

TEST_F(FileScope, ScopeEntriesResolveBaseDirectoriesAndReportBadPatterns) {
  const BaseDirectoryResolver resolver = [&](std::string_view variable) -> std::optional<fs::path> {
    if (variable == "$HOME") return root_;
    return std::nullopt;
  };
  const std::vector<FileScopeEntry> allow = {{"$HOME/docs/../**"}, {"$LOG/**"}, {std::nullopt}};
  const auto scope =
      PathPatternScope::fromEntries(allow, {}, LeadingDotSpecial::No, PathSystem::real(), resolver);
  ASSERT_TRUE(scope.has_value());
#ifdef _WIN32
  // Rebuilt with "\\" between the parts, and the existing folder's canonical (verbatim) form.
  const std::string docs = root_.string() + "\\docs\\**";
  EXPECT_EQ((*scope)->allowedPatternTexts(), (std::set<std::string>{docs, "\\\\?\\" + docs}));
#else
  EXPECT_EQ((*scope)->allowedPatternTexts(), std::set<std::string>{(root_ / "docs/**").string()});
#endif

  ResolvedCapabilities set;
  set.allowedCommands["plugin:fs|exists"] = {
      CommandGrant{CallerContext::local(), {*GlobPattern::compile("main")}, {}, {}}};
  set.globalScopes["fs"] = ScopeLists{{ScopeValue{{"path", "/data/***"}}}, {}};
  const CapabilityAuthority broken({}, std::move(set));
  PathPatternScope standing;
  const auto judged = judgePath(root_ / "a", {}, broken, standing);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error(), "invalid glob pattern: wildcards are either regular `*` or recursive `**`");
}

TEST_F(FileScope, WithoutAnyAllowedPatternEveryPathIsRefused) {
  const CapabilityAuthority empty({}, ResolvedCapabilities{});
  PathPatternScope standing;
  EXPECT_EQ(judgePath(root_ / "a", {}, empty, standing).error(), "forbidden path: " + (root_ / "a").string());
  standing.allowFile(root_ / "a");
  EXPECT_TRUE(judgePath(root_ / "a", {}, empty, standing).has_value());
}

#ifndef _WIN32
// A Windows name is UTF-16 and reaches this side as UTF-8 always; only POSIX names can be invalid.
TEST_F(FileScope, InvalidUnicodeMatchesNoPattern) {
  const auto scope = PathPatternScope::fromEntries(std::vector<FileScopeEntry>{{"**"}}, {});
  ASSERT_TRUE(scope.has_value());
  EXPECT_TRUE((*scope)->isAllowed(root_ / "valid"));
  EXPECT_FALSE((*scope)->isAllowed(root_ / "in\xFFvalid"));
}
#else
TEST_F(FileScope, WindowsPathsAreJudgedInTheirVerbatimCanonicalFormWithoutRegardToCase) {
  touch("Trees/caf\xC3\xA9.json");
  const std::string folder = root_.string() + "\\Trees";
  PathPatternScope standing;
  standing.allowDirectory(pathFromUtf8(folder), Recursive::No);
  const std::string verbatim = "\\\\?\\" + folder;
  EXPECT_EQ(standing.allowedPatternTexts(),
            (std::set<std::string>{GlobPattern::escape(folder), GlobPattern::escape(folder) + "\\*",
                                   GlobPattern::escape(verbatim), GlobPattern::escape(verbatim) + "\\*"}));
  // The existing file is judged as its final name; another letter case, "/" and "\\" alike.
  EXPECT_TRUE(standing.isAllowed(pathFromUtf8(folder + "\\caf\xC3\xA9.json")));
  EXPECT_TRUE(standing.isAllowed(pathFromUtf8(root_.string() + "/TREES/CAF\xC3\x89.json")));
  EXPECT_TRUE(standing.isAllowed(pathFromUtf8(folder + "\\new.json"))) << "a file not yet made";
  EXPECT_FALSE(standing.isAllowed(pathFromUtf8(folder + "\\sub\\x.json"))) << "not recursive";
  EXPECT_FALSE(standing.isAllowed(pathFromUtf8(root_.string() + "\\Other\\x.json")));
}
#endif

}  // namespace
