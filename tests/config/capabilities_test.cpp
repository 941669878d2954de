// The resolved capability set and the command judgement of the capability authority.

#include <gtest/gtest.h>

#include <fstream>

#include "quolla/config/capabilities.hpp"

namespace {

using namespace quolla::config;

// Reads the expected command keys one per line, skipping blank lines, and sorts them to match the
// order in which allowedCommands yields its keys.
std::vector<std::string> fixtureKeys() {
  std::ifstream in(QUOLLA_FIXTURES_DIR "/allowed-command-keys.txt");
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) keys.push_back(line);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The compiled-in set grants exactly the 106 listed keys, each to local callers in windows
// matching "main". Only plugin:fs|exists holds two grants.
TEST(ResolvedCapabilities, AllowsExactlyTheListedKeys) {
  const ResolvedCapabilities resolved = buildResolvedCapabilities();
  std::vector<std::string> keys;
  for (const auto& [key, grants] : resolved.allowedCommands) keys.push_back(key);
  const auto expected = fixtureKeys();
  ASSERT_EQ(expected.size(), 106U);
  EXPECT_EQ(keys, expected);

  const auto main = GlobPattern::compile("main");
  for (const auto& [key, grants] : resolved.allowedCommands) {
    EXPECT_EQ(grants.size(), key == "plugin:fs|exists" ? 2U : 1U) << key;
    for (const CommandGrant& grant : grants) {
      EXPECT_EQ(grant.context, CallerContext::local());
      EXPECT_EQ(grant.windowPatterns, std::vector<GlobPattern>{*main});
      EXPECT_TRUE(grant.webviewPatterns.empty());
      EXPECT_FALSE(grant.scopeId.has_value());
    }
  }
  EXPECT_TRUE(resolved.deniedCommands.empty());
  EXPECT_TRUE(resolved.commandScopes.empty());
  EXPECT_FALSE(resolved.checksAppCommands);
  ASSERT_EQ(resolved.globalScopes.size(), 1U);
  // The only global scope, for fs, allows every path through the "**" pattern.
  const ScopeLists& fs = resolved.globalScopes.at("fs");
  EXPECT_EQ(fs.allow, (std::vector<ScopeValue>{{{"path", "**"}}}));
  EXPECT_TRUE(fs.deny.empty());
}

CapabilityAuthority defaultAuthority() {
  return CapabilityAuthority(buildPermissionManifests(), buildResolvedCapabilities());
}

// resolveAccess gives the matching grants or nothing. Keys match exactly, with no trimming, case
// folding or missing prefix. Labels must match "main" exactly, and a remote origin gets nothing
// because every compiled-in grant is local.
TEST(CapabilityAuthority, JudgesKeyWindowAndOrigin) {
  const CapabilityAuthority authority(buildPermissionManifests(), buildResolvedCapabilities());
  struct Case {
    const char* key;
    const char* window;
    const char* webview;
    bool local;
    std::size_t grants;  // 0: refused
  };
  const Case cases[] = {
      {"plugin:fs|read_text_file", "main", "main", true, 1},
      {"plugin:fs|exists", "main", "main", true, 2},
      {"plugin:path|join", "main", "main", true, 1},
      {"plugin:dialog|open", "main", "main", true, 1},
      {"plugin:fs|scope-app-index", "main", "main", true, 1},
      {"plugin:fs|read_text_file", "Main", "Main", true, 0},
      {"plugin:fs|read_text_file", "main2", "main2", true, 0},
      {"plugin:fs|read_text_file", "", "", true, 0},
      {"plugin:fs|read_text_file", "main", "main", false, 0},
      {"plugin:fs|exists", "main", "main", false, 0},
      {"plugin:fs|rename", "main", "main", true, 0},
      {"plugin:window|close", "main", "main", true, 0},
      {"plugin:fs|read_text_file ", "main", "main", true, 0},
      {"plugin:FS|read_text_file", "main", "main", true, 0},
      {"fs|read_text_file", "main", "main", true, 0},
      // The web-view label is tried first, the window label after it.
      {"plugin:fs|remove", "main", "other", true, 1},
  };
  for (const auto& c : cases) {
    // A remote origin is any web address; the one used here matches no grant.
    const auto origin = c.local ? RequestOrigin::local() : RequestOrigin::remote("https://example.com/");
    const auto grants = authority.resolveAccess(c.key, c.window, c.webview, origin);
    if (c.grants == 0) {
      EXPECT_FALSE(grants.has_value()) << c.key << " " << c.window << " " << c.local;
    } else {
      ASSERT_TRUE(grants.has_value()) << c.key << " " << c.window;
      EXPECT_EQ(grants->size(), c.grants) << c.key;
    }
  }
  EXPECT_FALSE(authority.checksAppCommands());
  EXPECT_EQ(authority.manifests().size(), 13U);
}

// globalScope turns the raw fs scope into file entries, and it must give the same answer when
// asked a second time.
TEST(CapabilityAuthority, FileScopesComeFromTheGlobalScopeOfFs) {
  const CapabilityAuthority authority = defaultAuthority();
  for (int round = 0; round < 2; ++round) {  // the second answer comes from the cache
    const auto scope = authority.globalScope("fs");
    ASSERT_TRUE(scope.has_value());
    EXPECT_EQ(scope->allow, std::vector<FileScopeEntry>{FileScopeEntry{"**"}});
    EXPECT_TRUE(scope->deny.empty());
  }
  // A plugin with no global scope gets empty lists, not an error.
  const auto none = authority.globalScope("dialog");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->allow.empty() && none->deny.empty());
  const auto grants = authority.resolveAccess("plugin:fs|exists", "main", "main", RequestOrigin::local());
  ASSERT_TRUE(grants.has_value());
  // The fs|exists grants carry no scope id, so their own command scope is empty.
  const auto own = authority.commandScope(*grants);
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->allow.empty() && own->deny.empty());
}

