// The user's well-known folders: on Linux from the XDG variables and user-dirs.dirs (a folder
// the desktop named in the user's language is found there), on Windows from the Known Folders.
#include "quolla/support/known_folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "scoped_environment.hpp"
#include "temporary_folder.hpp"
#endif

namespace quolla {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

// A home folder of the test's own, with the variables pointing into it; the variables are put
// back as they were after each test.
class XdgFolders : public ::testing::Test {
 protected:
  // Creates ~/.config so writeUserDirs has a folder to write into. Points HOME at the temporary
  // folder and unsets every base variable, so each test starts from defaults derived from HOME
  // alone.
  void SetUp() override {
    fs::create_directories(home_ / ".config");
    environment_.set("HOME", home_.string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_BIN_HOME", "TMPDIR",
                             "XDG_RUNTIME_DIR"}) {
      environment_.unset(name);
    }
  }
  // The temporary ofstream is flushed and closed at the end of the statement, so the file is
  // complete before knownFolder reads it.
  void writeUserDirs(const std::string& content) {
    std::ofstream(home_ / ".config" / "user-dirs.dirs") << content;
  }

  // Declaration order matters. home_ is initialised after folder_ exists, and because members are
  // destroyed in reverse, environment_ restores the variables before folder_ is removed.
  testing::TemporaryFolder folder_{"quolla-known-folders-"};
  testing::ScopedEnvironment environment_;
  fs::path home_ = folder_.path();
};

TEST_F(XdgFolders, UserFoldersComeFromUserDirsInTheUsersLanguage) {
  // The content mixes quoted $HOME-relative values, an absolute path, an unquoted value, a line
  // with leading spaces and a repeated key.
  writeUserDirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
      "XDG_MUSIC_DIR=\"/srv/musik\"\n"
      "XDG_PICTURES_DIR=$HOME/unquoted\n"
      "  XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/first\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads später\"\n");
  EXPECT_EQ(knownFolder(KnownFolder::Document), home_ / "Dokumente");
  EXPECT_EQ(knownFolder(KnownFolder::Desktop), home_ / "Schreibtisch");
  // An absolute quoted value is taken as it stands, not placed below HOME.
  EXPECT_EQ(knownFolder(KnownFolder::Audio), fs::path("/srv/musik"));
  // Leading whitespace before the key does not stop the line from being read.
  EXPECT_EQ(knownFolder(KnownFolder::Video), home_ / "Videos");
  EXPECT_EQ(knownFolder(KnownFolder::Download), home_ / "Downloads später") << "the last assignment wins";
  EXPECT_EQ(knownFolder(KnownFolder::Picture), std::nullopt) << "an unquoted value is not read";
  EXPECT_EQ(knownFolder(KnownFolder::Template), std::nullopt) << "a folder the file does not name";
}

TEST_F(XdgFolders, WithoutUserDirsOnlyTheDesktopHasAFolderBelowHome) {
  EXPECT_EQ(knownFolder(KnownFolder::Document), std::nullopt);
  // Without the file, Desktop still falls back to HOME/Desktop, while Document has no fallback.
  EXPECT_EQ(knownFolder(KnownFolder::Desktop), home_ / "Desktop");
}

