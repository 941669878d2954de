// The build step's reading of a window description: a field the description does not name takes
// the value of the application's window table (the title excepted), a named field keeps its
// value, and a key or a value the record cannot hold stops the build.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "window.hpp"

namespace {

using namespace quolla::config::build;
using nlohmann::json;

// Turns the ordered list of (field, C++ expression) pairs into a map so a test can look a field up
// by name; emplace keeps the first entry if a name repeats.
std::map<std::string, std::string> expressionsOf(const json& window) {
  std::map<std::string, std::string> out;
  for (const auto& [name, expression] : windowFieldExpressions(window)) out.emplace(name, expression);
  return out;
}

// The window table, in stored order, with the value the application's window has.
const std::pair<const char*, json> kWindowTable[] = {
    {"label", "main"},
    {"create", true},
    {"url", "index.html"},
    {"userAgent", nullptr},
    {"dragDropEnabled", true},
    {"center", false},
    {"x", nullptr},
    {"y", nullptr},
    {"width", 800.0},
    {"height", 600.0},
    {"minWidth", nullptr},
    {"minHeight", nullptr},
    {"maxWidth", nullptr},
    {"maxHeight", nullptr},
    {"preventOverflow", nullptr},
    {"resizable", true},
    {"maximizable", true},
    {"minimizable", true},
    {"closable", true},
    {"title", "Quolla"},
    {"fullscreen", false},
    {"focus", true},
    {"focusable", true},
    {"transparent", false},
    {"maximized", false},
    {"visible", true},
    {"decorations", true},
    {"alwaysOnBottom", false},
    {"alwaysOnTop", false},
    {"visibleOnAllWorkspaces", false},
    {"contentProtected", false},
    {"skipTaskbar", false},
    {"windowClassname", nullptr},
    {"theme", nullptr},
    {"titleBarStyle", "Visible"},
    {"trafficLightPosition", nullptr},
    {"hiddenTitle", false},
    {"acceptFirstMouse", false},
    {"tabbingIdentifier", nullptr},
    {"additionalBrowserArgs", nullptr},
    {"shadow", true},
    {"windowEffects", nullptr},
    {"incognito", false},
    {"parent", nullptr},
    {"proxyUrl", nullptr},
    {"zoomHotkeysEnabled", false},
    {"browserExtensionsEnabled", false},
    {"useHttpsScheme", false},
    {"devtools", nullptr},
    {"backgroundColor", nullptr},
    {"backgroundThrottling", nullptr},
    {"javascriptDisabled", false},
    {"allowLinkPreview", true},
    {"disableInputAccessoryView", false},
    {"dataDirectory", nullptr},
    {"dataStoreIdentifier", nullptr},
    {"scrollBarStyle", "default"},
};

// The field order from an empty object must match the table row by row, and the expression for
// each unnamed field must equal the one produced when the table's value is named explicitly.
TEST(WindowFields, AFieldNotNamedTakesTheValueOfTheWindowTable) {
  const auto unnamed = windowFieldExpressions(json::object());
  // The count check comes first, so indexing kWindowTable by the result's index stays in range.
  ASSERT_EQ(unnamed.size(), std::size(kWindowTable));
  for (std::size_t index = 0; index < unnamed.size(); ++index) {
    const auto& [name, value] = kWindowTable[index];
    EXPECT_EQ(unnamed[index].first, name) << "stored order at " << index;
    // Naming a field with the table's own value and getting the same text shows that the default
    // equals that value, without spelling out each generated expression.
    const std::string named = expressionsOf(json{{name, value}}).at(name);
    if (std::string_view(name) == "title") {
      // The one exception: a placeholder, not the application's title.
      EXPECT_NE(unnamed[index].second, named);
      // The unnamed title must equal the expression produced by naming kPlaceholderTitle
      // explicitly.
      EXPECT_EQ(unnamed[index].second, expressionsOf(json{{"title", kPlaceholderTitle}}).at("title"));
    } else {
      EXPECT_EQ(unnamed[index].second, named) << name << " = " << value.dump();
    }
  }
}

TEST(WindowFields, ANamedFieldKeepsItsValue) {
  struct Case {
    json window;
    const char* field;
    const char* expression;
  };
  // The cases show how each kind of value is rendered: numbers as written, strings wrapped in
  // std::string, enum names as Type::Value (dark becomes Theme::Dark), a preventOverflow object as
  // PreventOverflowMargin with unsigned literals, an https url as an External WindowUrl, and a
  // colour array as Color.
  const Case cases[] = {
      {{{"width", 1024}}, "width", "1024"},
      {{{"height", 600.5}}, "height", "600.5"},
      {{{"center", true}}, "center", "true"},
      {{{"title", "Trees"}}, "title", "std::string(\"Trees\")"},
      {{{"url", "https://example.com/"}},
       "url",
       "WindowUrl{WindowUrl::Kind::External, std::string(\"https://example.com/\")}"},
      {{{"minWidth", 320}}, "minWidth", "320"},
      {{{"theme", "dark"}}, "theme", "Theme::Dark"},
      {{{"titleBarStyle", "Overlay"}}, "titleBarStyle", "TitleBarStyle::Overlay"},
      {{{"preventOverflow", true}}, "preventOverflow", "std::variant<bool, PreventOverflowMargin>(true)"},
      {{{"preventOverflow", {{"width", 10}, {"height", 20}}}},
       "preventOverflow",
       "std::variant<bool, PreventOverflowMargin>(PreventOverflowMargin{10U, 20U})"},
      {{{"backgroundColor", {1, 2, 3, 255}}}, "backgroundColor", "Color{1, 2, 3, 255}"},
      {{{"devtools", false}}, "devtools", "false"},
      {{{"scrollBarStyle", "fluentOverlay"}}, "scrollBarStyle", "ScrollBarStyle::FluentOverlay"},
      {{{"proxyUrl", "http://proxy:8080/"}}, "proxyUrl", "parseConstantUrl(\"http://proxy:8080/\")"},
      {{{"dataDirectory", "web data"}}, "dataDirectory", "std::filesystem::path(\"web data\")"},
      {{{"userAgent", "Quolla"}}, "userAgent", "std::string(\"Quolla\")"},
  };
  for (const Case& c : cases) {
    const auto expressions = expressionsOf(c.window);
    EXPECT_EQ(expressions.at(c.field), c.expression) << c.window.dump();
    // The other fields keep their defaults.
    for (const auto& [name, expression] : expressionsOf(json::object())) {
      if (name != c.field) {
        EXPECT_EQ(expressions.at(name), expression) << c.window.dump() << " " << name;
      }
    }
  }
}

TEST(WindowFields, AKeyOrValueTheRecordCannotHoldStopsTheBuild) {
  struct Case {
    json window;
    const char* message;  // the beginning of the error text
  };
  // The cases are a misspelled key, a number given as a string, null for a field whose table value
  // is a bool, an unknown Theme name, a non-null windowEffects, and a description that is not an
  // object.
  const Case cases[] = {
      {{{"widht", 800}}, "a window has no field widht"},
      {{{"width", "800"}}, "window field width: "},
      {{{"create", nullptr}}, "window field create: "},
      {{{"theme", "blue"}}, "window field theme: unknown Theme value blue"},
      {{{"windowEffects", {{"effects", json::array()}}}},
       "window field windowEffects: only null is supported"},
      {json::array(), "a window is described by an object"},
  };
  for (const Case& c : cases) {
    try {
      (void)windowFieldExpressions(c.window);
      // A try block is used instead of EXPECT_THROW so the error text can be checked; only a
      // prefix is compared, since the text after "window field width: " is not pinned down here.
      ADD_FAILURE() << c.window.dump() << " was accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_TRUE(std::string_view(error.what()).starts_with(c.message)) << error.what();
    }
  }
}

}  // namespace
