#pragma once

// What the generated declaration checks report to: every fact of the table that one of our
// WebView2 declarations contradicts, as a line of text. The vtable slot of a declared method is
// read from its member-function pointer, which for a virtual function holds its byte offset in
// the vtable plus one (the Itanium C++ ABI that GCC uses on Windows too).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "webview/webview2.hpp"

namespace quolla::webview2::checks {

template <class Method>
std::ptrdiff_t slotOf(Method method) {
  static_assert(sizeof(Method) == 2 * sizeof(void*));
  std::uintptr_t raw[2];
  std::memcpy(raw, &method, sizeof raw);
  if ((raw[0] & 1) == 0) return -1;  // not a virtual function
  return std::ptrdiff_t((raw[0] - 1) / sizeof(void*));
}

template <class Signature>
struct Parameters;
template <class Class, class Result, class... Arguments>
struct Parameters<Result (STDMETHODCALLTYPE Class::*)(Arguments...)> {
  using Types = std::tuple<Arguments...>;
  static constexpr bool returnsHresult = std::is_same_v<Result, HRESULT>;
};
template <class Result, class... Arguments>
struct Parameters<Result(STDAPICALLTYPE*)(Arguments...)> {
  using Types = std::tuple<Arguments...>;
  static constexpr bool returnsHresult = std::is_same_v<Result, HRESULT>;
};

// Whether a method or function pointer type returns HRESULT and takes exactly these parameters
// (`void` for none).
template <class Signature, class... Expected>
constexpr bool hasParameters() {
  using Own = Parameters<Signature>;
  if constexpr (sizeof...(Expected) == 1 && (std::is_void_v<Expected> && ...)) {
    return Own::returnsHresult && std::tuple_size_v<typename Own::Types> == 0;
  } else {
    return Own::returnsHresult && std::is_same_v<typename Own::Types, std::tuple<Expected...>>;
  }
}

inline std::string guidText(const GUID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                (unsigned long)id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

class Report {
 public:
  std::vector<std::string> faults;
  int interfaces = 0;
  int methods = 0;

  void beginInterface(const char* name, const GUID& declared, const char* expected, int firstSlot,
                      bool derivesFromBase) {
    interface_ = name;
    nextSlot_ = firstSlot;
    gap_.clear();
    ++interfaces;
    if (guidText(declared) != expected) fault("id is " + guidText(declared) + ", the table says " + expected);
    if (!derivesFromBase) fault("does not derive from the table's base");
  }

  void method(const char* name, int slot, std::ptrdiff_t declaredSlot, bool parametersMatch) {
    ++methods;
    if (!gap_.empty()) fault(std::string(name) + " is declared but " + gap_ + " before it is not");
    if (declaredSlot != slot) {
      fault(std::string(name) + " sits in slot " + std::to_string(declaredSlot) + ", the table says " +
            std::to_string(slot));
    }
    if (!parametersMatch) fault(std::string(name) + " has other parameter types than the table's");
    nextSlot_ = slot + 1;
  }

  // A method of the table we do not declare: allowed only after the last one we do.
  void absent(const char* name, int) {
    if (gap_.empty()) gap_ = name;
  }

  void endInterface() { interface_.clear(); }

  void enumSize(const char* name, std::size_t size) {
    if (size != 4) fault(std::string(name) + " is not 32 bits wide");
  }
  void enumValue(const char* name, long long declared, long long expected) {
    if (declared != expected) fault(std::string(name) + " is " + std::to_string(declared));
  }
  void exported(const char* name, bool parametersMatch) {
    if (!parametersMatch) fault(std::string(name) + " has other parameter types than the table's");
  }
  void expectInterfaces(int count) {
    if (interfaces != count)
      fault("checked " + std::to_string(interfaces) + " interfaces of " + std::to_string(count));
  }

 private:
  void fault(const std::string& text) {
    faults.push_back(interface_.empty() ? text : interface_ + ": " + text);
  }

  std::string interface_;
  std::string gap_;
  int nextSlot_ = 3;
};

}  // namespace quolla::webview2::checks
