// The configuration document, the permission manifests, the resolved capability set and the
// default window icon, written as constants of the executable.

#include "configuration.hpp"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include <fmt/core.h>
#include <png.h>

#include "emit.hpp"
#include "manifests.hpp"
#include "window.hpp"

namespace quolla::config::build {

namespace {

using nlohmann::json;

nlohmann::json readJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return json::parse(in);
}

std::string lit(std::string_view text) {
  return cppLiteral(text);
}

std::string emitTexts(std::string_view name, const std::vector<std::string>& texts) {
  if (texts.empty()) return fmt::format("constexpr Texts {}{{}};\n", name);
  std::string out = fmt::format("constexpr std::string_view {}Data[] = {{", name);
  for (const auto& text : texts) out += lit(text) + ", ";
  out += fmt::format("}};\nconstexpr Texts {}{{{}Data}};\n", name, name);
  return out;
}

std::vector<std::string> jsonTexts(const std::vector<json>& values) {
  std::vector<std::string> out;
  for (const auto& value : values) out.push_back(value.dump());
  return out;
}

std::string emitManifests(const std::map<std::string, Manifest>& manifests) {
  std::string out;
  std::string table = "constexpr ManifestConstant kManifests[] = {\n";
  int m = 0;
  for (const auto& [name, manifest] : manifests) {
    const std::string prefix = fmt::format("kManifest{}", m);
    out += emitTexts(prefix + "Default", manifest.defaultSet);
    std::string entries = fmt::format("constexpr EntryConstant {}Entries[] = {{\n", prefix);
    int e = 0;
    for (const auto& [identifier, entry] : manifest.entries) {
      const std::string entryPrefix = fmt::format("{}Entry{}", prefix, e++);
      out += emitTexts(entryPrefix + "Allowed", entry.allowed);
      out += emitTexts(entryPrefix + "Denied", entry.denied);
      out += emitTexts(entryPrefix + "Scope",
                       entry.allowedScope ? jsonTexts(*entry.allowedScope) : std::vector<std::string>{});
      entries += fmt::format("    {{{}, {}Allowed, {}Denied, {}, {}Scope}},\n", lit(identifier), entryPrefix,
                             entryPrefix, entry.allowedScope ? "true" : "false", entryPrefix);
    }
    entries += "};\n";
    if (manifest.entries.empty())
      entries = fmt::format("constexpr std::span<const EntryConstant> {}Entries{{}};\n", prefix);
    std::string sets = fmt::format("constexpr SetConstant {}Sets[] = {{\n", prefix);
    int s = 0;
    for (const auto& [identifier, members] : manifest.sets) {
      const std::string setPrefix = fmt::format("{}Set{}", prefix, s++);
      out += emitTexts(setPrefix, members);
      sets += fmt::format("    {{{}, {}}},\n", lit(identifier), setPrefix);
    }
    sets += "};\n";
    if (manifest.sets.empty())
      sets = fmt::format("constexpr std::span<const SetConstant> {}Sets{{}};\n", prefix);
    out += entries + sets;
    table +=
        fmt::format("    {{{}, true, {}Default, {}Entries, {}Sets}},\n", lit(name), prefix, prefix, prefix);
    ++m;
  }
  return out + table + "};\n";
}

std::string emitCommands(std::string_view name, const std::map<std::string, std::vector<Grant>>& commands) {
  if (commands.empty()) return fmt::format("constexpr std::span<const CommandConstant> {}{{}};\n", name);
  std::string out;
  std::string table = fmt::format("constexpr CommandConstant {}[] = {{\n", name);
  int c = 0;
  for (const auto& [key, grants] : commands) {
    const std::string prefix = fmt::format("{}Command{}", name, c++);
    std::string grantTable = fmt::format("constexpr GrantConstant {}Grants[] = {{\n", prefix);
    int g = 0;
    for (const Grant& grant : grants) {
      const std::string grantPrefix = fmt::format("{}Grant{}", prefix, g++);
      out += emitTexts(grantPrefix + "Windows", grant.windows);
      out += emitTexts(grantPrefix + "Webviews", grant.webviews);
      grantTable += fmt::format("    {{{}Windows, {}Webviews, {}, {}U}},\n", grantPrefix, grantPrefix,
                                grant.scopeId ? "true" : "false", grant.scopeId.value_or(0));
    }
    out += grantTable + "};\n";
    table += fmt::format("    {{{}, {}Grants}},\n", lit(key), prefix);
  }
  return out + table + "};\n";
}

std::string emitCapabilities(const Resolved& resolved, bool checksAppCommands) {
  std::string out = emitCommands("kAllowed", resolved.allowed) + emitCommands("kDenied", resolved.denied);
  std::string scopes = "constexpr CommandScopeConstant kCommandScopes[] = {\n";
  for (const auto& [id, lists] : resolved.commandScopes) {
    out += emitTexts(fmt::format("kCommandScope{}Allow", id), jsonTexts(lists.allow));
    out += emitTexts(fmt::format("kCommandScope{}Deny", id), jsonTexts(lists.deny));
    scopes += fmt::format("    {{{}U, kCommandScope{}Allow, kCommandScope{}Deny}},\n", id, id, id);
  }
  scopes += "};\n";
  if (resolved.commandScopes.empty())
    scopes = "constexpr std::span<const CommandScopeConstant> kCommandScopes{};\n";
  std::string global = "constexpr GlobalScopeConstant kGlobalScopes[] = {\n";
  int i = 0;
  for (const auto& [name, lists] : resolved.globalScopes) {
    out += emitTexts(fmt::format("kGlobalScope{}Allow", i), jsonTexts(lists.allow));
    out += emitTexts(fmt::format("kGlobalScope{}Deny", i), jsonTexts(lists.deny));
    global += fmt::format("    {{{}, kGlobalScope{}Allow, kGlobalScope{}Deny}},\n", lit(name), i, i);
    ++i;
  }
  global += "};\n";
  if (resolved.globalScopes.empty())
    global = "constexpr std::span<const GlobalScopeConstant> kGlobalScopes{};\n";
  out += scopes + global;
  out += fmt::format(
      "constexpr CapabilityConstants kCapabilities{{{}, kAllowed, kDenied, kCommandScopes, "
      "kGlobalScopes}};\n",
      checksAppCommands ? "true" : "false");
  return out;
}

std::vector<std::uint8_t> decodeIcon(const std::filesystem::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, png.c_str()) == 0)
    throw std::runtime_error("cannot read " + png.string() + ": " + image.message);
  image.format = PNG_FORMAT_RGBA;
  if (image.width != 32 || image.height != 32) {
    png_image_free(&image);
    throw std::runtime_error(png.string() + " is not 32 by 32 pixels");
  }
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0)
    throw std::runtime_error("cannot decode " + png.string() + ": " + image.message);
  return rgba;
}

}  // namespace

