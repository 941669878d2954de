// The file scope: path judgement against the capability set's "**" and the standing scope, the
// preparation of a path (links, canonical form), folder and file grants, listeners.

#include <gtest/gtest.h>

#include <quolla/support/utf8_path.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include "quolla/config/application_context.hpp"
#include "quolla/config/path_scope.hpp"
#include "temporary_folder.hpp"

namespace {

using namespace quolla::config;
using quolla::pathFromUtf8;
namespace fs = std::filesystem;

// Each test gets a fresh temporary folder, and the grants the capability set gives the fs plugin's
// read_text_file command for a local request.
class FileScope : public ::testing::Test {
 protected:
  // Creates a one-byte file under the test's folder, making any missing parent folders first, and
  // returns its full path.
  fs::path touch(const fs::path& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
  }

  quolla::testing::TemporaryFolder folder_{"quolla-scope-"};
  // Members initialise in declaration order, so folder_ must stay above root_, and authority_
  // above grants_.
  fs::path root_ = folder_.path();
  const CapabilityAuthority authority_{buildPermissionManifests(), buildResolvedCapabilities()};
  // The result is dereferenced without a check, so every test here relies on this resolution
  // succeeding.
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
  // A link counts as made only if creation reported no error and the entry really is a link, since
  // a reported success alone was not enough on every system.
  return !error && fs::is_symlink(fs::symlink_status(link, error));
}

TEST_F(FileScope, TheCapabilitySetAcceptsNewExistingAndDotFiles) {
  touch("existing.json");
  touch(".hidden/.dotfile");
  std::vector<fs::path> paths = {root_ / "new-tree.json",       root_ / "existing.json",
                                 root_ / ".hidden/.dotfile",    root_ / ".hidden",
                                 root_ / "no/such/folder/file", fs::path("relative/x")};
  // A link whose target does not exist, so judgement has to cope with a path that names something
  // unresolvable.
  const bool linked = makeLink(root_ / "missing-target", root_ / "dangling");
  if (linked) paths.push_back(root_ / "dangling");
  // The standing scope is empty, so every acceptance below comes from the capability set's grants
  // alone.
  PathPatternScope standing;
  for (const fs::path& path : paths) {
    const auto judged = judgePath(path, grants_, authority_, standing);
    ASSERT_TRUE(judged.has_value()) << path << ": " << judged.error();
    // Judgement hands back the path as given, relative or absolute, not its canonical form.
    EXPECT_EQ(*judged, path);
  }
  // The skip comes last so that the other paths are still judged on systems without links.
  if (!linked) GTEST_SKIP() << "this system makes no links: the link to a missing target was not judged";
}

// A file system whose canonical form fails, or whose link cannot be read, for chosen paths.
class BrokenPathSystem : public PathSystem {
 public:
  fs::path brokenCanonical;
  fs::path unreadableLink;
  // The chosen path is a plain file made by touch; reporting it as a link is what makes judgement
  // try to read it.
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
  // The standing scope is built on the same broken system, so both halves of the judgement see the
  // same failures.
  PathPatternScope standing(LeadingDotSpecial::No, system);
  for (const fs::path& path : {system.brokenCanonical, system.unreadableLink}) {
    const auto judged = judgePath(path, grants_, authority_, standing, LeadingDotSpecial::No, system);
    ASSERT_FALSE(judged.has_value()) << path;
    // A failure to prepare the path is reported as the same "forbidden path" text as a refused
    // path.
    EXPECT_EQ(judged.error(), "forbidden path: " + path.string());
  }
  // A path that exists nowhere and is not one of the chosen two still passes, so the refusal is
  // tied to the failing calls alone.
  EXPECT_TRUE(
      judgePath(root_ / "other", grants_, authority_, standing, LeadingDotSpecial::No, system).has_value());
}

TEST_F(FileScope, PathsAreJudgedInCanonicalFormAndLinksByTheirTarget) {
  touch("real/file");
  if (!makeLink(root_ / "real", root_ / "alias", true) ||
      !makeLink(root_ / "gone/target", root_ / "dangling")) {
    GTEST_SKIP() << "this system makes no links";
  }
  // "alias" links to the existing "real" folder and "dangling" to a missing file inside "gone";
  // each deny pattern names only a target, never the link.
  const std::vector<FileScopeEntry> deny = {{(root_ / "real/**").string()}, {(root_ / "gone/**").string()}};
  const auto scope = PathPatternScope::fromEntries({}, deny);
  ASSERT_TRUE(scope.has_value());
  EXPECT_TRUE((*scope)->isForbidden(root_ / "alias/file", LeadingDotSpecial::No));
  // Doubled separators and "." segments are removed before the pattern is tried, so this reaches
  // the same real file as the line above.
  EXPECT_TRUE((*scope)->isForbidden(root_ / "alias//./file", LeadingDotSpecial::No));
  // The dangling link is judged by the target it names, even though that target does not exist.
  EXPECT_TRUE((*scope)->isForbidden(root_ / "dangling", LeadingDotSpecial::No));
  EXPECT_FALSE((*scope)->isForbidden(root_ / "elsewhere", LeadingDotSpecial::No));

  PathPatternScope standing;
  // A non-recursive grant of "gone" reaches the dangling link because its target is a direct entry
  // of that folder.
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
  // Each row gives the expected result under a direct-entries grant and under an everything-below
  // grant: letter case is ignored, dot names need no special match, and "treesx" shows the grant
  // is not a plain text prefix.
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
    // The trailing separator on the folder does not change which paths are reached.
    standing.allowDirectory(root_ / "trees/", recursive);
    // One folder grant raises exactly one event, carrying the kind and the recursive flag.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, PathAllowedEvent::Kind::Directory);
    EXPECT_EQ(events[0].recursive, recursive);
    for (const auto& c : cases) {
      const bool expected = recursive == Recursive::Yes ? c.recursive : c.nonRecursive;
      EXPECT_EQ(standing.isAllowed(root_ / c.path), expected)
          << c.path << " recursive " << (recursive == Recursive::Yes);
    }
    // After unlisten the callback is gone, so the file grant below adds no event, which the
    // unchanged count checks.
    standing.unlisten(id);
    standing.allowFile(root_ / "single.json");
    EXPECT_EQ(events.size(), 1U);
    EXPECT_TRUE(standing.isAllowed(root_ / "single.json"));
    // A file grant reaches that exact name only, not names that merely begin with it.
    EXPECT_FALSE(standing.isAllowed(root_ / "single.json.bak"));
  }
}

