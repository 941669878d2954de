// The application context built from constants: configuration, window, package, icon, assets and
// capability authority.

#include <gtest/gtest.h>
#include <png.h>

#include <functional>

#include "quolla/config/application_context.hpp"

namespace {

using namespace quolla::config;

// Pins the compiled-in configuration field by field, so any change to the built-in settings or to
// the window defaults must be matched here.
TEST(ApplicationContext, HoldsTheConfigurationAndItsOneWindow) {
  const ApplicationContext context = buildApplicationContext(embeddedAssetTable());
  const ApplicationConfig& config = context.config;
  EXPECT_EQ(config.productName, "Quolla");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "com.brasko.quolla");
  // The free function and the configuration must agree, so code that reads either gets the same
  // identifier.
  EXPECT_EQ(applicationIdentifier(), config.identifier)
      << "the one constant every user of the identifier reads";
  EXPECT_EQ(config.frontendDist, std::filesystem::path("../dist"));
  EXPECT_EQ(config.devUrl, (Url{"http", "localhost", 5173, "/"}));
  EXPECT_EQ(config.bundleIcons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(config.contentSecurityPolicy.has_value());
  EXPECT_TRUE(config.pluginSettings.empty());

  ASSERT_EQ(config.windows.size(), 1U);
  const WindowRecord& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));
  EXPECT_EQ(window.title, "Quolla");
  EXPECT_EQ(window.width, 800.0);
  EXPECT_EQ(window.height, 600.0);
  // Each flag is paired with its name so that a failure says which flag it was; this list holds
  // every flag that must be on.
  const std::pair<const char*, bool> flags[] = {
      {"create", window.create},
      {"resizable", window.resizable},
      {"decorations", window.decorations},
      {"visible", window.visible},
      {"focus", window.focus},
      {"focusable", window.focusable},
      {"maximizable", window.maximizable},
      {"minimizable", window.minimizable},
      {"closable", window.closable},
      {"dragDropEnabled", window.dragDropEnabled},
      {"shadow", window.shadow},
      {"allowLinkPreview", window.allowLinkPreview},
  };
  for (const auto& [name, value] : flags) EXPECT_TRUE(value) << name;
  // And every flag that must be off.
  const std::pair<const char*, bool> off[] = {
      {"center", window.center},
      {"fullscreen", window.fullscreen},
      {"transparent", window.transparent},
      {"maximized", window.maximized},
      {"alwaysOnTop", window.alwaysOnTop},
      {"alwaysOnBottom", window.alwaysOnBottom},
      {"skipTaskbar", window.skipTaskbar},
      {"incognito", window.incognito},
      {"useHttpsScheme", window.useHttpsScheme},
      {"javascriptDisabled", window.javascriptDisabled},
      {"zoomHotkeysEnabled", window.zoomHotkeysEnabled},
      {"contentProtected", window.contentProtected},
  };
  for (const auto& [name, value] : off) EXPECT_FALSE(value) << name;
  // Each of these optional fields must be unset; the || tests them as truth values in one check.
  EXPECT_FALSE(window.x || window.y || window.minWidth || window.maxHeight || window.userAgent ||
               window.theme || window.dataDirectory || window.devtools || window.backgroundColor ||
               window.parent);
  EXPECT_EQ(window.titleBarStyle, TitleBarStyle::Visible);
  EXPECT_EQ(window.scrollBarStyle, ScrollBarStyle::Default);
}

