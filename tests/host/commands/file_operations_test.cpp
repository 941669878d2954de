#include "quolla/commands/file_operations.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "temporary_folder.hpp"

namespace {

using namespace quolla::commands;
namespace fs = std::filesystem;

class TemporaryFolder : public ::testing::Test {
 protected:
  std::string at(std::string_view name) const { return (root_ / name).string(); }

  static void put(const std::string& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  static std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  quolla::testing::TemporaryFolder folder_{"quolla-fs-"};
  fs::path root_ = folder_.path();
  SystemCalls& system_ = SystemCalls::host();
};

using FileOperations = TemporaryFolder;

enum class Flag { Append, CreateNew, NoCreate };
WriteOptions optionsWith(Flag flag) {
  WriteOptions options;
  options.append = flag == Flag::Append;
  options.createNew = flag == Flag::CreateNew;
  options.create = flag != Flag::NoCreate;
  return options;
}

TEST_F(FileOperations, ErrorTextsNameThePathAndTheSystemError) {
  const std::string missing = at("missing.json");
  const std::string folder = at("folder");
  fs::create_directory(folder);
  put(folder + "/inside", "x");

  EXPECT_EQ(
      readFileBytes(system_, missing).error(),
      "failed to open file at path: " + missing + " with error: No such file or directory (os error 2)");
  EXPECT_EQ(readFileBytes(system_, folder).error(),
            "failed to read file as text at path: " + folder + " with error: Is a directory (os error 21)");
  EXPECT_EQ(
      readDirectory(system_, missing).error(),
      "failed to read directory at path: " + missing + " with error: No such file or directory (os error 2)");
  EXPECT_EQ(
      removePath(system_, missing, RemoveRecursively::No).error(),
      "failed to get metadata of path: " + missing + " with error: No such file or directory (os error 2)");
  EXPECT_EQ(removePath(system_, folder, RemoveRecursively::No).error(),
            "failed to remove path: " + folder + " with error: Directory not empty (os error 39)");
  EXPECT_EQ(writeFileBytes(system_, at("nowhere/a.json"), bytes("x"), std::nullopt).error(),
            "failed to open file at path: " + at("nowhere/a.json") +
                " with error: No such file or directory (os error 2)");
  EXPECT_EQ(writeFileBytes(system_, folder, bytes("x"), std::nullopt).error(),
            "failed to open file at path: " + folder + " with error: Is a directory (os error 21)");
  EXPECT_EQ(writeFileBytes(system_, "", bytes("x"), std::nullopt).error(),
            "failed to open file at path:  with error: No such file or directory (os error 2)");
}

TEST_F(FileOperations, ReadsBytesUntouchedAndExistsFollowsLinks) {
  const std::string file = at("raw.bin");
  const std::string content("\xEF\xBB\xBF{\xFF\x00}", 6);
  put(file, content);
  const auto read = readFileBytes(system_, file);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), content);

  // A file that grows between the size query and the read is still read to its end.
  std::string large(300000, 'q');
  large.back() = '!';
  put(file, large);
  class GrowingSystem : public SystemCalls {
    SystemResult<std::uint64_t> sizeOf(int) override { return 10; }
  } growing;
  const auto whole = readFileBytes(growing, file);
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::string(whole->begin(), whole->end()), large);

  fs::create_symlink(at("gone"), at("broken"));
  EXPECT_TRUE(pathExists(system_, file));
  EXPECT_FALSE(pathExists(system_, at("broken")));
  EXPECT_FALSE(pathExists(system_, at("no/such/file")));
}