TEST_F(FileScope, BracketsInAGrantedFolderAreLiteral) {
  PathPatternScope standing;
  // The folder name is escaped before it becomes a pattern, so "[1]" means those three characters
  // rather than a class that would also match "x1".
  standing.allowDirectory(root_ / "x[1]", Recursive::No);
  EXPECT_TRUE(standing.isAllowed(root_ / "x[1]"));
  EXPECT_TRUE(standing.isAllowed(root_ / "x[1]/tree.json"));
  EXPECT_FALSE(standing.isAllowed(root_ / "x1"));
  EXPECT_FALSE(standing.isAllowed(root_ / "x1/tree.json"));
}

TEST_F(FileScope, AVerbatimDiskPathAlsoGrantsItsPlainForm) {
  PathPatternScope standing;
  // A verbatim path: its "?" is escaped to "[?]", and the same path without the "\\?\" prefix is
  // added as a second pattern.
  standing.allowFile("\\\\?\\C:\\trees\\a.json");
  EXPECT_EQ(standing.allowedPatternTexts(),
            (std::set<std::string>{"\\\\[?]\\C:\\trees\\a.json", "C:\\trees\\a.json"}));
  // The plain form matches even with "/" in place of "\", because the two separators match each
  // other.
  EXPECT_TRUE(standing.isAllowed("C:/trees/a.json"));
  EXPECT_FALSE(standing.isAllowed("C:/trees/b.json"));
}

