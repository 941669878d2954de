// The application context assembled from the generated constants, in a fixed order:
// configuration, asset table, package information, manifests, resolved capabilities, authority.

#include "quolla/config/application_context.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/core.h>

#include "generated.hpp"
#include "quolla/config/constant_failure.hpp"

namespace quolla::config {

namespace {

// Accepts only a whole run of decimal digits, with no leading zero unless the number is just "0":
// "0" gives 0 but "07" and "" give nothing. A sign, a space or a second dot stops from_chars
// before the end and is refused. A value beyond 64 bits makes from_chars report an error and is
// refused too.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The dot-separated identifiers of a pre-release or of build metadata.
std::vector<std::string_view> identifiersOf(std::string_view text) {
  // Splitting runs while start is at most the size, so every dot yields a piece, empty ones
  // included. "rc.1" gives ["rc", "1"], "" gives [""] and "a..b" gives ["a", "", "b"].
  std::vector<std::string_view> identifiers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    identifiers.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return identifiers;
}

// An empty identifier counts as all digits, so two empty pre-release lists compare equal below.
bool isDigits(std::string_view identifier) {
  return std::ranges::all_of(identifier, [](char c) { return c >= '0' && c <= '9'; });
}

// An empty text or any empty piece fails, because identifiersOf always yields at least one piece.
// "1.0.0+" is therefore refused, and so is "1.0.0-a..b".
bool isIdentifierText(std::string_view text) {
  return std::ranges::all_of(identifiersOf(text), [](std::string_view identifier) {
    return !identifier.empty() && std::ranges::all_of(identifier, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
  });
}

// Numeric identifiers by their number (any length: they carry no leading zero, so the shorter is
// the smaller), numeric before alphanumeric, alphanumeric ones by their ASCII text.
std::strong_ordering compareIdentifiers(std::string_view a, std::string_view b) {
  // Example: "9" against "10" are both numeric with lengths 1 and 2, so "9" is less; "alpha"
  // against "1" puts "1" first.
  const bool numericA = isDigits(a);
  const bool numericB = isDigits(b);
  if (numericA != numericB) return numericA ? std::strong_ordering::less : std::strong_ordering::greater;
  if (numericA && a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

}  // namespace

// ---- URL ----------------------------------------------------------------------------------------

std::expected<Url, std::string> parseUrl(std::string_view text) {
  // The scheme must be non-empty and end at the first "://"; "//host" and "host" are both refused
  // here.
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0)
    return std::unexpected("relative URL without a base");
  Url url;
  url.scheme = std::string(text.substr(0, schemeEnd));
  for (const char c : url.scheme)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '-' || c == '.'))
      return std::unexpected("invalid scheme");
  std::string_view rest = text.substr(schemeEnd + 3);
  const std::size_t pathStart = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, pathStart);
  url.path = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
  if (authority.empty()) return std::unexpected("empty host");
  // The last colon splits off the port, parsed into 16 bits. "localhost:8080" gives port 8080,
  // while "h:" and "h:70000" are refused as invalid port numbers.
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size())
      return std::unexpected("invalid port number");
    url.port = value;
    authority = authority.substr(0, colon);
  }
  // Checked again after removing the port, so ":8080" with nothing before the colon is refused.
  if (authority.empty()) return std::unexpected("empty host");
  // Rejecting "@" means a user part such as "user@host" is never accepted.
  for (const char c : authority)
    if (c == ' ' || c == '@' || c == '<' || c == '>') return std::unexpected("invalid domain character");
  url.host = std::string(authority);
  return url;
}

// The port is written only when present, so the text of a parsed URL puts back its scheme, host,
// port and path.
std::string Url::text() const {
  return scheme + "://" + host + (port ? fmt::format(":{}", *port) : std::string()) + path;
}

// ---- semantic version ---------------------------------------------------------------------------

