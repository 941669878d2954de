#pragma once
// Everything the host knows before it starts, gathered into one record built from constants.
//
// Usage (run, on the context thread):
//   ApplicationContext context = buildApplicationContext(embeddedAssetTable());
//   context.config.windows[0]            // the WindowRecord "main"
//   context.config.identifier            // "com.brasko.quolla" (the web view's data folder)
//   context.assets->get("/index.html")   // the front end
//   context.capabilities->resolveAccess(...)
//   context.defaultWindowIcon.rgba       // 32 x 32 RGBA, 4,096 bytes of constant data
// Throws ConstantParseFailure (constant_failure.hpp) only if a compiled-in constant does not
// parse, which the build step already rules out.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quolla/config/asset_table.hpp"
#include "quolla/config/capabilities.hpp"
#include "quolla/config/constant_failure.hpp"

namespace quolla::config {

// A parsed absolute URL (scheme://host[:port]path).
struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // "/" at least
  [[nodiscard]] std::string text() const;
  friend bool operator==(const Url&, const Url&) = default;
};
std::expected<Url, std::string> parseUrl(std::string_view text);

// What a window loads: an external address, a path inside the embedded front end, or an address
// under a custom protocol.
struct WindowUrl {
  enum class Kind : std::uint8_t { External, App, CustomProtocol };
  Kind kind = Kind::App;
  std::string value;  // the address, or the path for App
  friend bool operator==(const WindowUrl&, const WindowUrl&) = default;
};

struct Color {
  std::uint8_t red, green, blue, alpha;
  friend bool operator==(const Color&, const Color&) = default;
};
struct PreventOverflowMargin {
  std::uint32_t width, height;
  friend bool operator==(const PreventOverflowMargin&, const PreventOverflowMargin&) = default;
};
struct LogicalPosition {
  double x, y;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

enum class Theme : std::uint8_t { Light, Dark };
enum class TitleBarStyle : std::uint8_t { Visible, Transparent, Overlay };
enum class BackgroundThrottling : std::uint8_t { Disabled, Suspend, Throttle };
enum class ScrollBarStyle : std::uint8_t { Default, FluentOverlay };

// One window, 57 fields in stored order.
struct WindowRecord {
  std::string label;
  bool create;
  WindowUrl url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled;
  bool center;
  std::optional<double> x;
  std::optional<double> y;
  double width;
  double height;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<std::variant<bool, PreventOverflowMargin>> preventOverflow;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  std::string title;
  bool fullscreen;
  bool focus;
  bool focusable;
  bool transparent;
  bool maximized;
  bool visible;
  bool decorations;
  bool alwaysOnBottom;
  bool alwaysOnTop;
  bool visibleOnAllWorkspaces;
  bool contentProtected;
  bool skipTaskbar;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle;
  bool acceptFirstMouse;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow;
  std::optional<WindowEffects> windowEffects;
  bool incognito;
  std::optional<std::string> parent;
  std::optional<Url> proxyUrl;
  bool zoomHotkeysEnabled;
  bool browserExtensionsEnabled;
  bool useHttpsScheme;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled;
  bool allowLinkPreview;
  bool disableInputAccessoryView;
  std::optional<std::filesystem::path> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle;
};

struct ApplicationConfig {
  std::string productName;
  std::string version;
  std::string identifier;
  std::vector<WindowRecord> windows;
  std::filesystem::path frontendDist;  // "../dist"
  Url devUrl;
  std::vector<std::string> bundleIcons;
  std::optional<std::string> contentSecurityPolicy;      // none
  std::map<std::string, nlohmann::json> pluginSettings;  // empty
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string preRelease;
  std::string buildMetadata;
  [[nodiscard]] std::string text() const;
  // Orders by major, minor, patch; a pre-release orders before the release, and pre-releases by
  // their dot-separated identifiers in turn: numeric ones by number and before alphanumeric ones,
  // alphanumeric ones by ASCII text, a longer set after its own beginning (alpha < alpha.1 <
  // alpha.2 < alpha.10 < alpha.beta). Build metadata takes no part in the order.
  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
  friend bool operator==(const SemanticVersion& a, const SemanticVersion& b);
};
// Refuses a number or a numeric pre-release identifier with a leading zero ("01", "alpha.01").
std::expected<SemanticVersion, std::string> parseSemanticVersion(std::string_view text);

struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view buildName;
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel, RGBA
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  ApplicationConfig config;
  PackageDetails package;
  WindowIcon defaultWindowIcon;
  std::unique_ptr<CapabilityAuthority> capabilities;
  std::unique_ptr<Assets> assets;
};

ApplicationContext buildApplicationContext(AssetTableData assets);

// The configuration's identifier ("com.brasko.quolla"), a constant of the compiled configuration:
// what the application's own folders and the web view's data folder are named after. Every place
// that needs it reads it here, so a change of the configuration reaches them all.
std::string_view applicationIdentifier() noexcept;

// The compiled-in default window icon (the 32-pixel image of icons/32x32.png, decoded at build time).
WindowIcon defaultWindowIcon() noexcept;

}  // namespace quolla::config
