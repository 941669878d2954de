// Our WebView2 declarations against the table of facts: every declared interface has the table's
// id and base, and every declared method sits in the table's vtable slot with the table's
// parameter types, with no slot left out before the last one we declare. The stand-in runtime
// implements these same declarations, so only this check can catch a wrong one.

#include <gtest/gtest.h>

#include "webview2_checks.hpp"

namespace quolla::webview2::checks {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(WebView2Declarations, MatchTheTableOfFacts) {
  Report report;
  checkDeclarations(report);
  EXPECT_TRUE(report.faults.empty()) << joined(report.faults);
  // Everything the program and the stand-in use is declared, so the check cannot pass empty.
  EXPECT_GE(report.interfaces, 20);
  EXPECT_GE(report.methods, 140);
}

// Faults of the kinds a hand-written declaration can have, each caught by the same checks.
struct DeferralWithAnExtraSlot : IUnknown {
  static constexpr GUID iid = ICoreWebView2Deferral::iid;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};
struct DeferralWithAnotherId : IUnknown {
  static constexpr GUID iid = {0xC10E7F7B, 0xB585, 0x46F0, {0xA6, 0x23, 0x8B, 0xEF, 0xBF, 0x3E, 0x4E, 0xE1}};
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};
struct MessageArgumentsWithAGap : IUnknown {
  static constexpr GUID iid = ICoreWebView2WebMessageReceivedEventArgs::iid;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};
struct MessageArgumentsWithAWrongType : IUnknown {
  static constexpr GUID iid = ICoreWebView2WebMessageReceivedEventArgs::iid;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPCWSTR* source) = 0;
};
struct ControllerOnAnotherBase : IUnknown {
  static constexpr GUID iid = ICoreWebView2Controller2::iid;
};

TEST(WebView2Declarations, CatchAWrongSlotIdGapTypeOrBase) {
  const struct Case {
    const char* name;
    void (*check)(Report&);
    const char* expected;
  } cases[] = {
      {"extra slot", check_ICoreWebView2Deferral<DeferralWithAnExtraSlot>,
       "Complete sits in slot 4, the table says 3"},
      {"other id", check_ICoreWebView2Deferral<DeferralWithAnotherId>,
       "id is C10E7F7B-B585-46F0-A623-8BEFBF3E4EE1"},
      {"gap", check_ICoreWebView2WebMessageReceivedEventArgs<MessageArgumentsWithAGap>,
       "TryGetWebMessageAsString is declared but get_WebMessageAsJson before it is not"},
      {"wrong type", check_ICoreWebView2WebMessageReceivedEventArgs<MessageArgumentsWithAWrongType>,
       "get_Source has other parameter types than the table's"},
      {"other base", check_ICoreWebView2Controller2<ControllerOnAnotherBase>,
       "does not derive from the table's base"},
  };
  for (const auto& entry : cases) {
    Report report;
    entry.check(report);
    EXPECT_NE(joined(report.faults).find(entry.expected), std::string::npos)
        << entry.name << ": " << joined(report.faults);
  }
}

}  // namespace
}  // namespace quolla::webview2::checks