TEST_F(FileOperations, WritesReplaceAppendAndCreateNew) {
  const std::string file = at("tree.json");
  put(file, "a much longer old content");
  ASSERT_TRUE(writeFileBytes(system_, file, bytes("short"), std::nullopt));
  EXPECT_EQ(contentOf(file), "short");

  ASSERT_TRUE(writeFileBytes(system_, file, bytes("+more"), optionsWith(Flag::Append)));
  EXPECT_EQ(contentOf(file), "short+more");

  EXPECT_EQ(writeFileBytes(system_, file, bytes("new"), optionsWith(Flag::CreateNew)).error(),
            "failed to open file at path: " + file + " with error: File exists (os error 17)");
  EXPECT_EQ(contentOf(file), "short+more");

  ASSERT_TRUE(writeFileBytes(system_, at("fresh.json"), bytes("new"), optionsWith(Flag::CreateNew)));
  EXPECT_EQ(contentOf(at("fresh.json")), "new");

  EXPECT_EQ(writeFileBytes(system_, at("absent.json"), bytes("x"), optionsWith(Flag::NoCreate)).error(),
            "failed to open file at path: " + at("absent.json") +
                " with error: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(at("absent.json")));
  EXPECT_EQ(names(), (std::vector<std::string>{"fresh.json", "tree.json"}));  // no temporary file left
}

TEST_F(FileOperations, ReplacementKeepsPermissionsAndWritesThroughLinks) {
  const std::string file = at("kept.json");
  put(file, "old");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(writeFileBytes(system_, file, bytes("new"), std::nullopt));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  fs::create_directory(at("real"));
  put(at("real/target.json"), "old target");
  fs::create_symlink("real/target.json", at("link.json"));
  fs::create_symlink("link.json", at("chain.json"));
  ASSERT_TRUE(writeFileBytes(system_, at("chain.json"), bytes("through"), std::nullopt));
  EXPECT_TRUE(fs::is_symlink(at("link.json")));
  EXPECT_TRUE(fs::is_symlink(at("chain.json")));
  EXPECT_EQ(contentOf(at("real/target.json")), "through");

  // A file the process may not write stays refused, as a write into it would be, although
  // its folder would take a replacement.
  class ReadOnlyFiles : public SystemCalls {
    SystemResult<int> open(const std::string& path, const OpenRequest& request) override {
      if (request.access != Access::Read && request.creation == Creation::Never) {
        return std::unexpected(OsError{EACCES});
      }
      return SystemCalls::open(path, request);
    }
  } readOnly;
  EXPECT_EQ(writeFileBytes(readOnly, file, bytes("x"), std::nullopt).error(),
            "failed to open file at path: " + file + " with error: Permission denied (os error 13)");
  EXPECT_EQ(contentOf(file), "new");
}

// Fails one chosen call; everything else reaches the real system. It keeps the ledger of the
// files it opened, so a test sees each one closed exactly once.
class FailingSystem : public SystemCalls {
 public:
  enum class Step { None, Write, Sync, Rename, ChangeMode, Read };
  explicit FailingSystem(Step step) : step_(step) {}

  SystemResult<int> open(const std::string& path, const OpenRequest& request) override {
    return opened(SystemCalls::open(path, request));
  }
  SystemResult<int> openUnnamed(const std::string& folder, unsigned mode) override {
    return opened(SystemCalls::openUnnamed(folder, mode));
  }
  void close(int file) override {
    // A file closed twice (or never opened here) is counted and left alone: its number may
    // already belong to another open file.
    if (open_.erase(file) == 0) {
      ++strayCloses_;
      return;
    }
    SystemCalls::close(file);
  }
  SystemResult<std::size_t> read(int file, std::span<std::uint8_t> buffer) override {
    if (step_ == Step::Read) return std::unexpected(OsError{EIO});
    return SystemCalls::read(file, buffer);
  }

  SystemResult<std::size_t> write(int file, std::span<const std::uint8_t> bytes) override {
    if (step_ != Step::Write) return SystemCalls::write(file, bytes);
    // Half of the bytes reach the disk before the device fills up.
    if (auto written = SystemCalls::write(file, bytes.first(bytes.size() / 2)); !written) return written;
    return std::unexpected(OsError{ENOSPC});
  }
  SystemResult<void> sync(int file) override {
    if (step_ == Step::Sync) return std::unexpected(OsError{EIO});
    return SystemCalls::sync(file);
  }
  SystemResult<void> changeMode(int file, unsigned permissions) override {
    if (step_ == Step::ChangeMode) return std::unexpected(OsError{EPERM});
    return SystemCalls::changeMode(file, permissions);
  }
  SystemResult<void> rename(const std::string& from, const std::string& to) override {
    if (step_ == Step::Rename) return std::unexpected(OsError{EXDEV});
    return SystemCalls::rename(from, to);
  }

  [[nodiscard]] std::size_t stillOpen() const { return open_.size(); }
  [[nodiscard]] int strayCloses() const { return strayCloses_; }

 private:
  SystemResult<int> opened(SystemResult<int> file) {
    if (file) open_.insert(*file);
    return file;
  }

  Step step_;
  std::set<int> open_;
  int strayCloses_ = 0;
};

TEST_F(FileOperations, AFailureBeforeTheRenameLeavesTheOldFileWhole) {
  const std::string file = at("tree.json");
  const std::pair<FailingSystem::Step, std::string> cases[] = {
      {FailingSystem::Step::Write, "No space left on device (os error 28)"},
      {FailingSystem::Step::Sync, "Input/output error (os error 5)"},
      {FailingSystem::Step::ChangeMode, "Operation not permitted (os error 1)"},
      {FailingSystem::Step::Rename, "Invalid cross-device link (os error 18)"},
  };
  for (const auto& [step, systemText] : cases) {
    put(file, "{\"the\":\"old tree\"}");
    FailingSystem failing(step);
    const auto written = writeFileBytes(failing, file, bytes("{\"the\":\"new, longer tree\"}"), std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              "failed to write bytes to file at path: " + file + " with error: " + systemText);
    EXPECT_EQ(contentOf(file), "{\"the\":\"old tree\"}");
    EXPECT_EQ(names(), std::vector<std::string>{"tree.json"});
    EXPECT_EQ(failing.stillOpen(), 0u);
    EXPECT_EQ(failing.strayCloses(), 0);
  }
}

TEST_F(FileOperations, EveryFileAWriteOrReadOpensIsClosedOnceWhateverHappens) {
  using Step = FailingSystem::Step;
  struct Case {
    std::string_view name;
    Step step;
    bool hardLinked;  // a second name makes the write go into the file itself
    bool read;        // a read instead of a write
  };
  const Case cases[] = {
      {"replacement", Step::None, false, false},
      {"replacement, write fails", Step::Write, false, false},
      {"replacement, sync fails", Step::Sync, false, false},
      {"replacement, rename fails", Step::Rename, false, false},
      {"in place", Step::None, true, false},
      {"in place, write fails", Step::Write, true, false},
      {"read", Step::None, false, true},
      {"read fails", Step::Read, false, true},
  };
  for (const auto& testCase : cases) {
    const std::string file = at("tree.json");
    put(file, "{\"the\":\"old tree\"}");
    if (testCase.hardLinked) fs::create_hard_link(file, at("other-name.json"));
    FailingSystem system(testCase.step);
    if (testCase.read) {
      EXPECT_EQ(readFileBytes(system, file).has_value(), testCase.step == Step::None) << testCase.name;
    } else {
      EXPECT_EQ(writeFileBytes(system, file, bytes("{\"the\":\"new tree\"}"), std::nullopt).has_value(),
                testCase.step == Step::None)
          << testCase.name;
    }
    EXPECT_EQ(system.stillOpen(), 0u) << testCase.name;
    EXPECT_EQ(system.strayCloses(), 0) << testCase.name;
    fs::remove(at("other-name.json"));
  }
}

TEST_F(FileOperations, ListsEntriesWithoutFollowingLinks) {
  EXPECT_TRUE(readDirectory(system_, root_.string())->empty());
  fs::create_directory(at("sub"));
  put(at("sub/deep.json"), "x");
  put(at("file.json"), "x");
  fs::create_directory_symlink(at("sub"), at("link-to-sub"));
  ::mkfifo(at("pipe").c_str(), 0600);
  put(at("not-utf8-\xFF.json"), "x");  // a name that is no valid text is left out

  auto entries = readDirectory(system_, root_.string());
  ASSERT_TRUE(entries);
  std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 4u);
  const auto expect = [](const DirectoryEntry& entry, std::string_view name, bool directory, bool file,
                         bool link) {
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.isDirectory, directory) << name;
    EXPECT_EQ(entry.isFile, file) << name;
    EXPECT_EQ(entry.isSymlink, link) << name;
  };
  expect((*entries)[0], "file.json", false, true, false);
  expect((*entries)[1], "link-to-sub", false, false, true);
  expect((*entries)[2], "pipe", false, true, false);
  expect((*entries)[3], "sub", true, false, false);
}

