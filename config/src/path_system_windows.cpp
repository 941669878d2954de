// The file scope's questions to a Windows file system, asked of the system itself: links are
// reparse points that are name surrogates, existence reads verbatim paths too, and the canonical
// form is the system's final name in its verbatim form ("\\?\C:\...").
#include "quolla/config/path_system.hpp"

#include <windows.h>

#include <quolla/support/windows_links.hpp>

namespace quolla::config {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::error_code> systemError(DWORD code) {
  return std::unexpected(std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace

bool PathSystem::isSymbolicLink(const fs::path& path) const {
  return windows::isLink(path.native());
}

std::expected<fs::path, std::error_code> PathSystem::readSymbolicLink(const fs::path& path) const {
  auto target = windows::readLink(path.native());
  if (!target) return systemError(target.error());
  return fs::path(*target);
}

bool PathSystem::exists(const fs::path& path) const {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::expected<fs::path, std::error_code> PathSystem::canonical(const fs::path& path) const {
  auto final = windows::finalPath(path.native());
  if (!final) return systemError(final.error());
  return fs::path(*final);
}

const PathSystem& PathSystem::real() {
  static const PathSystem system;
  return system;
}

}  // namespace quolla::config