// The package version is stored parsed, so it must compare as a semantic version: 0.1.0 sorts
// below 0.1.1 and above its own pre-release 0.1.0-beta.
TEST(ApplicationContext, PackageVersionIsParsed) {
  const ApplicationContext context = buildApplicationContext(embeddedAssetTable());
  EXPECT_EQ(context.package.name, "Quolla");
  EXPECT_EQ(context.package.version, (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(context.package.version.text(), "0.1.0");
  EXPECT_LT(context.package.version, *parseSemanticVersion("0.1.1"));
  EXPECT_GT(context.package.version, *parseSemanticVersion("0.1.0-beta"));
  EXPECT_EQ(context.package.description, "A tree app.");
  EXPECT_EQ(context.package.authors, "you");
  EXPECT_EQ(context.package.buildName, "app");
}

// Numeric identifiers compare by value and sort below alphanumeric ones. "0A" counts as
// alphanumeric, and uppercase sorts before lowercase in ASCII order, which places "A" before "a".
TEST(SemanticVersion, OrdersAsSemanticVersioningDoes) {
  // Each row orders strictly before the next.
  const char* const ascending[] = {
      "0.1.0-0",
      "0.1.0-2",
      "0.1.0-10",
      "0.1.0-18446744073709551616",
      "0.1.0-alpha",
      "0.1.0-alpha.0",
      "0.1.0-alpha.2",
      "0.1.0-alpha.10",
      "0.1.0-alpha.beta",
      "0.1.0-alpha.beta.1",
      "0.1.0-beta",
      "0.1.0-beta.2",
      "0.1.0-beta.11",
      "0.1.0-rc.1",
      "0.1.0",
      "0.1.1-alpha",
      "0.1.1",
      "0.2.0",
      "1.0.0-0A",
      "1.0.0-0A.1",
      "1.0.0-A",
      "1.0.0-a",
      "1.0.0",
      "10.0.0",
  };
  std::vector<SemanticVersion> versions;
  for (const char* text : ascending) {
    auto version = parseSemanticVersion(text);
    ASSERT_TRUE(version.has_value()) << text << ": " << version.error();
    // Parsing and printing again must give back exactly the text that was parsed.
    EXPECT_EQ(version->text(), text);
    versions.push_back(std::move(*version));
  }
  // Reduces a strong_ordering to -1, 0 or 1 so that comparing two versions can be matched against
  // comparing their positions in the list.
  const auto sign = [](std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; };
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      // Every ordered pair is checked, each version against itself included; for 0.1.0-2 at index
      // 1 against 0.1.0-10 at index 2 the answer must be less, since 2 < 10 as numbers though not
      // as text.
      EXPECT_EQ(sign(versions[i] <=> versions[j]), sign(i <=> j))
          << ascending[i] << " against " << ascending[j];
    }
  }
  // Build metadata takes no part in the order.
  EXPECT_TRUE(*parseSemanticVersion("0.1.0-alpha.2+build.5") == *parseSemanticVersion("0.1.0-alpha.2"));
  // With build metadata ignored, alpha.2 against alpha.10 decides the order: 2 is less than 10,
  // whatever "zzz" and "aaa" would say.
  EXPECT_TRUE(*parseSemanticVersion("0.1.0-alpha.2+zzz") < *parseSemanticVersion("0.1.0-alpha.10+aaa"));
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "unexpected end of input while parsing version"},
      {"0.1", "unexpected end of input while parsing version"},
      {"0.1.", "invalid version number"},
      {"01.1.0", "invalid version number"},
      {"0.01.0", "invalid version number"},
      {"a.b.c", "invalid version number"},
      {"0.1.0.0", "invalid version number"},
      {"0.1.0-", "invalid pre-release identifier"},
      {"0.1.0-alpha..1", "invalid pre-release identifier"},
      {"0.1.0-alpha_1", "invalid pre-release identifier"},
      {"0.1.0-01", "invalid leading zero in pre-release identifier"},
      {"0.1.0-alpha.01", "invalid leading zero in pre-release identifier"},
      {"0.1.0-alpha.00", "invalid leading zero in pre-release identifier"},
      {"0.1.0+", "invalid build metadata"},
      {"0.1.0+build..1", "invalid build metadata"},
  };
  for (const Case& c : cases) {
    const auto version = parseSemanticVersion(c.text);
    ASSERT_FALSE(version.has_value()) << c.text;
    EXPECT_EQ(version.error(), c.error) << c.text;
  }
  // Zeros that are not leading zeros of a number, and build metadata, which has no numbers.
  for (const char* text : {"0.1.0-0", "0.1.0-0a", "0.1.0-a.0", "0.1.0-0-1", "0.1.0+001", "0.1.0-rc.1+0.01"})
    EXPECT_TRUE(parseSemanticVersion(text).has_value()) << text;
}

