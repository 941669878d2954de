/*
 * Puts a target of its own on this process's child windows in place of the runtime's, sorting each
 * drag by what it carries: files are taken as a copy and handed to the handler, links and
 * address-like texts are refused, and other texts are forwarded to the runtime's target kept
 * inside ours. DragEnter records the kind, and DragOver, DragLeave and Drop act on that record, so
 * one drag is handled one way throughout; leave and drop reset it. DropTargets::cover records
 * every window it covered and can be called again for new windows; revoke unregisters them.
 */
#include "drop_target.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <string>

namespace quolla::platform::windows {
namespace {

// Where OLE keeps the target registered on a window (the runtime's, before ours replaces it).
constexpr const wchar_t* registeredTarget = L"OleDropTargetInterface";

enum class Carried { Files, Link, Text, Nothing };

// Only S_OK counts as offered, and only for content in global memory; null data offers nothing.
bool offers(IDataObject* data, CLIPFORMAT format) {
  FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return data != nullptr && data->QueryGetData(&wanted) == S_OK;
}

std::wstring textOf(IDataObject* data) {
  FORMATETC wanted{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  std::wstring text;
  if (data == nullptr || FAILED(data->GetData(&wanted, &medium))) return text;
  if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(medium.hGlobal))) {
    // The length is capped by the block's size, so a text with no null inside the block stops at
    // its end; if the lock fails the text stays empty but the medium is still released.
    text.assign(chars, wcsnlen(chars, GlobalSize(medium.hGlobal) / sizeof(wchar_t)));
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return text;
}

// A text that a browser would open as an address when dropped: "scheme:" and more, one line.
bool looksLikeAddress(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  if (text.empty() || text.find_first_of(L"\r\n \t") != std::wstring_view::npos) return false;
  const std::size_t colon = text.find(L':');
  // The scheme must start with a letter and hold only letters, digits, '+', '-' and '.':
  // "mailto:a" counts as an address, "12:30" does not.
  if (colon == std::wstring_view::npos || colon == 0 || !std::iswalpha(text.front())) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](wchar_t c) { return std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.'; });
}

// Order decides mixed drags: files win over links, links over text. The two formats are registered
// once, on the first call.
Carried carriedBy(IDataObject* data) {
  static const auto link = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"UniformResourceLocatorW"));
  static const auto narrowLink = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"UniformResourceLocator"));
  if (offers(data, CF_HDROP)) return Carried::Files;
  if (offers(data, link) || offers(data, narrowLink)) return Carried::Link;
  if (offers(data, CF_UNICODETEXT)) return looksLikeAddress(textOf(data)) ? Carried::Link : Carried::Text;
  return Carried::Nothing;
}