// Denied commands, remote grants and command scopes are not used by the compiled-in set; a
// hand-made set pins down how the authority treats them.
TEST(CapabilityAuthority, DeniedKeysRemoteGrantsAndCommandScopes) {
  // These literal patterns compile, so the result is dereferenced directly.
  const auto pattern = [](const char* text) { return *GlobPattern::compile(text); };
  // Local callers in windows matching w*, tied to command scope 7.
  CommandGrant local{CallerContext::local(), {pattern("w*")}, {}, 7};
  // One remote origin in the main window, with no command scope.
  CommandGrant remote{
      {CallerContext::Kind::Remote, "https://trusted.example/"}, {pattern("main")}, {}, std::nullopt};
  ResolvedCapabilities set;
  set.allowedCommands["plugin:fs|read_dir"] = {local, remote};
  set.allowedCommands["plugin:fs|remove"] = {local};
  // A deny for the same key in any window.
  set.deniedCommands["plugin:fs|remove"] = {
      CommandGrant{CallerContext::local(), {pattern("*")}, {}, std::nullopt}};
  // Scope 7 allows a plain string and a map with a path, and denies a map whose path is null.
  set.commandScopes[7] =
      ScopeLists{{ScopeValue("/data/**"), ScopeValue{{"path", "/more"}}}, {ScopeValue{{"path", nullptr}}}};
  // A global fs scope holding a number, which cannot become a file entry.
  set.globalScopes["fs"] = ScopeLists{{ScopeValue(42)}, {}};
  const CapabilityAuthority authority({}, std::move(set));

  // The deny wins over the local allow, though "window" matches w*.
  EXPECT_FALSE(
      authority.resolveAccess("plugin:fs|remove", "window", "window", RequestOrigin::local()).has_value());
  // Only the grant whose origin matches is returned; another remote origin gets nothing.
  const auto fromRemote = authority.resolveAccess("plugin:fs|read_dir", "main", "main",
                                                  RequestOrigin::remote("https://trusted.example/"));
  ASSERT_TRUE(fromRemote.has_value());
  EXPECT_EQ(*fromRemote, std::vector<CommandGrant>{remote});
  EXPECT_FALSE(authority.resolveAccess("plugin:fs|read_dir", "main", "main",
                                       RequestOrigin::remote("https://other.example/")));
  // The web view "x" matches no pattern, but the window label "window" matches w*, so the local
  // grant applies.
  const auto fromLocal = authority.resolveAccess("plugin:fs|read_dir", "window", "x", RequestOrigin::local());
  ASSERT_TRUE(fromLocal.has_value());
  EXPECT_EQ(*fromLocal, std::vector<CommandGrant>{local});

  const auto own = authority.commandScope(*fromLocal);
  ASSERT_TRUE(own.has_value());
  // A string and a map with a path both become entries, and a null path stays as an entry with no
  // path.
  EXPECT_EQ(own->allow, (std::vector<FileScopeEntry>{{"/data/**"}, {"/more"}}));
  EXPECT_EQ(own->deny, (std::vector<FileScopeEntry>{{std::nullopt}}));

  // The number fails the conversion, and the error message includes the value.
  const auto bad = authority.globalScope("fs");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("42"), std::string::npos);
}

// Only a string, or a map with a path entry, converts. A numeric path, other keys, numbers,
// booleans, arrays and an empty value fail.
TEST(FileScopeEntry, ConvertsStringsAndMapsWithPath) {
  EXPECT_EQ(toFileScopeEntry(ScopeValue("/a")), FileScopeEntry{"/a"});
  EXPECT_EQ(toFileScopeEntry(ScopeValue{{"path", "$HOME/**"}}), FileScopeEntry{"$HOME/**"});
  for (const ScopeValue& bad : {ScopeValue(1), ScopeValue(true), ScopeValue::array({"/a"}),
                                ScopeValue{{"other", "/a"}}, ScopeValue{{"path", 3}}, ScopeValue()})
    EXPECT_FALSE(toFileScopeEntry(bad).has_value()) << bad.dump();
}

}  // namespace