TEST_F(FileOperations, RemovesFilesFoldersAndLinksButNeverALinksTarget) {
  put(at("file.json"), "x");
  fs::create_directory(at("empty"));
  fs::create_directories(at("full/inner"));
  put(at("full/inner/a.json"), "x");
  fs::create_directories(at("kept"));
  put(at("kept/a.json"), "x");
  fs::create_directory_symlink(at("kept"), at("link"));
  fs::create_directory_symlink(at("kept"), at("full/inner/link"));

  EXPECT_TRUE(removePath(system_, at("file.json"), RemoveRecursively::No));
  EXPECT_TRUE(removePath(system_, at("empty"), RemoveRecursively::No));
  EXPECT_TRUE(removePath(system_, at("link"), RemoveRecursively::No));
  EXPECT_TRUE(removePath(system_, at("full"), RemoveRecursively::Yes));
  EXPECT_EQ(names(), std::vector<std::string>{"kept"});
  EXPECT_EQ(contentOf(at("kept/a.json")), "x");

  fs::create_directory_symlink(at("kept"), at("link"));
  EXPECT_TRUE(removePath(system_, at("link"), RemoveRecursively::Yes));
  EXPECT_EQ(contentOf(at("kept/a.json")), "x");
}

// A folder that takes no new file (as a read-only folder, or one the process may only enter).
class FolderRefusesNewFiles : public SystemCalls {
 public:
  SystemResult<int> openUnnamed(const std::string&, unsigned) override {
    return std::unexpected(OsError{EACCES});
  }
  SystemResult<int> open(const std::string& path, const OpenRequest& request) override {
    if (request.creation == Creation::MustBeNew) return std::unexpected(OsError{EACCES});
    return SystemCalls::open(path, request);
  }
};