// The paths of a drag that carries files.
std::vector<std::filesystem::path> droppedFiles(IDataObject* data) {
  FORMATETC wanted{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  std::vector<std::filesystem::path> paths;
  if (data == nullptr || FAILED(data->GetData(&wanted, &medium))) return paths;
  const auto drop = static_cast<HDROP>(medium.hGlobal);
  // This index asks for the count; each further call returns a length without the terminating
  // null, so the copy is given length + 1, and a path whose copied length differs is skipped.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT index = 0; index < count; ++index) {
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    std::wstring name(length, L'\0');
    if (length > 0 && DragQueryFileW(drop, index, name.data(), length + 1) == length)
      paths.emplace_back(name);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

// Files as a copy, when the source allows one; nothing otherwise.
DWORD copyIfAllowed(DWORD allowed) {
  // A source that allows only a move, for example, gets DROPEFFECT_NONE.
  return (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

class DropTarget final : public ComObject<IDropTarget> {
 public:
  // Holds its own copy of the handler: OLE may keep the target a moment longer than the web view.
  DropTarget(DropHandler handler, ComPtr<IDropTarget> runtime)
      : handler_(std::move(handler)), runtime_(std::move(runtime)) {}

  // Called by OLE's drag loop, whose frames know no C++ exception: a throw (of the handler above
  // all) refuses the drag and answers a failure.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    // A null effect is answered before any work, since each path below writes through it.
    if (effect == nullptr) return E_INVALIDARG;
    return refusedOnFailure(
        effect, guardComBoundary("the drop target", [&] { return enter(data, keys, point, effect); }));
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    return refusedOnFailure(effect,
                            guardComBoundary("the drop target", [&] { return over(keys, point, effect); }));
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    return guardComBoundary("the drop target", [&] { return leave(); });
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    return refusedOnFailure(
        effect, guardComBoundary("the drop target", [&] { return drop(data, keys, point, effect); }));
  }

 private:
  // Any failing answer, forwarded or thrown, also shows the refused cursor.
  static HRESULT refusedOnFailure(DWORD* effect, HRESULT result) {
    if (FAILED(result)) *effect = DROPEFFECT_NONE;
    return result;
  }

  // The source's allowed effects are read before the answer overwrites them.
  HRESULT enter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    const DWORD allowed = *effect;
    carried_ = carriedBy(data);
    if (carried_ == Carried::Text && runtime_) return runtime_->DragEnter(data, keys, point, effect);
    // Text with no runtime target is treated as carrying nothing, so later calls never forward to
    // a null target.
    if (carried_ == Carried::Text) carried_ = Carried::Nothing;
    *effect = carried_ == Carried::Files && handler_ ? copyIfAllowed(allowed) : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT over(DWORD keys, POINTL point, DWORD* effect) {
    // Only a drag entered as Text forwards, and that kind is kept only when the runtime's target
    // exists.
    if (carried_ == Carried::Text) return runtime_->DragOver(keys, point, effect);
    *effect = carried_ == Carried::Files && handler_ ? copyIfAllowed(*effect) : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT leave() {
    // Reset here so a leave with no drop leaves the next drag to start from nothing.
    const Carried was = std::exchange(carried_, Carried::Nothing);
    return was == Carried::Text ? runtime_->DragLeave() : S_OK;
  }
  HRESULT drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    const Carried was = std::exchange(carried_, Carried::Nothing);
    if (was == Carried::Text) return runtime_->Drop(data, keys, point, effect);
    const DWORD allowed = *effect;
    // Files are read only when a copy is allowed; the effect reports a copy only if at least one
    // path was read, and the handler then receives them by move.
    auto paths = was == Carried::Files && handler_ && copyIfAllowed(allowed) != DROPEFFECT_NONE
                     ? droppedFiles(data)
                     : std::vector<std::filesystem::path>{};
    *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!paths.empty()) handler_(std::move(paths));
    return S_OK;
  }

  DropHandler handler_;
  // Holds one reference of its own, taken in cover.
  ComPtr<IDropTarget> runtime_;  // the runtime's own target on the window, or none
  // The kind decided by the last DragEnter, Nothing between drags.
  Carried carried_ = Carried::Nothing;
};

// The runtime's browser process makes windows inside ours too; those belong to that process.
bool ownWindow(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

}  // namespace

void DropTargets::cover(HWND parent) {
  // Entries whose windows are gone are forgotten before the scan.
  std::erase_if(covered_, [](const Covered& entry) { return !IsWindow(entry.window); });
  std::vector<HWND> children;
  // The callback collects every descendant into the vector passed through LPARAM; the work is done
  // after enumeration ends.
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM found) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  for (const HWND child : children) {
    if (!ownWindow(child)) continue;
    // A raw pointer with no reference of its own; share below adds one before the registration is
    // revoked.
    auto* registered = static_cast<IDropTarget*>(GetPropW(child, registeredTarget));
    const auto known = std::ranges::find(covered_, child, &Covered::window);
    if (known != covered_.end()) {
      // Ours still, or the runtime put its own back (or the handle now names a new window).
      if (registered == known->ours.get()) continue;
      // Dropped so that a new target is made and recorded for this window below.
      covered_.erase(known);
    }
    // The runtime's own target, kept for the texts it is handed on; then ours in its place.
    auto runtime = ComPtr<IDropTarget>::share(registered);
    // Revoked first, since OLE refuses to register a second target on a window.
    if (registered != nullptr) RevokeDragDrop(child);
    // Each target gets its own copy of the handler; adopt takes the one reference the new object
    // starts with.
    auto ours = ComPtr<IDropTarget>::adopt(new DropTarget(handler_, runtime));
    if (SUCCEEDED(RegisterDragDrop(child, ours.get()))) {
      covered_.push_back({child, std::move(ours)});
    } else if (runtime) {
      RegisterDragDrop(child, runtime.get());
    }
  }
}

void DropTargets::revoke() {
  // The list is emptied first, and each target of ours is released as the taken entries go.
  for (const Covered& entry : std::exchange(covered_, {})) {
    if (IsWindow(entry.window)) RevokeDragDrop(entry.window);
  }
}

}  // namespace quolla::platform::windows
