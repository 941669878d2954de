// The file scope's questions to a POSIX file system, through the standard library.
#include "quolla/config/path_system.hpp"

namespace quolla::config {

namespace fs = std::filesystem;

// symlink_status does not follow the link. A status error counts as not a link.
bool PathSystem::isSymbolicLink(const fs::path& path) const {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

std::expected<fs::path, std::error_code> PathSystem::readSymbolicLink(const fs::path& path) const {
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  if (error) return std::unexpected(error);
  return target;
}

// An error while reading the status counts as not existing.
bool PathSystem::exists(const fs::path& path) const {
  std::error_code error;
  return fs::exists(path, error);
}

// fs::canonical follows every link and fails when the path does not exist. Any error is returned,
// not thrown.
std::expected<fs::path, std::error_code> PathSystem::canonical(const fs::path& path) const {
  std::error_code error;
  fs::path result = fs::canonical(path, error);
  if (error) return std::unexpected(error);
  return result;
}

// One shared instance, built on the first call.
const PathSystem& PathSystem::real() {
  static const PathSystem system;
  return system;
}

}  // namespace quolla::config