// The superuser writes into any folder, so for it a folder's permission bits are held here, at
// the seam, as the system holds them for the folder's owner: a folder its owner may not write
// takes no new name, gives none up and renames none (EACCES), where the real call would be
// refused. Everything else reaches the real system.
class FolderModesHeld : public SystemCalls {
 public:
  SystemResult<int> open(const std::string& path, const OpenRequest& request) override {
    if (request.creation != Creation::Never && !SystemCalls::status(path) && !writable(folderOf(path))) {
      return std::unexpected(OsError{EACCES});
    }
    return SystemCalls::open(path, request);
  }
  SystemResult<int> openUnnamed(const std::string& folder, unsigned mode) override {
    if (!writable(folder)) return std::unexpected(OsError{EACCES});
    return SystemCalls::openUnnamed(folder, mode);
  }
  SystemResult<void> nameFile(int file, const std::string& path) override {
    if (!writable(folderOf(path))) return std::unexpected(OsError{EACCES});
    return SystemCalls::nameFile(file, path);
  }
  SystemResult<void> rename(const std::string& from, const std::string& to) override {
    if (!writable(folderOf(from)) || !writable(folderOf(to))) return std::unexpected(OsError{EACCES});
    return SystemCalls::rename(from, to);
  }
  SystemResult<void> removeFile(const std::string& path) override {
    if (!writable(folderOf(path))) return std::unexpected(OsError{EACCES});
    return SystemCalls::removeFile(path);
  }
  SystemResult<void> removeDirectory(const std::string& path) override {
    if (!writable(folderOf(path))) return std::unexpected(OsError{EACCES});
    return SystemCalls::removeDirectory(path);
  }
  SystemResult<void> removeTree(const std::string& path) override {
    if (!writable(folderOf(path))) return std::unexpected(OsError{EACCES});
    return SystemCalls::removeTree(path);
  }

 private:
  static std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }
  // A folder the seam cannot look at is left to the real call to report.
  bool writable(const std::string& folder) {
    const auto status = SystemCalls::status(folder);
    return !status || (status->permissions & 0200) != 0;
  }
};

// A system without unnamed files: temporary files get a name from the start.
class NamedTemporariesOnly : public SystemCalls {
 public:
  SystemResult<int> openUnnamed(const std::string&, unsigned) override {
    return std::unexpected(OsError{EOPNOTSUPP});
  }
};