// The application's own folders are named after the compiled configuration's identifier.
TEST(BaseDirectories, TheApplicationsFoldersAreNamedAfterTheConfiguredIdentifier) {
  for (const std::string_view variable : {"$APPDATA", "$APPLOCALDATA", "$APPCONFIG", "$APPCACHE"}) {
    const auto folder = resolveBaseDirectory(variable);
    ASSERT_TRUE(folder) << variable;
    // Only the last component is checked, since the parent folders differ by system and user.
    EXPECT_EQ(quolla::utf8Of(folder->filename()), applicationIdentifier()) << variable;
  }
}

TEST_F(FileScope, ScopeEntriesResolveBaseDirectoriesAndReportBadPatterns) {
  // Only "$HOME" resolves, to the test's folder; any other variable yields nothing.
  const BaseDirectoryResolver resolver = [&](std::string_view variable) -> std::optional<fs::path> {
    if (variable == "$HOME") return root_;
    return std::nullopt;
  };
  // The "$LOG" entry does not resolve and the third entry has no path; neither adds a pattern, and
  // neither makes construction fail.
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
  // "***" is a wildcard run, so this global scope holds a pattern that cannot compile.
  set.globalScopes["fs"] = ScopeLists{{ScopeValue{{"path", "/data/***"}}}, {}};
  const CapabilityAuthority broken({}, std::move(set));
  PathPatternScope standing;
  // The authority is built without complaint; the bad pattern is reported only when a path is
  // judged, as the text checked below.
  const auto judged = judgePath(root_ / "a", {}, broken, standing);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error(), "invalid glob pattern: wildcards are either regular `*` or recursive `**`");
}

TEST_F(FileScope, WithoutAnyAllowedPatternEveryPathIsRefused) {
  // No manifests and no resolved capabilities, so the capability set contributes no allowed
  // pattern at all.
  const CapabilityAuthority empty({}, ResolvedCapabilities{});
  PathPatternScope standing;
  EXPECT_EQ(judgePath(root_ / "a", {}, empty, standing).error(), "forbidden path: " + (root_ / "a").string());
  // A standing file grant is enough on its own once the capability set allows nothing.
  standing.allowFile(root_ / "a");
  EXPECT_TRUE(judgePath(root_ / "a", {}, empty, standing).has_value());
}

#ifndef _WIN32
// A Windows name is UTF-16 and reaches this side as UTF-8 always; only POSIX names can be invalid.
TEST_F(FileScope, InvalidUnicodeMatchesNoPattern) {
  // A scope built from a single "**" entry, which elsewhere matches every text.
  const auto scope = PathPatternScope::fromEntries(std::vector<FileScopeEntry>{{"**"}}, {});
  ASSERT_TRUE(scope.has_value());
  EXPECT_TRUE((*scope)->isAllowed(root_ / "valid"));
  // A name with a byte that is not valid UTF-8 is refused even by "**".
  EXPECT_FALSE((*scope)->isAllowed(root_ / "in\xFFvalid"));
}
#else
// A file system that holds only the given paths, each with its final name; a path is looked up
// with "\\" for "/" and without a trailing separator (a drive's root keeps its own).
class NamedPathSystem : public PathSystem {
 public:
  explicit NamedPathSystem(std::map<std::string, std::string> finalNames)
      : finalNames_(std::move(finalNames)) {}
  bool isSymbolicLink(const fs::path&) const override { return false; }
  // Only names present in the map exist; every other path is treated as not yet made.
  bool exists(const fs::path& path) const override { return finalNames_.contains(key(path)); }
  std::expected<fs::path, std::error_code> canonical(const fs::path& path) const override {
    const auto found = finalNames_.find(key(path));
    if (found == finalNames_.end())
      return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    // The map's value is returned as the final name; a missing key fails with
    // no_such_file_or_directory, as a canonical call does for an absent path.
    return pathFromUtf8(found->second);
  }

