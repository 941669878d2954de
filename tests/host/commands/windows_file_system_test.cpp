// The file operations on the Win32 system-call layer, under wine, on real temporary folders:
// UTF-8 names at the boundary, whole-file replacement keeping the file's attributes, the write
// options, sharing, removal, NUL refused, stale temporary files cleared, hard links kept. Links
// (which wine cannot make) are judged through the seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <quolla/commands/file_operations.hpp>
#include <quolla/support/utf8_path.hpp>

#include "temporary_folder.hpp"

namespace quolla::commands {
namespace {

namespace fs = std::filesystem;

class WindowsFileSystem : public ::testing::Test {
 protected:
  // Joins the folder's UTF-8 form and the name with a backslash, so every path reaches the file
  // operations as a UTF-8 string; "tree.json" becomes the folder followed by "\tree.json".
  std::string path(std::string_view name) const { return utf8Of(folder_) + "\\" + std::string(name); }
  static Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
  // Reads the whole file in binary mode, so the content compares byte for byte with what was
  // written.
  static std::string contentOf(const std::string& file) {
    std::ifstream in(pathFromUtf8(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Gives the folder's entries in the directory's own order; a test that expects more than one
  // entry sorts them first.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found.push_back(utf8Of(entry.path().filename()));
    return found;
  }

  SystemCalls& system_ = SystemCalls::host();
  quolla::testing::TemporaryFolder temporary_{"quolla-files-"};
  // Declared after temporary_ on purpose: members are initialised in declaration order, so the
  // folder already exists when its path is taken here.
  fs::path folder_ = temporary_.path();
};

TEST_F(WindowsFileSystem, NamesCrossTheBoundaryAsUtf8) {
  const std::string name = "caf\xC3\xA9 \xE2\x9C\x93.json";  // café ✓.json
  ASSERT_TRUE(writeFileBytes(system_, path(name), bytes("{}"), std::nullopt));
  EXPECT_EQ(names(), std::vector<std::string>{name});
  // Looks the file up by its UTF-16 name, which holds only if the UTF-8 bytes were converted
  // rather than used as they stand.
  EXPECT_TRUE(fs::exists(folder_ / fs::path(L"caf\u00e9 \u2713.json")))
      << "the name is not the UTF-16 of its text";
  const auto read = readFileBytes(system_, path(name));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, bytes("{}"));
  const auto listed = readDirectory(system_, utf8Of(folder_));
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, name);
  EXPECT_TRUE(listed->front().isFile);
  EXPECT_FALSE(listed->front().isSymlink);
  EXPECT_TRUE(pathExists(system_, path(name)));
  // A path below a folder that does not exist reports false rather than an error.
  EXPECT_FALSE(pathExists(system_, path("missing") + "\\x"));
}

TEST_F(WindowsFileSystem, AWholeFileWriteReplacesTheFileKeepingItsAttributesAndLeavesNoTemporaryFile) {
  const std::string file = path("tree.json");
  // The old content is longer than the new one, so a tail left by a write that only overwrote
  // would show in the comparison below.
  std::ofstream(pathFromUtf8(file)) << "a much longer old content";
  ASSERT_TRUE(SetFileAttributesW(pathFromUtf8(file).c_str(), FILE_ATTRIBUTE_HIDDEN));
  const auto written = writeFileBytes(system_, file, bytes("new"), std::nullopt);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(contentOf(file), "new");
  EXPECT_NE(GetFileAttributesW(pathFromUtf8(file).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u)
      << "the replacement lost the file's attributes";
  // The folder holds the target alone, so the temporary file used for the replacement was renamed
  // or removed.
  EXPECT_EQ(names(), std::vector<std::string>{"tree.json"});
}

// Starts from the default options and applies one change; the lambdas capture nothing, so they
// convert to this function pointer.
WriteOptions options(void (*adjust)(WriteOptions&)) {
  WriteOptions made;
  adjust(made);
  return made;
}

TEST_F(WindowsFileSystem, WriteOptionsAppendAndRefuseAnExistingFileForCreateNew) {
  const std::string file = path("a.txt");
  ASSERT_TRUE(writeFileBytes(system_, file, bytes("one"), WriteOptions{}));
  ASSERT_TRUE(
      writeFileBytes(system_, file, bytes("+two"), options([](WriteOptions& o) { o.append = true; })));
  EXPECT_EQ(contentOf(file), "one+two");
  const auto refused =
      writeFileBytes(system_, file, bytes("x"), options([](WriteOptions& o) { o.createNew = true; }));
  ASSERT_FALSE(refused);
  // The error names the path, then the system's text, then the code; 80 is ERROR_FILE_EXISTS.
  EXPECT_TRUE(refused.error().starts_with("failed to open file at path: " + file + " with error: "));
  EXPECT_TRUE(refused.error().ends_with(" (os error 80)")) << refused.error();
  // The refused create-new write must leave the earlier content untouched.
  EXPECT_EQ(contentOf(file), "one+two");
  const auto missing = writeFileBytes(system_, path("none.txt"), bytes("x"),
                                      options([](WriteOptions& o) { o.create = false; }));
  ASSERT_FALSE(missing);
  // With create turned off, a missing target fails with code 2, ERROR_FILE_NOT_FOUND, instead of
  // being made.
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
}

TEST_F(WindowsFileSystem, ReadingSharesTheFileWithWritersAndNeverCreatesIt) {
  const std::string file = path("open.txt");
  std::ofstream(pathFromUtf8(file)) << "held";
  // The writer shares read and write, so the read can only succeed if it opens the file while
  // allowing another writer.
  const HANDLE writer = CreateFileW(pathFromUtf8(file).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const auto read = readFileBytes(system_, file);
  // Closed before any assertion, because a failing ASSERT returns early and would otherwise leave
  // the handle open.
  CloseHandle(writer);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, bytes("held"));
  const auto missing = readFileBytes(system_, path("missing.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "failed to open file at path: " + path("missing.txt") +
                                 " with error: " + osErrorText(OsError{ERROR_FILE_NOT_FOUND}));
  // The system's message keeps its closing period, and the code follows it.
  EXPECT_TRUE(osErrorText(OsError{ERROR_FILE_NOT_FOUND}).ends_with(". (os error 2)"));
  // A failed read must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(pathFromUtf8(path("missing.txt"))));
}

TEST_F(WindowsFileSystem, RemovalRefusesAFullFolderUnlessRecursiveAndReportsAMissingPath) {
  fs::create_directories(folder_ / "full" / "inner");
  std::ofstream(folder_ / "full" / "inner" / "x.json") << "x";
  // The folder holds a nested folder and file, so a non-recursive removal has to fail.
  const auto refused = removePath(system_, path("full"), RemoveRecursively::No);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("failed to remove path: ")) << refused.error();
  ASSERT_TRUE(removePath(system_, path("full"), RemoveRecursively::Yes));
  EXPECT_FALSE(fs::exists(folder_ / "full"));
  const auto missing = removePath(system_, path("gone"), RemoveRecursively::No);
  ASSERT_FALSE(missing);
  // A missing path fails at the metadata step, before any removal is tried.
  EXPECT_TRUE(missing.error().starts_with("failed to get metadata of path: ")) << missing.error();
  std::ofstream(folder_ / "file.txt") << "x";
  ASSERT_TRUE(removePath(system_, path("file.txt"), RemoveRecursively::No));
  EXPECT_TRUE(names().empty());
}

TEST_F(WindowsFileSystem, APathHoldingNulIsRefusedBeforeTheSystemSeesIt) {
  std::ofstream(folder_ / "a") << "must stay";
  // Cut at the NUL, this string would be the path of the existing file "a", so any call that
  // passed it on would reach that file.
  const std::string withNul = path("a") + std::string(1, '\0') + "b";
  EXPECT_FALSE(system_.status(withNul));
  const auto opened = system_.open(withNul, {Access::Write, Creation::IfMissing, Truncation::Truncate});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ERROR_INVALID_NAME);
  EXPECT_FALSE(system_.removeFile(withNul));
  // The file's content is unchanged, so none of the three calls touched it.
  EXPECT_EQ(contentOf(path("a")), "must stay");
}

TEST_F(WindowsFileSystem, AStaleTemporaryFileOfTheTargetIsRemovedAndALiveOneIsKept) {
  const std::string file = path("t.json");
  std::ofstream(pathFromUtf8(file)) << "old";
  // A temporary name of the target's form with nobody holding it stands for one left behind by a
  // killed writer.
  std::ofstream(pathFromUtf8(path(".t.json.0123456789abcdef.tmp"))) << "left by a killed writer";
  const std::string live = path(".t.json.fedcba9876543210.tmp");
  auto held = system_.open(live, {Access::Write, Creation::MustBeNew, Truncation::Keep});
  ASSERT_TRUE(held);
  // The live temporary file is kept open and locked for the whole write, so the write meets it as
  // another writer's file still in use.
  ASSERT_TRUE(system_.tryLock(*held).value_or(false));
  const auto written = writeFileBytes(system_, file, bytes("new"), std::nullopt);
  system_.close(*held);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(contentOf(file), "new");
  auto left = names();
  std::sort(left.begin(), left.end());
  // After the write only the locked temporary file is left beside the target; the unlocked one was
  // removed.
  EXPECT_EQ(left, (std::vector<std::string>{".t.json.fedcba9876543210.tmp", "t.json"}));
}

TEST_F(WindowsFileSystem, AFileWithAnotherHardLinkIsRewrittenInPlace) {
  const std::string file = path("linked.json");
  std::ofstream(pathFromUtf8(file)) << "old content";
  // Some file systems cannot make hard links; the test is skipped there rather than failed.
  if (!CreateHardLinkW(pathFromUtf8(path("other.json")).c_str(), pathFromUtf8(file).c_str(), nullptr)) {
    GTEST_SKIP() << "this file system makes no hard links";
  }
  const auto status = system_.status(file);
  ASSERT_TRUE(status);
  // Both names count as links to the same file.
  EXPECT_EQ(status->links, 2u);
  const auto written = writeFileBytes(system_, file, bytes("new"), std::nullopt);
  ASSERT_TRUE(written) << written.error();
  // Reading through the other name shows that the file was rewritten in place and not replaced by
  // a new one.
  EXPECT_EQ(contentOf(path("other.json")), "new") << "the write broke the hard link";
}

// Wine makes no links; what a link is judged by goes through the seam.
class LinkedFolder final : public SystemCalls {
 public:
  // Any path ending in "\link" is reported as a symbolic link; every other path goes to the host.
  SystemResult<FileStatus> linkStatus(const std::string& path) override {
    if (path.ends_with("\\link")) return FileStatus{FileKind::SymbolicLink};
    return SystemCalls::linkStatus(path);
  }
  // Ignores the path it is given and always lists the same two entries: a link, then a folder.
  SystemResult<std::vector<ListedEntry>> listDirectory(const std::string&) override {
    return std::vector<ListedEntry>{{"link", FileKind::SymbolicLink}, {"folder", FileKind::Directory}};
  }
  // Removals are only recorded, in call order, and always succeed, so nothing on disk is touched.
  SystemResult<void> removeFile(const std::string& path) override {
    removed.push_back("file " + path);
    return {};
  }
  SystemResult<void> removeTree(const std::string& path) override {
    removed.push_back("tree " + path);
    return {};
  }
  std::vector<std::string> removed;
};

TEST_F(WindowsFileSystem, ALinkIsListedAsALinkAndRemovedAloneOrAsATreeWithoutEnteringIt) {
  LinkedFolder system;
  const auto listed = readDirectory(system, utf8Of(folder_));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_TRUE(listed->at(0).isSymlink);
  EXPECT_FALSE(listed->at(0).isDirectory);
  EXPECT_FALSE(listed->at(0).isFile);
  EXPECT_TRUE(listed->at(1).isDirectory);
  ASSERT_TRUE(removePath(system, path("link"), RemoveRecursively::No));
  ASSERT_TRUE(removePath(system, path("link"), RemoveRecursively::Yes));
  // Each removal went to the link's own path: a file removal without the recursive option and a
  // tree removal with it.
  EXPECT_EQ(system.removed, (std::vector<std::string>{"file " + path("link"), "tree " + path("link")}));
}

}  // namespace
}  // namespace quolla::commands