std::expected<SemanticVersion, std::string> parseSemanticVersion(std::string_view text) {
  // Build metadata is cut at the first "+" before the pre-release is looked for. Example
  // "1.2.3-rc.1+b-5": metadata "b-5", pre-release "rc.1", core "1.2.3". The dash inside the
  // metadata never starts a pre-release.
  SemanticVersion version;
  std::string_view core = text;
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.buildMetadata = std::string(core.substr(plus + 1));
    if (!isIdentifierText(version.buildMetadata)) return std::unexpected("invalid build metadata");
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.preRelease = std::string(core.substr(dash + 1));
    if (!isIdentifierText(version.preRelease)) return std::unexpected("invalid pre-release identifier");
    // Only numeric pre-release identifiers must avoid leading zeros: "01" is refused, "0a" passes.
    for (const std::string_view identifier : identifiersOf(version.preRelease))
      if (identifier.size() > 1 && identifier.front() == '0' && isDigits(identifier))
        return std::unexpected("invalid leading zero in pre-release identifier");
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    const std::string_view piece = i < 2 ? core.substr(0, dot) : core;
    if (i < 2 && dot == std::string_view::npos)
      return std::unexpected("unexpected end of input while parsing version");
    const auto number = parseNumber(piece);
    if (!number) return std::unexpected("invalid version number");
    *parts[i] = *number;
    if (i < 2) core = core.substr(dot + 1);
  }
  return version;
}

std::string SemanticVersion::text() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!preRelease.empty()) out += "-" + preRelease;
  if (!buildMetadata.empty()) out += "+" + buildMetadata;
  return out;
}

// Build metadata takes no part in ordering. A version without a pre-release orders after one with
// it, so "1.0.0-rc.1" < "1.0.0".
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  if (a.preRelease.empty() != b.preRelease.empty())
    return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::vector<std::string_view> left = identifiersOf(a.preRelease);
  const std::vector<std::string_view> right = identifiersOf(b.preRelease);
  // Example: "rc" < "rc.1" because the pieces agree up to the shorter list.
  for (std::size_t index = 0; index < left.size() && index < right.size(); ++index)
    if (auto order = compareIdentifiers(left[index], right[index]); order != 0) return order;
  // A longer set of identifiers that begins with the shorter one orders after it.
  return left.size() <=> right.size();
}

// Equality follows the ordering, so "1.0.0+a" equals "1.0.0+b".
bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
  return (a <=> b) == 0;
}

// ---- the context --------------------------------------------------------------------------------

Url generated::parseConstantUrl(std::string_view text) {
  // A parse error goes to unwrapConstant instead of being returned to the caller.
  return unwrapConstant(parseUrl(text));
}

std::string_view applicationIdentifier() noexcept {
  return generated::identifier();
}

WindowIcon defaultWindowIcon() noexcept {
  // The icon is square; both width and height are kDefaultIconSize.
  return {generated::defaultIconRgba(), generated::kDefaultIconSize, generated::kDefaultIconSize};
}

// The package version text is parsed through unwrapConstant, like other constants.
ApplicationContext buildApplicationContext(AssetTableData assets) {
  ApplicationContext context;
  context.config = generated::configuration();
  context.assets = std::make_unique<AssetTable>(assets);

  const generated::PackageConstants& package = generated::package();
  context.package.name = std::string(package.name);
  context.package.version = unwrapConstant(parseSemanticVersion(package.version));
  context.package.authors = package.authors;
  context.package.description = package.description;
  context.package.buildName = package.buildName;

  // The manifests and resolved capabilities are moved into the authority, so the context reaches
  // them only through it.
  ManifestMap manifests = buildPermissionManifests();
  ResolvedCapabilities resolved = buildResolvedCapabilities();
  context.capabilities = std::make_unique<CapabilityAuthority>(std::move(manifests), std::move(resolved));
  context.defaultWindowIcon = defaultWindowIcon();
  return context;
}

}  // namespace quolla::config