 private:
  // "C:/trees/" becomes "C:\trees", while "C:\" keeps its separator because it ends in ":\".
  static std::string key(const fs::path& path) {
    std::string text = quolla::utf8Of(path);
    std::ranges::replace(text, '/', '\\');
    if (text.ends_with('\\') && !text.ends_with(":\\")) text.pop_back();
    return text;
  }
  std::map<std::string, std::string> finalNames_;
};

// A drive's root and a share's root exist like any folder: a file on them is judged by its final,
// verbatim name, which a scope entry or a grant of the root reaches through the root's own final name.
TEST_F(FileScope, DriveAndShareRootsReachTheVerbatimNamesOfTheirFiles) {
  const NamedPathSystem system({
      {"C:\\", "\\\\?\\C:\\"},
      {"C:\\a.json", "\\\\?\\C:\\a.json"},
      {"C:\\trees", "\\\\?\\C:\\trees"},
      {"C:\\trees\\b.json", "\\\\?\\C:\\trees\\b.json"},
      // The system names a share's root without a trailing separator.
      {"\\\\server\\share", "\\\\?\\UNC\\server\\share"},
      {"\\\\server\\share\\a.json", "\\\\?\\UNC\\server\\share\\a.json"},
      {"\\\\server\\share\\trees", "\\\\?\\UNC\\server\\share\\trees"},
      {"\\\\server\\share\\trees\\b.json", "\\\\?\\UNC\\server\\share\\trees\\b.json"},
  });
  // How a case hands out its access: a scope entry pattern, a non-recursive folder grant, or a
  // recursive folder grant.
  enum class Grant : std::uint8_t { ScopeEntry, Folder, FolderAndBelow };
  struct Case {
    Grant grant;
    const char* granted;
    const char* judged;
    bool allowed;
  };
  const Case cases[] = {
      {Grant::ScopeEntry, "C:\\**", "C:\\a.json", true},
      {Grant::ScopeEntry, "C:/**", "C:/trees/b.json", true},
      {Grant::ScopeEntry, "C:\\**", "C:\\new.json", true},
      {Grant::ScopeEntry, "D:\\**", "C:\\a.json", false},
      {Grant::ScopeEntry, "\\\\server\\share\\**", "\\\\server\\share\\a.json", true},
      {Grant::ScopeEntry, "\\\\server\\share\\**", "\\\\server\\share\\trees\\b.json", true},
      {Grant::ScopeEntry, "\\\\server\\other\\**", "\\\\server\\share\\a.json", false},
      {Grant::Folder, "C:\\", "C:\\a.json", true},
      {Grant::Folder, "C:\\", "C:\\trees", true},
      {Grant::Folder, "C:\\", "C:\\trees\\b.json", false},
      {Grant::FolderAndBelow, "C:\\", "C:\\trees\\b.json", true},
      {Grant::Folder, "\\\\server\\share", "\\\\server\\share\\a.json", true},
      {Grant::Folder, "\\\\server\\share\\", "\\\\server\\share\\trees", true},
      {Grant::Folder, "\\\\server\\share", "\\\\server\\share\\trees\\b.json", false},
      {Grant::FolderAndBelow, "\\\\server\\share", "\\\\server\\share\\trees\\b.json", true},
  };
  for (const Case& c : cases) {
    // A fresh scope per case, so no grant from an earlier row can reach a later path.
    std::unique_ptr<PathPatternScope> scope;
    if (c.grant == Grant::ScopeEntry) {
      auto built = PathPatternScope::fromEntries(std::vector<FileScopeEntry>{{c.granted}}, {},
                                                 LeadingDotSpecial::No, system);
      ASSERT_TRUE(built.has_value()) << c.granted;
      scope = std::move(*built);
    } else {
      scope = std::make_unique<PathPatternScope>(LeadingDotSpecial::No, system);
      scope->allowDirectory(c.granted, c.grant == Grant::FolderAndBelow ? Recursive::Yes : Recursive::No);
    }
    // Indexed by the enum's value, so this list must keep the enum's order.
    const char* const grantNames[] = {"scope entry", "folder", "folder and below"};
    EXPECT_EQ(scope->isAllowed(c.judged), c.allowed)
        << grantNames[static_cast<int>(c.grant)] << " " << c.granted << " judging " << c.judged;
  }

  // The root's final name takes the entry's remaining segments after one separator.
  const auto share = PathPatternScope::fromEntries(
      std::vector<FileScopeEntry>{{"\\\\server\\share\\**"}, {"C:\\**"}}, {}, LeadingDotSpecial::No, system);
  ASSERT_TRUE(share.has_value());
  EXPECT_EQ((*share)->allowedPatternTexts(),
            (std::set<std::string>{"C:\\**", "\\\\?\\C:\\**", "\\\\server\\share\\**",
                                   "\\\\?\\UNC\\server\\share\\**"}));
}