// unwrapConstant turns a failed parse into a ConstantParseFailure. Its message is one fixed
// location prefix followed by the parser's own error text, and a successful parse gives back the
// value.
TEST(ConstantParseFailure, NamesWhereItIsReportedAndTheParsersError) {
  struct Case {
    // Each call is wrapped so that it runs inside the try block below rather than while the table
    // is built.
    std::function<void()> unwrap;
    const char* error;
  };
  const Case cases[] = {
      {[] { (void)unwrapConstant(parseUrl("localhost:5173")); }, "relative URL without a base"},
      {[] { (void)unwrapConstant(parseSemanticVersion("0.1")); },
       "unexpected end of input while parsing version"},
      {[] { (void)unwrapConstant(GlobPattern::compile("ma***in")); },
       "wildcards are either regular `*` or recursive `**`"},
  };
  for (const Case& c : cases) {
    try {
      c.unwrap();
      // Reached only when the call returned normally instead of throwing.
      ADD_FAILURE() << c.error << ": nothing was thrown";
    } catch (const ConstantParseFailure& failure) {
      // The prefix is the same for every failure; only the parser's text differs.
      EXPECT_EQ(std::string(failure.what()),
                std::string("src\\lib:16:14: called `Result::unwrap()` on an `Err` value: ") + c.error);
    }
  }
  EXPECT_EQ(unwrapConstant(parseUrl("http://localhost:5173/")).port, 5173);
}

// The default icon is 32 by 32 RGBA, so its data holds 32 × 32 pixels × 4 bytes = 4096 bytes.
TEST(ApplicationContext, DefaultIconIsTheDecoded32PixelImage) {
  const ApplicationContext context = buildApplicationContext(embeddedAssetTable());
  const WindowIcon& icon = context.defaultWindowIcon;
  EXPECT_EQ(icon.width, 32U);
  EXPECT_EQ(icon.height, 32U);
  ASSERT_EQ(icon.rgba.size(), 4096U);

  // libpng's simplified API decodes the same file from the source tree, and the icon's bytes must
  // equal the result exactly.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, QUOLLA_SOURCE_DIR "/icons/32x32.png"), 0);
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the format is set to RGBA before the buffer is sized.
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use packed rows, which matches the icon's layout.
  ASSERT_NE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()), decoded);
  // The constant is referenced, not copied.
  EXPECT_EQ(icon.rgba.data(), defaultWindowIcon().rgba.data());
}

// The context carries an asset source and a capability authority; setup is called on the assets
// before the first lookup.
TEST(ApplicationContext, CarriesTheAssetsAndTheAuthority) {
  const ApplicationContext context = buildApplicationContext(embeddedAssetTable());
  ASSERT_NE(context.assets, nullptr);
  context.assets->setup();
  EXPECT_TRUE(context.assets->get("/index.html").has_value());
  ASSERT_NE(context.capabilities, nullptr);
  // 13 permission manifests are compiled in.
  EXPECT_EQ(context.capabilities->manifests().size(), 13U);
  // A local request for this key from the main window and web view must be granted.
  EXPECT_TRUE(
      context.capabilities->resolveAccess("plugin:fs|exists", "main", "main", RequestOrigin::local()));
}

// Only absolute URLs parse, and a missing path becomes "/". A text without a scheme and "//", an
// empty host, a port above 65535 and a space in the scheme are refused.
TEST(Url, ParsesAbsoluteUrlsAndRejectsOthers) {
  EXPECT_EQ(parseUrl("http://localhost:5173/")->port, 5173);
  EXPECT_EQ(parseUrl("http://localhost")->path, "/");
  EXPECT_EQ(parseUrl("https://example.com:8443/a/b?c")->text(), "https://example.com:8443/a/b?c");
  for (const char* bad : {"", "localhost:5173", "http://", "http://:80/", "http://host:99999/", "ht tp://x/"})
    EXPECT_FALSE(parseUrl(bad).has_value()) << bad;
}

}  // namespace
