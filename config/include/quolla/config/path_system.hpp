#pragma once
// The few file-system questions the file scope asks of a path, behind one thin layer so that
// tests can make them fail. The default answers from the real file system of the system the
// host runs on (path_system_posix.cpp, path_system_windows.cpp).

#include <expected>
#include <filesystem>
#include <system_error>

namespace quolla::config {

class PathSystem {
 public:
  virtual ~PathSystem() = default;
  // Whether the path itself (not following it) is a symbolic link.
  [[nodiscard]] virtual bool isSymbolicLink(const std::filesystem::path& path) const;
  // The link's target, one level; an error when it cannot be read.
  [[nodiscard]] virtual std::expected<std::filesystem::path, std::error_code> readSymbolicLink(
      const std::filesystem::path& path) const;
  // Whether something exists at the path (following links).
  [[nodiscard]] virtual bool exists(const std::filesystem::path& path) const;
  [[nodiscard]] virtual std::expected<std::filesystem::path, std::error_code> canonical(
      const std::filesystem::path& path) const;

  // The process-wide real file system.
  static const PathSystem& real();
};

}  // namespace quolla::config
