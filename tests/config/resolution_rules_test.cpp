// The build step's rules on small manifests of their own: naming, set expansion across manifests,
// grants per reference, denied commands, command scopes and global scopes.

#include <gtest/gtest.h>

#include "manifests.hpp"

namespace {

using namespace quolla::config::build;
using nlohmann::json;

// The fixture manifests are read once, on first use, into a function-local static, so every test
// shares one map keyed by manifest name; at() throws for an unknown name.
const std::map<std::string, Manifest>& fixtures() {
  static const auto manifests = readManifests(QUOLLA_FIXTURES_DIR "/rules");
  return manifests;
}

TEST(ResolutionRules, NamingRulesMakeAllowAndDenyEntries) {
  const Manifest& notes = fixtures().at("notes");
  EXPECT_EQ(notes.entries.size(), 8U);  // three commands twice, "reading", "places"
  // deny-erase lists the command only under denied and allows nothing, so a deny entry never
  // grants.
  EXPECT_EQ(notes.entries.at("allow-erase").allowed, std::vector<std::string>{"erase"});
  EXPECT_EQ(notes.entries.at("deny-erase").denied, std::vector<std::string>{"erase"});
  EXPECT_TRUE(notes.entries.at("deny-erase").allowed.empty());
}

TEST(ResolutionRules, ReferencesExpandIntoGrantsScopesAndDenials) {
  const json capability = {
      {"windows", {"main"}},
      {"permissions",
       {"notes:default",
        "notes:reading-and-places",
        "notes:deny-erase",
        {{"identifier", "notes:allow-write"}, {"allow", {{{"path", "/notes/**"}}}}},
        {{"identifier", "notes:places"}, {"allow", {{{"path", "**"}}}}, {"deny", {"/secret"}}}}},
  };
  // Plain string references grant with no scope; the object reference on "notes:allow-write" is
  // expected to become a command scope tied to the write grant, and the one on "notes:places" to
  // become the global scope of "notes".
  const Resolved resolved = resolveCapability(capability, fixtures());

  std::map<std::string, std::size_t> grantCounts;
  // Counting grants per key, rather than comparing whole grants, pins down how many references
  // reach each command.
  for (const auto& [key, grants] : resolved.allowed) grantCounts[key] = grants.size();
  // "read" is reached through allow-read and twice through "reading"; the core manifest loses its
  // "core:" prefix.
  EXPECT_EQ(grantCounts, (std::map<std::string, std::size_t>{{"plugin:notes|read", 3},
                                                             {"plugin:notes|peek", 2},
                                                             {"plugin:notes|write", 1},
                                                             {"plugin:tools|hammer", 1}}));
  // Every grant for read comes from a plain string reference, so none carries a scope id and each
  // carries the capability's one window.
  for (const auto& grant : resolved.allowed.at("plugin:notes|read")) {
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"});
    EXPECT_FALSE(grant.scopeId.has_value());
  }
  // The deny reference yields exactly one denied key, in the same "plugin:<manifest>|<command>"
  // form as the allowed keys.
  ASSERT_EQ(resolved.denied.size(), 1U);
  EXPECT_EQ(resolved.denied.begin()->first, "plugin:notes|erase");

  // The write grant's scopeId is the key into commandScopes, and its allow list is the object
  // reference's allow array as written.
  const auto& write = resolved.allowed.at("plugin:notes|write").front();
  ASSERT_TRUE(write.scopeId.has_value());
  EXPECT_EQ(resolved.commandScopes.at(*write.scopeId).allow, (std::vector<json>{{{"path", "/notes/**"}}}));

  // The global scope is keyed by the bare manifest name and holds the allow and deny lists exactly
  // as given.
  ASSERT_EQ(resolved.globalScopes.size(), 1U);
  EXPECT_EQ(resolved.globalScopes.at("notes").allow, (std::vector<json>{{{"path", "**"}}}));
  EXPECT_EQ(resolved.globalScopes.at("notes").deny, (std::vector<json>{"/secret"}));
}

TEST(ResolutionRules, UnknownReferencesAndRemoteContextsStopTheBuild) {
  const json unknowns[] = {
      {{"windows", {"main"}}, {"permissions", {"notes:allow-fly"}}},
      {{"windows", {"main"}}, {"permissions", {"nowhere:default"}}},
      {{"windows", {"main"}}, {"permissions", {"no-manifest-name"}}},
      {{"windows", {"main"}}, {"remote", {"https://example.com/*"}}, {"permissions", {"notes:default"}}},
  };
  // The cases are an unknown command in a known manifest, an unknown manifest, a reference with no
  // manifest name, and a capability with a remote entry; the dump names the failing case.
  for (const auto& capability : unknowns)
    EXPECT_THROW(resolveCapability(capability, fixtures()), std::runtime_error) << capability.dump();
}

}  // namespace
