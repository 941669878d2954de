/*
 * Inspects Windows links. One function tells whether a path is a name-surrogate reparse point, one
 * reads the target stored in a symbolic link's or a junction's reparse data, and one resolves a
 * path to its final normalized form with links followed. All three open the file through
 * openForAttributes with read-attributes access only, either as the link itself or as what it
 * points at. readLink and finalPath return Windows error codes through std::expected.
 */
#include "quolla/support/windows_links.hpp"

#include <windows.h>
// windows.h first: the I/O control codes need its declarations.
#include <winioctl.h>

#include <cstring>
#include <optional>
#include <vector>

#include "quolla/support/windows_handle.hpp"

namespace quolla::windows {
namespace {

Handle openForAttributes(const std::wstring& path, bool followLinks) {
  // Backup semantics lets folders be opened as well as files; opening the reparse point, when
  // links are not followed, gives a handle on the link itself rather than on its target.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // Sharing read, write and delete keeps this open from conflicting with handles others already
  // hold.
  return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            flags, nullptr));
}

// The fixed head of a symbolic link's or a junction's reparse data, as the file system hands
// it out; a symbolic link's flags follow it, then the names.
struct ReparseHead {
  // The reparse tag, which tells a symbolic link from a junction.
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  // Offsets and lengths are in bytes and count from the start of the name area, not from the start
  // of the buffer.
  USHORT substituteNameOffset;
  USHORT substituteNameLength;
  USHORT printNameOffset;
  USHORT printNameLength;
};

}  // namespace

bool isLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The attribute check rules out ordinary files before any handle is opened.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  const Handle file = openForAttributes(path, false);
  if (!file.valid()) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
  // Name surrogates stand for another name in the namespace; symbolic links and junctions are
  // among them, and any other reparse tag gives false.
  return IsReparseTagNameSurrogate(tag.ReparseTag);
}

std::expected<std::wstring, DWORD> readLink(const std::wstring& path) {
  const Handle file = openForAttributes(path, false);
  if (!file.valid()) return std::unexpected(GetLastError());
  // The largest reparse data a file system returns, so one call always has room.
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!DeviceIoControl(file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &size, nullptr)) {
    return std::unexpected(GetLastError());
  }
  // Data too short for the fixed head cannot be read as a link.
  if (size < sizeof(ReparseHead)) return std::unexpected(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT));
  ReparseHead head{};
  std::memcpy(&head, buffer.data(), sizeof head);
  std::size_t names = sizeof head;
  // A symbolic link keeps a ULONG of flags between the head and its names, so its names start four
  // bytes later; a junction has no flags.
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    names += sizeof(ULONG);
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::unexpected(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT));
  }
  // Reads a name from its byte offset and byte length in the name area and refuses one that runs
  // past the bytes actually returned.
  auto name = [&](USHORT offset, USHORT length) -> std::optional<std::wstring> {
    if (names + offset + length > size) return std::nullopt;
    std::wstring text(length / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), buffer.data() + names + offset, text.size() * sizeof(wchar_t));
    return text;
  };
  // The print name, the display form, is preferred; when it is missing or empty the substitute
  // name is used instead.
  auto target = name(head.printNameOffset, head.printNameLength);
  if (!target || target->empty()) {
    target = name(head.substituteNameOffset, head.substituteNameLength);
    // The object manager's "\??\" prefix is the "\\?\" of a path.
    if (target && target->starts_with(L"\\??\\")) (*target)[1] = L'\\';
  }
  // Neither name fits within the returned data.
  if (!target) return std::unexpected(static_cast<DWORD>(ERROR_INVALID_REPARSE_DATA));
  return *target;
}

std::expected<std::wstring, DWORD> finalPath(const std::wstring& path) {
  // A relative path is taken from the current folder; a verbatim one passes unchanged.
  std::wstring full(MAX_PATH, L'\0');
  // A first try with MAX_PATH characters; when that is too small, the call returns the size needed
  // including the terminating null, and the string is grown and the call repeated.
  DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0) return std::unexpected(GetLastError());
  // On success the length leaves out the null, so this trims the unused tail.
  full.resize(length);
  // Links are followed here, so the handle, and the name read from it, belong to the final target.
  const Handle file = openForAttributes(full, true);
  if (!file.valid()) return std::unexpected(GetLastError());
  std::wstring result(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetFinalPathNameByHandleW(
        file.get(), result.data(), static_cast<DWORD>(result.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::unexpected(GetLastError());
    // When the name fits, the returned length leaves out the null; when it does not, the return is
    // the size needed, and the loop grows the buffer and asks again.
    if (length < result.size()) {
      result.resize(length);
      return result;
    }
    result.resize(length + 1);
  }
}

}  // namespace quolla::windows
