#pragma once

// The few COM helpers the web view needs: an owning interface pointer, a string the callee
// allocated with CoTaskMemAlloc (freed with CoTaskMemFree, whichever module made it), a
// reference-counted object base, and handler objects whose Invoke runs a C++ function. Handlers
// are reference-counted like any COM object: the runtime may keep one after the call that
// registered it returns. No C++ exception leaves a handler (system_boundary.hpp).

#include <windows.h>
// windows.h first: OLE's declarations need it.
#include <objbase.h>
#include <ole2.h>

#include <quolla/platform/system_boundary.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace quolla::platform::windows {

// A failed call's result as a text: the system's message, then the number.
inline std::string failureText(HRESULT result) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(result)));
  return std::system_category().message(static_cast<int>(result)) + " (" + number + ")";
}

// The id under which an interface is asked for; each interface this program uses has its own.
template <class Interface>
const IID& interfaceId();

template <>
inline const IID& interfaceId<IUnknown>() {
  return IID_IUnknown;
}

template <>
inline const IID& interfaceId<IDropTarget>() {
  return IID_IDropTarget;
}

template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference the caller already holds.
  static ComPtr adopt(Interface* pointer) {
    ComPtr held;
    held.pointer_ = pointer;
    return held;
  }
  // Adds a reference of its own.
  static ComPtr share(Interface* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (auto* pointer = std::exchange(pointer_, nullptr)) pointer->Release();
  }
  [[nodiscard]] Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For an out parameter: releases what is held first.
  Interface** put() {
    reset();
    return &pointer_;
  }

  // The same object under another of its interfaces, or null.
  template <class Other>
  [[nodiscard]] ComPtr<Other> as() const {
    ComPtr<Other> other;
    if (pointer_ != nullptr)
      pointer_->QueryInterface(interfaceId<Other>(), reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  Interface* pointer_ = nullptr;
};

// Whether two interface pointers are of one COM object: by the identity that COM keeps for every
// object (its IUnknown), since two interfaces of one object, or one interface asked for twice, may
// be different pointers.
inline bool sameObject(IUnknown* one, IUnknown* other) {
  if (one == nullptr || other == nullptr) return one == other;
  ComPtr<IUnknown> first, second;
  one->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(first.put()));
  other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(second.put()));
  return first && first.get() == second.get();
}

// A string returned through an LPWSTR* out parameter.
class TaskString {
 public:
  TaskString() = default;
  TaskString(const TaskString&) = delete;
  TaskString& operator=(const TaskString&) = delete;
  ~TaskString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  [[nodiscard]] std::wstring_view view() const { return text_ != nullptr ? std::wstring_view(text_) : L""; }

 private:
  LPWSTR text_ = nullptr;
};

// A reference-counted COM object whose interfaces are `Top` and the ones it derives from, and
// those named in `Also` (interfaces `Top` also derives from, answered under their own ids).
// Release deletes it when the last reference goes, whichever module holds that reference.
template <class Top, class... Also>
class ComObject : public Top {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, interfaceId<Top>()) ||
        (IsEqualIID(id, interfaceId<Also>()) || ...)) {
      *object = static_cast<Top*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_ = 1;
};

template <class Handler, class Signature = decltype(&Handler::Invoke)>
class Callback;

// A handler interface whose Invoke calls `function` with Invoke's own arguments.
template <class Handler, class Owner, class... Arguments>
class Callback<Handler, HRESULT (STDMETHODCALLTYPE Owner::*)(Arguments...)> final
    : public ComObject<Handler> {
 public:
  explicit Callback(std::function<HRESULT(Arguments...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) noexcept override {
    return guardComBoundary("a handler of the web view", [&] { return function_(arguments...); });
  }

 private:
  std::function<HRESULT(Arguments...)> function_;
};

template <class Handler, class Function>
ComPtr<Handler> makeCallback(Function function) {
  return ComPtr<Handler>::adopt(new Callback<Handler>(std::move(function)));
}

}  // namespace quolla::platform::windows
