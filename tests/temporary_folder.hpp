#pragma once

// A new, empty folder under the system's temporary folder for one test, removed with everything in
// it when the holder goes (also after a test that took the owner's rights away from it). Its path is
// canonical, so it compares equal to what the system answers for it. Built on the standard library
// alone, so the same fixture serves the Linux and the Windows test programs.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace quolla::testing {

class TemporaryFolder {
 public:
  // `prefix` names the folder after its test ("quolla-scope-"); a random part makes it unique.
  explicit TemporaryFolder(std::string_view prefix = "quolla-test-") {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto candidate = base / (std::string(prefix) + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = std::filesystem::canonical(candidate);
        return;
      }
      if (error) throw std::runtime_error("cannot make a temporary folder: " + error.message());
    }
    throw std::runtime_error("no free name for a temporary folder under " + base.string());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quolla::testing