// On the real file system: the drive of the test's folder, granted as a whole, reaches a file in it.
TEST_F(FileScope, AScopeEntryOfTheWholeDriveReachesItsExistingFiles) {
  const fs::path file = touch("on-the-drive.json");
  // The drive part of the temporary folder, so the entries below name a drive that surely exists.
  const std::string drive = quolla::utf8Of(root_.root_name());
  for (const std::string& entry : {drive + "\\**", drive + "/**"}) {
    const auto scope = PathPatternScope::fromEntries(std::vector<FileScopeEntry>{{entry}}, {});
    ASSERT_TRUE(scope.has_value()) << entry;
    EXPECT_TRUE((*scope)->isAllowed(file)) << entry << " judging " << file;
    // A file not yet made on the drive is reached as well, because "**" matches whatever follows
    // the root.
    EXPECT_TRUE((*scope)->isAllowed(root_ / "not-yet-made.json")) << entry;
  }
  PathPatternScope standing;
  // The drive's root, granted with everything below it, rather than through a scope entry.
  standing.allowDirectory(pathFromUtf8(drive + "\\"), Recursive::Yes);
  EXPECT_TRUE(standing.isAllowed(file)) << "the drive's root granted with everything below it";
}

TEST_F(FileScope, WindowsPathsAreJudgedInTheirVerbatimCanonicalFormWithoutRegardToCase) {
  touch("Trees/caf\xC3\xA9.json");
  const std::string folder = root_.string() + "\\Trees";
  PathPatternScope standing;
  standing.allowDirectory(pathFromUtf8(folder), Recursive::No);
  const std::string verbatim = "\\\\?\\" + folder;
  // A non-recursive grant yields the folder and its direct entries ("\*"), each once in plain and
  // once in verbatim form, all escaped.
  EXPECT_EQ(standing.allowedPatternTexts(),
            (std::set<std::string>{GlobPattern::escape(folder), GlobPattern::escape(folder) + "\\*",
                                   GlobPattern::escape(verbatim), GlobPattern::escape(verbatim) + "\\*"}));
  // The existing file is judged as its final name; another letter case, "/" and "\\" alike.
  EXPECT_TRUE(standing.isAllowed(pathFromUtf8(folder + "\\caf\xC3\xA9.json")));
  EXPECT_TRUE(standing.isAllowed(pathFromUtf8(root_.string() + "/TREES/CAF\xC3\x89.json")));
  // A name that does not exist yet has no final name, so it is judged as written and still
  // reached.
  EXPECT_TRUE(standing.isAllowed(pathFromUtf8(folder + "\\new.json"))) << "a file not yet made";
  EXPECT_FALSE(standing.isAllowed(pathFromUtf8(folder + "\\sub\\x.json"))) << "not recursive";
  EXPECT_FALSE(standing.isAllowed(pathFromUtf8(root_.string() + "\\Other\\x.json")));
}
#endif

}  // namespace