int generateConfiguration(const std::filesystem::path& configDir, const std::filesystem::path& iconPng,
                          const std::string& output) {
  try {
    const json app = readJson(configDir / "app.json");
    const auto manifests = readManifests(configDir / "permissions");
    json capability;
    int capabilityCount = 0;
    for (const auto& item : std::filesystem::directory_iterator(configDir / "capabilities")) {
      if (item.path().extension() != ".json") continue;
      capability = readJson(item.path());
      ++capabilityCount;
    }
    if (capabilityCount != 1) throw std::runtime_error("expected exactly one capability file");
    for (const auto& window : capability.at("windows")) {
      bool known = false;
      for (const auto& configured : app.at("app").at("windows"))
        known = known || configured.at("label") == window;
      if (!known) throw std::runtime_error("the capability names a window the configuration lacks");
    }
    const Resolved resolved = resolveCapability(capability, manifests);
    // The application defines no commands of its own, so their keys are not judged.
    const bool checksAppCommands = false;
    const std::vector<std::uint8_t> icon = decodeIcon(iconPng);

    std::string out;
    out += "// Generated by quolla-config-build from config/app.json, config/permissions/,\n";
    out += "// config/capabilities/ and icons/32x32.png. Do not edit.\n";
    out += "#include \"generated.hpp\"\n\n";
    out += "namespace quolla::config::generated {\nnamespace {\n\n";
    out += emitManifests(manifests) + "\n" + emitCapabilities(resolved, checksAppCommands) + "\n";
    const json& package = app.at("package");
    out += fmt::format(
        "constexpr PackageConstants kPackage{{{}, {}, {}, {}, {}}};\n\n",
        lit(app.at("productName").get<std::string>()), lit(app.at("version").get<std::string>()),
        lit(package.at("authors").get<std::string>()), lit(package.at("description").get<std::string>()),
        lit(package.at("buildName").get<std::string>()));
    out += fmt::format("constexpr std::string_view kIdentifier = {};\n\n",
                       lit(app.at("identifier").get<std::string>()));
    out += fmt::format("// {}, decoded: 32 by 32 pixels, RGBA, rows top to bottom.\n",
                       iconPng.filename().string());
    out += fmt::format("const unsigned char kIcon[{}] =\n{};\n\n", icon.size() + 1,
                       cppLiteral(std::string_view(reinterpret_cast<const char*>(icon.data()), icon.size())));
    out += "}  // namespace\n\n";
    out += "std::span<const ManifestConstant> manifests() noexcept { return kManifests; }\n";
    out += "const CapabilityConstants& capabilities() noexcept { return kCapabilities; }\n";
    out += "const PackageConstants& package() noexcept { return kPackage; }\n";
    out += "std::string_view identifier() noexcept { return kIdentifier; }\n";
    out += fmt::format(
        "std::span<const std::uint8_t> defaultIconRgba() noexcept {{ return {{kIcon, {}}}; }}\n\n",
        icon.size());

    out += "ApplicationConfig configuration() {\n  ApplicationConfig config;\n";
    out += fmt::format("  config.productName = std::string({});\n",
                       lit(app.at("productName").get<std::string>()));
    out += fmt::format("  config.version = std::string({});\n", lit(app.at("version").get<std::string>()));
    out += "  config.identifier = std::string(kIdentifier);\n";
    for (const auto& window : app.at("app").at("windows")) out += emitWindow(window);
    const json& build = app.at("build");
    out +=
        fmt::format("  config.devUrl = parseConstantUrl({});\n", lit(build.at("devUrl").get<std::string>()));
    out += fmt::format("  config.frontendDist = std::filesystem::path({});\n",
                       lit(build.at("frontendDist").get<std::string>()));
    for (const auto& icon_path : app.at("bundle").at("icon"))
      out += fmt::format("  config.bundleIcons.emplace_back({});\n", lit(icon_path.get<std::string>()));
    const json& csp = app.at("app").at("security").at("csp");
    if (!csp.is_null())
      out += fmt::format("  config.contentSecurityPolicy = std::string({});\n", lit(csp.get<std::string>()));
    if (!app.at("plugins").empty())
      throw std::runtime_error("plugin settings are not supported by this build step yet");
    out += "  return config;\n}\n\n}  // namespace quolla::config::generated\n";
    return writeIfChanged(output, out) ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "configuration: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace quolla::config::build