TEST_F(XdgFolders, BaseFoldersTakeAbsoluteVariablesOnlyAndTheApplicationsFoldersSitBelowThem) {
  environment_.set("XDG_DATA_HOME", "/data/home");
  environment_.set("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(knownFolder(KnownFolder::Data), fs::path("/data/home"));
  // LocalData and Data both come from XDG_DATA_HOME.
  EXPECT_EQ(knownFolder(KnownFolder::LocalData), fs::path("/data/home"));
  // The relative XDG_CONFIG_HOME is ignored, so Config falls back to HOME/.config.
  EXPECT_EQ(knownFolder(KnownFolder::Config), home_ / ".config");
  EXPECT_EQ(knownFolder(KnownFolder::Cache), home_ / ".cache");
  // Font is derived from the data folder: "/data/home" plus "fonts".
  EXPECT_EQ(knownFolder(KnownFolder::Font), fs::path("/data/home/fonts"));
  // XDG_BIN_HOME is unset, so Executable is HOME/.local/bin.
  EXPECT_EQ(knownFolder(KnownFolder::Executable), home_ / ".local/bin");
  // With TMPDIR unset, Temp is "/tmp"; with XDG_RUNTIME_DIR unset, Runtime has no folder.
  EXPECT_EQ(knownFolder(KnownFolder::Temp), fs::path("/tmp"));
  EXPECT_EQ(knownFolder(KnownFolder::Runtime), std::nullopt);
  EXPECT_EQ(applicationFolder(ApplicationFolder::LocalData, "com.brasko.quolla"),
            fs::path("/data/home/com.brasko.quolla"));
  EXPECT_EQ(applicationFolder(ApplicationFolder::Config, "com.brasko.quolla"),
            home_ / ".config" / "com.brasko.quolla");
  // Log is the application's data folder plus "logs", so it follows XDG_DATA_HOME.
  EXPECT_EQ(applicationFolder(ApplicationFolder::Log, "com.brasko.quolla"),
            fs::path("/data/home/com.brasko.quolla/logs"));
}

TEST_F(XdgFolders, NoHomeMeansNoFolderBelowIt) {
  // Without HOME every default below it disappears. Data is not set here, so it has no folder
  // either.
  environment_.unset("HOME");
  EXPECT_EQ(knownFolder(KnownFolder::Home), std::nullopt);
  EXPECT_EQ(knownFolder(KnownFolder::Data), std::nullopt);
  EXPECT_EQ(applicationFolder(ApplicationFolder::Data, "x"), std::nullopt);
}

#else

// These run against the machine's real profile, so they check shapes and relations rather than
// exact paths.
TEST(KnownFolders, AnswerTheShellsFoldersAndTheApplicationsBelowLocalApplicationData) {
  const auto local = knownFolder(KnownFolder::LocalData);
  ASSERT_TRUE(local);
  EXPECT_TRUE(fs::is_directory(*local)) << local->string();
  EXPECT_EQ(local->filename(), fs::path("Local"));
  EXPECT_EQ(knownFolder(KnownFolder::Cache), local);
  const auto roaming = knownFolder(KnownFolder::Data);
  ASSERT_TRUE(roaming);
  EXPECT_EQ(roaming->filename(), fs::path("Roaming"));
  EXPECT_EQ(applicationFolder(ApplicationFolder::LocalData, "com.brasko.quolla"),
            *local / "com.brasko.quolla");
  EXPECT_EQ(applicationFolder(ApplicationFolder::Log, "com.brasko.quolla"),
            *local / "com.brasko.quolla" / "logs");
  EXPECT_EQ(applicationFolder(ApplicationFolder::Config, "com.brasko.quolla"),
            *roaming / "com.brasko.quolla");
  const auto home = knownFolder(KnownFolder::Home);
  ASSERT_TRUE(home);
  // This is a prefix test on the native strings, not a comparison of path components.
  EXPECT_TRUE(local->native().starts_with(home->native())) << "local application data lies in the profile";
  const auto documents = knownFolder(KnownFolder::Document);
  ASSERT_TRUE(documents);
  EXPECT_TRUE(documents->is_absolute());
}

TEST(KnownFolders, TheProgramsFolderAndTheTemporaryFolderHaveNoTrailingSeparator) {
  wchar_t self[MAX_PATH] = {};
  // With a null module the call gives the running executable's path, whose parent is the expected
  // Resource folder.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(knownFolder(KnownFolder::Resource), fs::path(self).parent_path());
  const auto temp = knownFolder(KnownFolder::Temp);
  ASSERT_TRUE(temp);
  EXPECT_FALSE(temp->native().ends_with(L'\\'));
  EXPECT_TRUE(fs::is_directory(*temp));
  // Each of these kinds must come back empty on Windows.
  for (auto folder : {KnownFolder::Executable, KnownFolder::Font, KnownFolder::Runtime}) {
    EXPECT_EQ(knownFolder(folder), std::nullopt) << "Windows has no such folder";
  }
}

#endif

}  // namespace
}  // namespace quolla