TEST_F(FileOperations, AFileWithOtherLinksOrInAClosedFolderIsRewrittenInPlace) {
  const std::string file = at("tree.json");
  const std::string other = at("other-name.json");
  put(file, "{\"the\":\"old, longer tree content\"}");
  ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
  ASSERT_TRUE(writeFileBytes(system_, file, bytes("{\"new\":1}"), std::nullopt));
  EXPECT_EQ(contentOf(file), "{\"new\":1}");
  EXPECT_EQ(contentOf(other), "{\"new\":1}");  // both names still share one file
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);

  // A failure half-way puts the old content back under both names.
  FailingSystem failing(FailingSystem::Step::Sync);
  EXPECT_EQ(
      writeFileBytes(failing, other, bytes("{\"newer\":2}"), std::nullopt).error(),
      "failed to write bytes to file at path: " + other + " with error: Input/output error (os error 5)");
  EXPECT_EQ(contentOf(file), "{\"new\":1}");
  EXPECT_EQ(names(), (std::vector<std::string>{"other-name.json", "tree.json"}));

  // A folder that refuses a new file: the file itself still takes the write.
  ASSERT_EQ(::unlink(other.c_str()), 0);
  FolderRefusesNewFiles closed;
  ASSERT_TRUE(writeFileBytes(closed, file, bytes("short"), std::nullopt));
  EXPECT_EQ(contentOf(file), "short");
  // ... but a missing file cannot be made there, and says why.
  EXPECT_EQ(
      writeFileBytes(closed, at("new.json"), bytes("x"), std::nullopt).error(),
      "failed to open file at path: " + at("new.json") + " with error: Permission denied (os error 13)");

  // The real thing: a folder made read-only. The superuser (as `make test` runs) would write into
  // it anyway, so for it the seam holds the folder's mode.
  FolderModesHeld held;
  SystemCalls& real = ::geteuid() == 0 ? static_cast<SystemCalls&>(held) : system_;
  ::chmod(root_.c_str(), 0555);
  const auto refused = writeFileBytes(real, at("new.json"), bytes("x"), std::nullopt);
  ASSERT_FALSE(refused) << "the read-only folder took a new file";
  EXPECT_EQ(refused.error(), "failed to open file at path: " + at("new.json") +
                                 " with error: Permission denied (os error 13)");
  EXPECT_TRUE(writeFileBytes(real, file, bytes("{\"in\":\"a read-only folder\"}"), std::nullopt));
  ::chmod(root_.c_str(), 0755);
  EXPECT_EQ(contentOf(file), "{\"in\":\"a read-only folder\"}");
  EXPECT_EQ(names(), std::vector<std::string>{"tree.json"});
}

// Writes the same file again and again in a child process and kills it at random moments: the
// file always holds one whole version, and no temporary file outlives the next write.
void killWritersOf(const std::string& file, SystemCalls& system, int kills, std::mt19937& random) {
  const std::string first(2 << 20, 'a');
  const std::string second(3 << 20, 'b');
  std::uniform_int_distribution<int> pause(0, 15000);
  for (int kill = 0; kill < kills; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 0;; ++round) {
        const std::string& content = round % 2 == 0 ? first : second;
        (void)writeFileBytes(system, file,
                             {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()},
                             std::nullopt);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
}

TEST_F(FileOperations, KilledWritersLeaveAWholeFileAndNoTemporaryFiles) {
  const std::string file = at("tree.json");
  std::mt19937 random(20261216);
  NamedTemporariesOnly named;
  const std::pair<const char*, SystemCalls*> systems[] = {{"unnamed temporaries", &system_},
                                                          {"named temporaries", &named}};
  for (const auto& [label, system] : systems) {
    put(file, std::string(2 << 20, 'a'));
    killWritersOf(file, *system, 100, random);
    const std::string content = contentOf(file);
    EXPECT_TRUE(content == std::string(2 << 20, 'a') || content == std::string(3 << 20, 'b'))
        << label << ": a half-written tree of " << content.size() << " bytes";
    const auto left = names().size() - 1;
    std::cout << label << ": " << left << " temporary files left after 100 kills\n";
    ASSERT_TRUE(writeFileBytes(*system, file, bytes("{}"), std::nullopt));
    EXPECT_EQ(names(), std::vector<std::string>{"tree.json"}) << label;
  }
  // Without unnamed files, kills do leave temporaries: the next write is what removes them.
}

TEST_F(FileOperations, ATemporaryFileOfAWriterStillAtWorkIsLeftAlone) {
  const std::string file = at("tree.json");
  put(file, "old");
  const std::string busy = at(".tree.json.00112233445566ff.tmp");
  const std::string stale = at(".tree.json.aabbccddeeff0011.tmp");
  const std::string unrelated = at(".other.json.aabbccddeeff0011.tmp");
  for (const auto& name : {busy, stale, unrelated}) put(name, "partial");
  const int held = ::open(busy.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(writeFileBytes(system_, file, bytes("new"), std::nullopt));
  EXPECT_EQ(names(), (std::vector<std::string>{".other.json.aabbccddeeff0011.tmp",
                                               ".tree.json.00112233445566ff.tmp", "tree.json"}));
  ::close(held);
  ASSERT_TRUE(writeFileBytes(system_, file, bytes("newer"), std::nullopt));
  EXPECT_EQ(names(), (std::vector<std::string>{".other.json.aabbccddeeff0011.tmp", "tree.json"}));
  EXPECT_EQ(contentOf(file), "newer");
}

}  // namespace
