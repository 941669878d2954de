#pragma once

// Links and final names on Windows (Windows only): what the file commands and the file scope
// both ask of a path. A link is a reparse point whose tag marks a name surrogate (a symbolic link
// or a junction). Every error is the system's error code.

#include <windows.h>

#include <expected>
#include <string>

namespace quolla::windows {

// Whether the path itself (not following it) is such a link.
bool isLink(const std::wstring& path);

// The link's target, one level, as the link holds it (relative targets stay relative).
std::expected<std::wstring, DWORD> readLink(const std::wstring& path);

// The path's final form, following links: the verbatim "\\?\C:\…" form the system answers.
std::expected<std::wstring, DWORD> finalPath(const std::wstring& path);

}  // namespace quolla::windows
