// The window description read field by field into the initialisers of a WindowRecord.

#include "window.hpp"

#include <functional>
#include <initializer_list>
#include <stdexcept>

#include <fmt/core.h>

#include "emit.hpp"

namespace quolla::config::build {

namespace {

using nlohmann::json;

// The "{:.17g}" format keeps 17 significant digits, enough for the text to read back as the same
// double, and drops trailing zeros: 800.0 is written "800" and 0.5 is written "0.5".
std::string number(double value) {
  return fmt::format("{:.17g}", value);
}

// A null value becomes std::nullopt and any other value goes to emit. A field whose default is
// nullptr therefore initialises to std::nullopt when the description leaves it out.
std::string optional(const json& value, const std::function<std::string(const json&)>& emit) {
  return value.is_null() ? "std::nullopt" : emit(value);
}

// Used for windowEffects and dataStoreIdentifier, which accept null only. windowFieldExpressions
// prefixes the thrown message with the field's name.
std::string requireNull(const json& value) {
  if (!value.is_null()) throw std::runtime_error("only null is supported here");
  return "std::nullopt";
}

// Searches the pairs in order and qualifies the matching enumerator with the type, so "dark" with
// type Theme gives "Theme::Dark". get<std::string> throws when the value is not a string, and text
// that matches no pair throws.
std::string enumValue(const json& value, std::string_view type,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  const std::string text = value.get<std::string>();
  for (const auto& [name, enumerator] : names)
    if (text == name) return fmt::format("{}::{}", type, enumerator);
  throw std::runtime_error(fmt::format("unknown {} value {}", type, text));
}

using FieldEmitter = std::function<std::string(const json&)>;

// name is both the key looked up in the description and the trailing comment in the emitted code.
// defaultValue stands in when the key is absent, and emit turns the value into an initialiser
// expression.
struct WindowField {
  std::string_view name;
  json defaultValue;
  FieldEmitter emit;
};

// Each field in stored order, with its default and the expression that initialises it.
const std::vector<WindowField>& windowFields() {
  // A text handed to a constructor or a function, such as std::string("main").
  const auto textIn = [](std::string_view wrapper) -> FieldEmitter {
    return
        [wrapper](const json& v) { return fmt::format("{}({})", wrapper, cppLiteral(v.get<std::string>())); };
  };
  const FieldEmitter text = textIn("std::string");
  const FieldEmitter boolean = [](const json& v) { return std::string(v.get<bool>() ? "true" : "false"); };
  const FieldEmitter f64 = [](const json& v) { return number(v.get<double>()); };
  const FieldEmitter optText = [text](const json& v) { return optional(v, text); };
  const FieldEmitter optF64 = [f64](const json& v) { return optional(v, f64); };
  const FieldEmitter onlyNull = [](const json& v) { return requireNull(v); };
  // The table is built once, on the first call. The emitters are copied into it, so the local
  // lambdas above may go out of scope. The order must match the declaration order of WindowRecord,
  // because emitWindow initialises the aggregate by position.
  static const std::vector<WindowField> fields = {
      {"label", "main", text},
      {"create", true, boolean},
      {"url", "index.html",
       [](const json& v) {
         const std::string url = v.get<std::string>();
         const bool external = url.starts_with("http://") || url.starts_with("https://");
         // In fmt, doubled braces print single literal braces, giving the aggregate braces of
         // WindowUrl{...}.
         return fmt::format("WindowUrl{{WindowUrl::Kind::{}, std::string({})}}",
                            external ? "External" : "App", cppLiteral(url));
       }},
      {"userAgent", nullptr, optText},
      {"dragDropEnabled", true, boolean},
      {"center", false, boolean},
      {"x", nullptr, optF64},
      {"y", nullptr, optF64},
      {"width", 800.0, f64},
      {"height", 600.0, f64},
      {"minWidth", nullptr, optF64},
      {"minHeight", nullptr, optF64},
      {"maxWidth", nullptr, optF64},
      {"maxHeight", nullptr, optF64},
      {"preventOverflow", nullptr,
       [](const json& v) -> std::string {
         if (v.is_null()) return "std::nullopt";
         // fmt prints a bool as true or false. A value that is not a boolean must be an object:
         // {"width": 10, "height": 20} gives PreventOverflowMargin{10U, 20U}, and at() throws if
         // either key is missing.
         if (v.is_boolean())
           return fmt::format("std::variant<bool, PreventOverflowMargin>({})", v.get<bool>());
         return fmt::format("std::variant<bool, PreventOverflowMargin>(PreventOverflowMargin{{{}U, {}U}})",
                            v.at("width").get<std::uint32_t>(), v.at("height").get<std::uint32_t>());
       }},
      {"resizable", true, boolean},
      {"maximizable", true, boolean},
      {"minimizable", true, boolean},
      {"closable", true, boolean},
      {"title", kPlaceholderTitle, text},
      {"fullscreen", false, boolean},
      {"focus", true, boolean},
      {"focusable", true, boolean},
      {"transparent", false, boolean},
      {"maximized", false, boolean},
      {"visible", true, boolean},
      {"decorations", true, boolean},
      {"alwaysOnBottom", false, boolean},
      {"alwaysOnTop", false, boolean},
      {"visibleOnAllWorkspaces", false, boolean},
      {"contentProtected", false, boolean},
      {"skipTaskbar", false, boolean},
      {"windowClassname", nullptr, optText},
      {"theme", nullptr,
       [](const json& v) {
         return optional(v, [](const json& t) {
           return enumValue(t, "Theme", {{"light", "Light"}, {"dark", "Dark"}});
         });
       }},
      {"titleBarStyle", "Visible",
       [](const json& v) {
         // titleBarStyle is not optional, so null is refused here; an absent key takes "Visible".
         return enumValue(v, "TitleBarStyle",
                          {{"Visible", "Visible"}, {"Transparent", "Transparent"}, {"Overlay", "Overlay"}});
       }},
      {"trafficLightPosition", nullptr,
       [](const json& v) {
         return optional(v, [](const json& p) {
           // at() throws when x or y is missing, and get<double> throws when either is not a
           // number.
           return fmt::format("LogicalPosition{{{}, {}}}", number(p.at("x").get<double>()),
                              number(p.at("y").get<double>()));
         });
       }},
      {"hiddenTitle", false, boolean},
      {"acceptFirstMouse", false, boolean},
      {"tabbingIdentifier", nullptr, optText},
      {"additionalBrowserArgs", nullptr, optText},
      {"shadow", true, boolean},
      {"windowEffects", nullptr, onlyNull},
      {"incognito", false, boolean},
      {"parent", nullptr, optText},
      {"proxyUrl", nullptr, [url = textIn("parseConstantUrl")](const json& v) { return optional(v, url); }},
      {"zoomHotkeysEnabled", false, boolean},
      {"browserExtensionsEnabled", false, boolean},
      {"useHttpsScheme", false, boolean},
      {"devtools", nullptr, [boolean](const json& v) { return optional(v, boolean); }},
      {"backgroundColor", nullptr,
       [](const json& v) {
         return optional(v, [](const json& c) {
           // Reads exactly the first four elements as integers. at() throws on a shorter array,
           // and elements past the fourth are ignored.
           return fmt::format("Color{{{}, {}, {}, {}}}", c.at(0).get<int>(), c.at(1).get<int>(),
                              c.at(2).get<int>(), c.at(3).get<int>());
         });
       }},
      {"backgroundThrottling", nullptr,
       [](const json& v) {
         return optional(v, [](const json& t) {
           return enumValue(t, "BackgroundThrottling",
                            {{"disabled", "Disabled"}, {"suspend", "Suspend"}, {"throttle", "Throttle"}});
         });
       }},
      {"javascriptDisabled", false, boolean},
      {"allowLinkPreview", true, boolean},
      {"disableInputAccessoryView", false, boolean},
      {"dataDirectory", nullptr,
       [path = textIn("std::filesystem::path")](const json& v) { return optional(v, path); }},
      {"dataStoreIdentifier", nullptr, onlyNull},
      {"scrollBarStyle", "default",
       [](const json& v) {
         // Both texts are matched case-sensitively, so "Default" is refused.
         return enumValue(v, "ScrollBarStyle", {{"default", "Default"}, {"fluentOverlay", "FluentOverlay"}});
       }},
  };
  return fields;
}

}  // namespace

std::vector<std::pair<std::string_view, std::string>> windowFieldExpressions(const json& window) {
  if (!window.is_object()) throw std::runtime_error("a window is described by an object");
  const auto& fields = windowFields();
  // This first pass rejects an unknown key before any field is emitted, so a typo fails the whole
  // window rather than being dropped silently.
  for (const auto& [key, value] : window.items()) {
    bool known = false;
    for (const WindowField& field : fields) known = known || field.name == key;
    if (!known) throw std::runtime_error(fmt::format("a window has no field {}", key));
  }
  std::vector<std::pair<std::string_view, std::string>> expressions;
  // Output follows table order, not the key order of the description.
  for (const WindowField& field : fields) {
    const std::string key(field.name);
    // Any exception, including a type error from get, is rethrown with the field name prefixed,
    // for example "window field width: ...".
    try {
      expressions.emplace_back(field.name,
                               field.emit(window.contains(key) ? window.at(key) : field.defaultValue));
    } catch (const std::exception& error) {
      throw std::runtime_error(fmt::format("window field {}: {}", field.name, error.what()));
    }
  }
  return expressions;
}

std::string emitWindow(const json& window) {
  // The enclosing braces scope the local named window, so emitting several windows in a row
  // declares no name twice. The emitted code expects a variable named config to be in scope.
  std::string out = "  {\n    WindowRecord window{\n";
  for (const auto& [name, expression] : windowFieldExpressions(window))
    out += fmt::format("        {},  // {}\n", expression, name);
  out += "    };\n    config.windows.push_back(std::move(window));\n  }\n";
  return out;
}

}  // namespace quolla::config::build
