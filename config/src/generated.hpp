#pragma once
// The shapes of the constants that the build step generates (config/build writes them into the
// build tree). Only the library's own sources include this.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "quolla/config/application_context.hpp"

namespace quolla::config::generated {

using Texts = std::span<const std::string_view>;

struct EntryConstant {
  std::string_view identifier;
  Texts allowedCommands;
  Texts deniedCommands;
  bool hasAllowedScope;
  Texts allowedScope;  // JSON texts
};

struct SetConstant {
  std::string_view identifier;
  Texts permissions;
};

struct ManifestConstant {
  std::string_view name;
  bool hasDefaultSet;
  Texts defaultSet;
  std::span<const EntryConstant> entries;  // in identifier order
  std::span<const SetConstant> sets;       // in identifier order
};

struct GrantConstant {
  Texts windows;
  Texts webviews;
  bool hasScopeId;
  std::uint64_t scopeId;
};

struct CommandConstant {
  std::string_view key;
  std::span<const GrantConstant> grants;
};

struct GlobalScopeConstant {
  std::string_view name;
  Texts allow;  // JSON texts
  Texts deny;
};

struct CommandScopeConstant {
  std::uint64_t id;
  Texts allow;
  Texts deny;
};

struct CapabilityConstants {
  bool checksAppCommands;
  std::span<const CommandConstant> allowed;
  std::span<const CommandConstant> denied;
  std::span<const CommandScopeConstant> commandScopes;
  std::span<const GlobalScopeConstant> globalScopes;
};

struct PackageConstants {
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
  std::string_view buildName;
};

// A URL constant of the configuration, parsed; throws the fatal start-up failure when it does not.
Url parseConstantUrl(std::string_view text);

std::span<const ManifestConstant> manifests() noexcept;
const CapabilityConstants& capabilities() noexcept;
const PackageConstants& package() noexcept;
std::string_view identifier() noexcept;
// The configuration record; every text is a new copy of a constant.
ApplicationConfig configuration();
std::span<const std::uint8_t> defaultIconRgba() noexcept;
inline constexpr std::uint32_t kDefaultIconSize = 32;

}  // namespace quolla::config::generated
