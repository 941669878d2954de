#pragma once

// What the test process's own standard error received while an action ran: the program's code
// says there why a call of the system's failed.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace quolla::testing {

inline std::string standardErrorOf(const std::function<void()>& action) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("quolla-stderr-" + std::to_string(GetCurrentProcessId()) + ".txt");
  std::fflush(stderr);
  const int saved = _dup(_fileno(stderr));
  FILE* caught = _wfopen(file.c_str(), L"wb");
  if (saved < 0 || caught == nullptr) return "<standard error could not be caught>";
  _dup2(_fileno(caught), _fileno(stderr));
  action();
  std::fflush(stderr);
  _dup2(saved, _fileno(stderr));
  _close(saved);
  std::fclose(caught);
  std::ifstream in(file, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  std::filesystem::remove(file);
  return text;
}

}  // namespace quolla::testing
