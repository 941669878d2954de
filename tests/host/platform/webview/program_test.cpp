// The Windows program itself, started as the user starts it but with the stand-in runtime as its
// WebView2Loader.dll: the first page, the answers of the app-local origin, the bridge's refusals
// and answers on both transports, the front end's seven calls on a real folder, a remote page
// refused, a failed renderer, and the exit codes. Each test runs its own copy of the program in a
// folder of its own.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <regex>
#include <sstream>
#include <utility>

#include "standin_link.hpp"
#include "temporary_folder.hpp"
#include "window_driver.hpp"

namespace quolla::testing {
namespace {

// A path of the build machine as wine shows it.
std::filesystem::path fromBuild(std::string path) {
  for (auto& c : path) {
    if (c == '/') c = '\\';
  }
  return std::filesystem::path(L"Z:" + std::filesystem::path(path).wstring());
}

std::string percentEncoded(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

// The text of the JavaScript string literal at the start of `source`.
std::string stringLiteral(std::string_view source) {
  std::string out;
  if (source.empty() || source.front() != '"') return out;
  for (std::size_t at = 1; at < source.size(); ++at) {
    const char c = source[at];
    if (c == '"') return out;
    if (c != '\\' || at + 1 >= source.size()) {
      out += c;
      continue;
    }
    const char escaped = source[++at];
    if (escaped == 'u' && at + 4 < source.size()) {
      out += char(std::stoi(std::string(source.substr(at + 1, 4)), nullptr, 16));  // the key is ASCII
      at += 4;
    } else if (escaped == 'x' && at + 2 < source.size()) {
      out += char(std::stoi(std::string(source.substr(at + 1, 2)), nullptr, 16));
      at += 2;
    } else {
      out += escaped;
    }
  }
  return {};
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

constexpr const char* appOrigin = "http://quolla.localhost";

// One run of the program in a folder of its own, beside the stand-in runtime.
class Program {
 public:
  // `standIn` sets the stand-in's own switches (QUOLLA_STANDIN_FAIL, QUOLLA_STANDIN_HOLD).
  explicit Program(std::initializer_list<std::pair<const char*, const char*>> standIn = {}) {
    std::filesystem::copy_file(fromBuild(QUOLLA_PROGRAM), folder_ / "quolla.exe");
    std::filesystem::copy_file(fromBuild(QUOLLA_STANDIN), folder_ / "WebView2Loader.dll");
    // The switches reach the program through its environment, and are taken back from this
    // process's own once it has started, so that later tests start without them.
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    for (const auto& [name, value] : standIn) {
      char held[1024];
      const DWORD length = GetEnvironmentVariableA(name, held, sizeof held);
      before.emplace_back(name, length > 0 && length < sizeof held
                                    ? std::optional<std::string>(std::string(held, length))
                                    : std::nullopt);
      SetEnvironmentVariableA(name, value);
    }

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    errors_ = CreateFileW((folder_ / "stderr.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errors_;
    startup.hStdOutput = errors_;
    std::wstring commandLine = L"\"" + (folder_ / "quolla.exe").wstring() + L"\" ignored --arguments";
    PROCESS_INFORMATION started{};
    if (CreateProcessW((folder_ / "quolla.exe").c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, folder_.path().c_str(), &startup, &started)) {
      process_ = started.hProcess;
      processId_ = started.dwProcessId;
      CloseHandle(started.hThread);
    }
    for (const auto& [name, value] : before)
      SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
  }

  ~Program() {
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 10000);
      }
      CloseHandle(process_);
    }
    if (errors_ != INVALID_HANDLE_VALUE) CloseHandle(errors_);
  }

  [[nodiscard]] bool started() const { return process_ != nullptr; }
  [[nodiscard]] DWORD processId() const { return processId_; }

  // Connected, and the first page answered; the bridge key read from the page scripts.
  ::testing::AssertionResult ready() {
    if (!started()) return ::testing::AssertionFailure() << "the program did not start";
    if (!link.accept()) return ::testing::AssertionFailure() << link.failure();
    first = link.waitForState(
        [](const Json& state) {
          return !state["documents"].empty() && state["documents"][0].contains("answer");
        },
        "the program's first page to be answered");
    if (first.is_null()) return ::testing::AssertionFailure() << link.failure();
    for (const auto& script : first["scripts"]) {
      const auto text = script.get<std::string>();
      if (const auto at = text.find("const invokeKey = "); at != std::string::npos) {
        key = stringLiteral(std::string_view(text).substr(at + 18));
      }
    }
    if (key.size() != 20) return ::testing::AssertionFailure() << "no bridge key in the page scripts";
    return ::testing::AssertionSuccess();
  }

  // The exit code once the process has ended, or -1 when it has not within the limit.
  int exitCode(std::chrono::milliseconds limit = 20s) {
    if (process_ == nullptr || WaitForSingleObject(process_, DWORD(limit.count())) != WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return int(code);
  }

  std::string errors() { return readFile(folder_ / "stderr.txt"); }

  // One bridge call on the scheme transport, with the headers a page sends (the body's length
  // among them); `change` edits them. The stand-in's whole account of it: {"answered": false}
  // alone when no answer came in `wait` ms.
  Json send(const std::string& command, const Json& payload,
            const std::function<void(Json& headers)>& change = nullptr, int wait = 10000) {
    const bool raw = payload.is_binary();
    // Bytes travel on the link as an array of byte values (a JSON binary would not).
    Json body = raw ? Json(std::vector<std::uint8_t>(payload.get_binary())) : bytesOf(payload.dump());
    Json headers =
        Json::array({Json::array({"Origin", appOrigin}),
                     Json::array({"Content-Type", raw ? "application/octet-stream" : "application/json"}),
                     Json::array({"Ipc-Callback", "1001"}), Json::array({"Ipc-Error", "1002"}),
                     Json::array({"Ipc-Invoke-Key", key}),
                     Json::array({"Ipc-Body-Length", std::to_string(body.size())})});
    if (change) change(headers);
    return link.request("POST", "http://ipc.localhost/" + percentEncoded(command), headers, body, wait);
  }

  // The program's answer to a bridge call; null when there was none, and `failure()` says why.
  Json call(const std::string& command, const Json& payload,
            const std::function<void(Json& headers)>& change = nullptr, int wait = 10000) {
    return responseOf(send(command, payload, change, wait), command);
  }

  // The program's answer to a request for an asset of the app-local origin, or null.
  Json get(const std::string& path) {
    return responseOf(link.request("GET", std::string(appOrigin) + path), path);
  }
  Json responseOf(const Json& outcome, const std::string& what) {
    if (outcome.is_object() && outcome.contains("response")) return outcome["response"];
    failure_ = what + ": " + (outcome.is_null() ? link.failure() : "no answer, " + outcome.dump());
    return nullptr;
  }
  [[nodiscard]] const std::string& failure() const { return failure_; }

  StandInLink link;
  Json first;
  std::string key;

 private:
  // Removed once the destructor has ended the program and closed its output.
  TemporaryFolder folder_{"quolla-program-"};
  HANDLE errors_ = INVALID_HANDLE_VALUE;
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  std::string failure_;
};

Json withoutHeader(Json headers, std::string_view name) {
  Json kept = Json::array();
  for (const auto& header : headers) {
    if (header[0] != name) kept.push_back(header);
  }
  return kept;
}

void setHeader(Json& headers, std::string_view name, std::string value) {
  headers = withoutHeader(headers, name);
  headers.push_back(Json::array({name, std::move(value)}));
}

Json jsonOf(const Json& response) {
  return Json::parse(textOf(response), nullptr, false);
}

TEST(Program, LoadsItsFirstPageAndAnswersEveryAssetAsServed) {
  Program program;
  ASSERT_TRUE(program.ready());

  // The data folder exists before the runtime is asked for the environment.
  const auto& environment = program.first["environments"][0];
  EXPECT_TRUE(environment["userDataFolder"].get<std::string>().ends_with("\\com.brasko.quolla"))
      << environment["userDataFolder"];
  EXPECT_EQ(environment["userDataFolderExists"], true);
  EXPECT_TRUE(environment["browserFolder"].is_null());
  EXPECT_EQ(program.first["navigations"][0]["uri"], "http://quolla.localhost/");

  // The path set publishes Windows' separator and delimiter; every script is in before the page.
  bool separators = false;
  for (const auto& script : program.first["scripts"]) {
    separators |= script.get<std::string>().find(R"({ sep: "\\", delimiter: ";" })") != std::string::npos;
  }
  EXPECT_TRUE(separators);
  EXPECT_EQ(program.first["documents"][0]["scripts"], program.first["scripts"].size());

  const Json page = program.first["documents"][0]["answer"]["response"];
  ASSERT_EQ(page["status"], 200);
  EXPECT_EQ(headerOf(page, "Content-Type"), "text/html");
  const std::string html = textOf(page);
  ASSERT_TRUE(html.starts_with("<!doctype html>")) << html;

  std::smatch found;
  ASSERT_TRUE(std::regex_search(html, found, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  const std::string script = found[1];
  ASSERT_TRUE(std::regex_search(html, found, std::regex(R"re(href="(/assets/[^"]+\.css)")re")));
  const std::string style = found[1];
  const Json css = program.get(style);
  const std::string cssText = textOf(css);
  ASSERT_TRUE(std::regex_search(cssText, found, std::regex(R"re(url\((/assets/[^)]+\.woff2)\))re")));
  const std::string font = found[1];

  const struct Case {
    std::string address;  // under the app-local origin, or a whole address
    const char* type;
    bool appPage;  // answered with the application page
  } cases[] = {
      {"/", "text/html", true},
      {"/index.html", "text/html", true},
      {"/settings", "text/html", true},
      {"/settings/", "text/html", true},
      {"/tree/My%20Tree", "text/html", true},
      {"/no/such/file", "text/html", true},
      {style + "?v=2#top", "text/css", false},
      {script, "text/javascript", false},
      {"/Quolla.svg", "image/svg+xml", false},
      {"/notfound.svg", "image/svg+xml", false},
      {"/quolla.svg", "image/svg+xml", true},
      {"/Quolla.png", "image/png", false},
      {font, "application/font-woff", false},
      {"http://quolla.other/settings", "text/html", true},
  };
  for (const auto& entry : cases) {
    const Json answer = entry.address.starts_with("http://")
                            ? program.responseOf(program.link.request("GET", entry.address), entry.address)
                            : program.get(entry.address);
    ASSERT_TRUE(answer.is_object()) << program.failure();
    EXPECT_EQ(answer["status"], 200) << entry.address;
    EXPECT_EQ(headerOf(answer, "Content-Type"), entry.type) << entry.address;
    EXPECT_EQ(headerOf(answer, "Access-Control-Allow-Origin"), appOrigin) << entry.address;
    EXPECT_TRUE(headerOf(answer, "Content-Security-Policy").is_null()) << entry.address;
    EXPECT_EQ(textOf(answer) == html, entry.appPage) << entry.address;
  }
  EXPECT_EQ(program.link.request("GET", "https://example.com/")["intercepted"], false);
}

TEST(Program, RefusesMalformedBridgeRequestsAndAnswersTheOthers) {
  Program program;
  ASSERT_TRUE(program.ready());

  const Json options =
      program.link.request("OPTIONS", "http://ipc.localhost/plugin%3Afs%7Cexists")["response"];
  EXPECT_EQ(options["status"], 200);
  EXPECT_EQ(headerOf(options, "Access-Control-Allow-Headers"), "*");
  const Json get = program.link.request("GET", "http://ipc.localhost/plugin%3Afs%7Cexists")["response"];
  EXPECT_EQ(get["status"], 405);
  EXPECT_EQ(textOf(get), "only POST and OPTIONS are allowed");

  const Json exists = Json{{"path", "C:\\"}};
  const struct Refusal {
    const char* name;
    std::function<void(Json&)> change;
    const char* body;  // the start of the refusal's text
  } refusals[] = {
      // Judged on the channel instead, by the page that posts it.
      {"no Origin", [](Json& headers) { headers = withoutHeader(headers, "Origin"); },
       "the call did not arrive whole; it goes on the message channel"},
      {"Origin not a URL", [](Json& headers) { setHeader(headers, "Origin", "not a url"); },
       "Origin header is not a valid URL"},
      {"no callback", [](Json& headers) { headers = withoutHeader(headers, "Ipc-Callback"); }, ""},
      {"error id not a number", [](Json& headers) { setHeader(headers, "Ipc-Error", "-1"); }, ""},
      {"no key", [](Json& headers) { headers = withoutHeader(headers, "Ipc-Invoke-Key"); }, ""},
      {"text body", [](Json& headers) { setHeader(headers, "Content-Type", "text/plain"); },
       "content type text/plain is not implemented"},
  };
  for (const auto& refusal : refusals) {
    const Json answer = program.call("plugin:fs|exists", exists, refusal.change);
    ASSERT_TRUE(answer.is_object()) << refusal.name << ": " << program.failure();
    EXPECT_EQ(answer["status"], 500) << refusal.name;
    EXPECT_TRUE(headerOf(answer, "Ipc-Response").is_null()) << refusal.name;
    EXPECT_EQ(headerOf(answer, "Access-Control-Allow-Origin"), "*") << refusal.name;
    EXPECT_TRUE(textOf(answer).starts_with(refusal.body)) << refusal.name << ": " << textOf(answer);
    EXPECT_FALSE(textOf(answer).empty()) << refusal.name;
  }

  // A key that differs by one character is never answered; the next call works as ever.
  std::string wrong = program.key;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  // The stand-in says {"answered": false} alone only when its wait ran out on a request it handed
  // to the program: one the program took and never answered.
  const Json unanswered = program.send(
      "plugin:fs|exists", exists, [&](Json& headers) { setHeader(headers, "Ipc-Invoke-Key", wrong); }, 1500);
  EXPECT_EQ(unanswered, Json({{"answered", false}})) << "a call with a wrong key is never answered";
  const Json answered = program.call("plugin:fs|exists", exists);
  EXPECT_EQ(headerOf(answered, "Ipc-Response"), "ok");
  EXPECT_EQ(jsonOf(answered), true);

  // Known to the file set but not allowed; an empty JSON body is an empty object.
  const Json refused = program.call("plugin:fs|rename", {{"oldPath", "a"}, {"newPath", "b"}});
  EXPECT_EQ(refused["status"], 200);
  EXPECT_EQ(headerOf(refused, "Ipc-Response"), "error");
  EXPECT_EQ(jsonOf(refused), "Command plugin:fs|rename not allowed by ACL");
  const Json empty = program.link.request(
      "POST", "http://ipc.localhost/plugin%3Afs%7Cexists",
      Json::array({Json::array({"Origin", appOrigin}), Json::array({"Content-Type", "application/json"}),
                   Json::array({"Ipc-Callback", "1"}), Json::array({"Ipc-Error", "2"}),
                   Json::array({"Ipc-Invoke-Key", program.key}),
                   Json::array({"Ipc-Body-Length", "0"})}))["response"];
  EXPECT_EQ(headerOf(empty, "Ipc-Response"), "error");
  EXPECT_NE(textOf(empty).find("missing required key path"), std::string::npos) << textOf(empty);
}

TEST(Program, AnswersTheFrontEndsSevenCallsOnARealFolder) {
  Program program;
  ASSERT_TRUE(program.ready());
  const TemporaryFolder temporary("quolla-trees-");
  const std::filesystem::path& folder = temporary.path();
  const std::string folderText = folder.string();

  // The folder picker, answered in the program's own dialog once its name box is shown: OK is
  // pressed once, and the dialog must then go.
  std::atomic<bool> answered = false;
  std::string pickerFailure;
  std::thread picker([&] {
    const std::wstring path = folder.wstring();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    HWND dialog = nullptr, name = nullptr;
    while (name == nullptr && !answered && std::chrono::steady_clock::now() < deadline) {
      dialog = findWindowOf(L"#32770", nullptr, program.processId());
      name = dialog != nullptr && IsWindowVisible(dialog) ? childOfClass(dialog, L"Edit") : nullptr;
      if (name == nullptr) std::this_thread::sleep_for(20ms);
    }
    if (name == nullptr) {
      if (!answered) pickerFailure = "no folder dialog with a name box within 20 s";
      return;
    }
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    const auto pressed = std::chrono::steady_clock::now();
    while (IsWindow(dialog) && std::chrono::steady_clock::now() - pressed < 10s)
      std::this_thread::sleep_for(20ms);
    if (IsWindow(dialog)) pickerFailure = "the folder dialog was still open 10 s after OK was pressed";
  });
  const Json picked = program.call("plugin:dialog|open",
                                   {{"options", {{"multiple", false}, {"directory", true}}}}, nullptr, 25000);
  answered = true;
  picker.join();
  EXPECT_EQ(pickerFailure, "");
  ASSERT_TRUE(picked.is_object()) << program.failure();
  EXPECT_EQ(headerOf(picked, "Ipc-Response"), "ok");
  EXPECT_EQ(jsonOf(picked), folderText);

  const Json joined = program.call("plugin:path|join", {{"paths", {folderText, "Tree.json"}}});
  ASSERT_EQ(headerOf(joined, "Ipc-Response"), "ok") << textOf(joined);
  const std::string tree = jsonOf(joined);
  EXPECT_EQ(tree, folderText + "\\Tree.json");

  EXPECT_EQ(jsonOf(program.call("plugin:fs|exists", {{"path", tree}})), false);
  const std::string text = "{\"id\":\"1\",\"name\":\"Tree\",\"nodes\":[],\"edges\":[]}";
  const Json written =
      program.call("plugin:fs|write_text_file", Json::binary({text.begin(), text.end()}), [&](Json& headers) {
        headers.push_back(Json::array({"path", percentEncoded(tree)}));
        headers.push_back(Json::array({"options", "undefined"}));
      });
  ASSERT_EQ(headerOf(written, "Ipc-Response"), "ok") << program.failure() << textOf(written);
  EXPECT_EQ(readFile(folder / "Tree.json"), text);
  EXPECT_EQ(jsonOf(program.call("plugin:fs|exists", {{"path", tree}})), true);

  const Json listed = jsonOf(program.call("plugin:fs|read_dir", {{"path", folderText}}));
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["name"], "Tree.json");
  EXPECT_EQ(listed[0]["isFile"], true);

  const Json read = program.call("plugin:fs|read_text_file", {{"path", tree}});
  EXPECT_EQ(headerOf(read, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(textOf(read), text);

  const Json removed = program.call("plugin:fs|remove", {{"path", tree}});
  EXPECT_EQ(headerOf(removed, "Ipc-Response"), "ok");
  EXPECT_FALSE(std::filesystem::exists(folder / "Tree.json"));
}

// The fallback: the call posted on the message channel, its answer run in the page by script,
// raw bytes as arrays of byte values both ways; a page elsewhere is refused on both transports.
TEST(Program, AnswersTheMessageChannelAndRefusesARemotePageOnBothTransports) {
  Program program;
  ASSERT_TRUE(program.ready());
  const TemporaryFolder temporary("quolla-channel-");
  const std::filesystem::path& folder = temporary.path();
  const std::string path = (folder / "bytes.json").string();
  auto message = [&](std::string command, Json payload, Json headers, int callback) {
    return Json{{"cmd", std::move(command)},
                {"callback", callback},
                {"error", callback + 1},
                {"options", {{"headers", std::move(headers)}, {"customProtocolIpcBlocked", true}}},
                {"payload", std::move(payload)},
                {"__INVOKE_KEY__", program.key}}
        .dump();
  };
  auto post = [&](const std::string& source, const std::string& text) {
    return program.link.ask({{"do", "message"}, {"source", source}, {"text", text}});
  };
  auto executed = [&](std::size_t count) {
    return program.link.waitForState([&](const Json& state) { return state["executed"].size() >= count; },
                                     std::to_string(count) + " answer scripts");
  };

  post("http://quolla.localhost/", message("plugin:fs|write_text_file", Json::array({104, 105, 0, 255}),
                                           {{"path", percentEncoded(path)}}, 10));
  ASSERT_FALSE(executed(1).is_null()) << program.link.failure();
  EXPECT_EQ(readFile(folder / "bytes.json"), std::string("hi\0\xff", 4));
  post("http://quolla.localhost/tree/x", message("plugin:fs|read_text_file", {{"path", path}}, {}, 20));
  const Json answers = executed(2);
  ASSERT_FALSE(answers.is_null()) << program.link.failure();
  const std::string written = answers["executed"][0]["script"];
  const std::string read = answers["executed"][1]["script"];
  EXPECT_NE(written.find("runCallback(10"), std::string::npos) << written;
  EXPECT_NE(read.find("runCallback(20"), std::string::npos) << read;
  EXPECT_NE(read.find("[104,105,0,255]"), std::string::npos) << read;

  // Not an IpcMessage: only a console error in the page.
  post("http://quolla.localhost/", "not json");
  const Json complaint = executed(3);
  ASSERT_FALSE(complaint.is_null()) << program.link.failure();
  EXPECT_NE(complaint["executed"][2]["script"].get<std::string>().find("console.error"), std::string::npos);

  // A remote page: the scheme transport by its Origin header, the channel by the message's page.
  const Json scheme = program.call("plugin:fs|exists", {{"path", path}}, [](Json& headers) {
    setHeader(headers, "Origin", "https://example.com");
  });
  EXPECT_EQ(headerOf(scheme, "Ipc-Response"), "error");
  EXPECT_EQ(jsonOf(scheme), "Command plugin:fs|exists not allowed by ACL");
  // The top document never goes to the remote page; a message that says it comes from there gets
  // no answer in the application's page (the next answer is the app page's own).
  const Json stayed = program.link.ask({{"do", "navigate"}, {"uri", "https://example.com/"}});
  ASSERT_FALSE(stayed.is_null()) << program.link.failure();
  post("https://example.com/", message("plugin:fs|exists", {{"path", path}}, {}, 30));
  post("http://quolla.localhost/", message("plugin:fs|exists", {{"path", path}}, {}, 40));
  const Json remote = executed(4);
  ASSERT_FALSE(remote.is_null()) << program.link.failure();
  EXPECT_EQ(remote["source"], "http://quolla.localhost/");
  EXPECT_EQ(remote["navigations"].back()["cancelled"], true);
  ASSERT_EQ(remote["executed"].size(), 4u);
  const std::string own = remote["executed"][3]["script"];
  EXPECT_NE(own.find("runCallback(40"), std::string::npos) << own;
  EXPECT_EQ(remote["executed"][3]["page"], "http://quolla.localhost/");
}

TEST(Program, ReloadsAFailedRendererAndExitsWithZeroWhenTheWindowCloses) {
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "fail"}, {"kind", 1}});
  const Json reloaded = program.link.waitForState(
      [](const Json& state) {
        return state["documents"].size() >= 2 && state["documents"][1].contains("answer");
      },
      "the page loaded again after its renderer failed");
  ASSERT_FALSE(reloaded.is_null()) << program.link.failure();
  EXPECT_EQ(reloaded["navigations"][1]["how"], "reload");
  EXPECT_EQ(reloaded["documents"][1]["answer"]["response"]["status"], 200);
  EXPECT_EQ(textOf(reloaded["documents"][1]["answer"]["response"]),
            textOf(reloaded["documents"][0]["answer"]["response"]));

  program.link.ask({{"do", "close"}});
  EXPECT_EQ(program.exitCode(), 0) << "closing the window ends the program with 0";
  EXPECT_EQ(program.errors(), "") << "nothing is written to standard error on the way";
}

TEST(Program, EndsWith1AfterTellingTheUserWhenTheRendererFailsAFourthTimeWithinAMinute) {
  Program program;
  ASSERT_TRUE(program.ready());
  for (int failure = 0; failure < 4; ++failure) program.link.ask({{"do", "fail"}, {"kind", 1}});
  const HWND box = waitForWindow(L"#32770", L"Quolla", 20s, program.processId());
  ASSERT_NE(box, nullptr) << "no message box titled \"Quolla\" within 20 s of the fourth failure";
  EXPECT_EQ(program.exitCode(1s), -1) << "the program ended before the user had read why";
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_EQ(program.errors(),
            "the web view's renderer failed 4 times within a minute; the page is not loaded again\n");
}

TEST(Program, EndsWith0WhenTheWindowIsClosedWhileItsWebViewIsBeingMade) {
  Program program({{"QUOLLA_STANDIN_HOLD", "controller"}});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.link.accept()) << program.link.failure();
  const Json held =
      program.link.waitForState([](const Json& state) { return state["controller"].value("held", false); },
                                "the program to ask for its web view's controller");
  ASSERT_FALSE(held.is_null()) << program.link.failure();
  program.link.ask({{"do", "close"}});
  EXPECT_EQ(program.exitCode(), 0) << "closing the window is the program's normal end";
  EXPECT_EQ(program.errors(), "");
}

// The two ways a page answers the program's request for its saves: it reports them done, or its
// script never completes.
struct FlushAnswer {
  const char* name;
  const char* scriptResult;  // what the flush script completes with; null: it never completes
  bool pageAnswers;          // the page reports its flush settled
};
constexpr FlushAnswer flushAnswers[] = {
    {"the page reports its saves done", "true", true},
    {"the page never finishes the script", nullptr, false},
};

// Closing asks the page to finish its waiting saves first: the window stays until the page says
// they are done, or until the bound when the page never does.
TEST(Program, ClosingWaitsForThePagesSavesWithinABound) {
  for (const auto& entry : flushAnswers) {
    SCOPED_TRACE(entry.name);
    Program program;
    ASSERT_TRUE(program.ready());
    program.link.ask({{"do", "scripts"}, {"result", entry.scriptResult ? Json(entry.scriptResult) : Json()}});
    program.link.ask({{"do", "close"}});
    const Json asked = program.link.waitForState(
        [](const Json& state) {
          for (const auto& run : state["executed"]) {
            if (run["script"].get<std::string>().find("__QUOLLA_FLUSH_SAVES__") != std::string::npos)
              return true;
          }
          return false;
        },
        "the program to ask the page for its saves");
    ASSERT_FALSE(asked.is_null()) << program.link.failure();
    const std::string script = asked["executed"].back()["script"];
    EXPECT_EQ(asked["executed"].back()["page"], "http://quolla.localhost/");
    // The bound is 5 s from the close: a window still there after 3 s waited for the page, and one
    // gone within 2.5 s of the page's report went because of it.
    EXPECT_EQ(program.exitCode(entry.pageAnswers ? 1s : 3s), -1)
        << "the window went before the page had finished its saves";
    if (entry.pageAnswers) {
      std::smatch found;
      ASSERT_TRUE(std::regex_search(script, found, std::regex(R"(postMessage\('([^']+)'\))"))) << script;
      program.link.ask({{"do", "message"}, {"source", "http://quolla.localhost/"}, {"text", found[1].str()}});
    }
    EXPECT_EQ(program.exitCode(entry.pageAnswers ? 2500ms : 15s), 0)
        << "the window did not close once the page's saves were done or the bound had passed";
    EXPECT_EQ(program.errors(), "");
  }
}

// A reload waits the same way: it is held while the page sends its saves, then made.
TEST(Program, AReloadWaitsForThePagesSaves) {
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "scripts"}, {"result", "true"}});
  program.link.ask({{"do", "reload"}});
  const Json held = program.link.waitForState(
      [](const Json& state) {
        return !state["executed"].empty() && state["executed"].back()["script"].get<std::string>().find(
                                                 "__QUOLLA_FLUSH_SAVES__") != std::string::npos;
      },
      "the program to ask the page for its saves before the reload");
  ASSERT_FALSE(held.is_null()) << program.link.failure();
  ASSERT_EQ(held["navigations"].size(), 2u) << held["navigations"];
  EXPECT_EQ(held["navigations"][1]["cancelled"], true) << "the reload went ahead before the saves";
  EXPECT_EQ(held["documents"].size(), 1u);

  const std::string script = held["executed"].back()["script"];
  std::smatch found;
  ASSERT_TRUE(std::regex_search(script, found, std::regex(R"(postMessage\('([^']+)'\))"))) << script;
  program.link.ask({{"do", "message"}, {"source", "http://quolla.localhost/"}, {"text", found[1].str()}});
  const Json reloaded = program.link.waitForState(
      [](const Json& state) {
        return state["documents"].size() >= 2 && state["documents"][1].contains("answer");
      },
      "the page loaded again once its saves were done");
  ASSERT_FALSE(reloaded.is_null()) << program.link.failure();
  EXPECT_EQ(reloaded["navigations"][2]["how"], "reload");
  EXPECT_EQ(reloaded["documents"][1]["uri"], "http://quolla.localhost/");

  program.link.ask({{"do", "scripts"}, {"result", "false"}});  // a page with nothing to send
  program.link.ask({{"do", "close"}});
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(Program, EndsWith101WhenTheWebViewCannotBeCreated) {
  Program program({{"QUOLLA_STANDIN_FAIL", "environment"}});
  ASSERT_TRUE(program.started());
  // The program may end before the stand-in's link has connected; it needs none here.
  EXPECT_EQ(program.exitCode(), 101);
  EXPECT_TRUE(
      program.errors().starts_with("Failed to setup app: failed to create the web view's environment: "))
      << program.errors();
}

}  // namespace
}  // namespace quolla::testing

namespace quolla::testing {
namespace {

// The keys go to the page: its window has the focus after the start, after the window is
// restored and after it is activated again; a move of the window is passed on to the web view.
TEST(Program, KeepsTheKeyboardInThePageAndPassesOnWindowMoves) {
  Program program;
  ASSERT_TRUE(program.ready());
  const HWND window = findWindowOf(L"QuollaWindow", L"Quolla", program.processId());
  ASSERT_NE(window, nullptr);
  auto focusIs = [&](bool wanted, const std::string& when) {
    return program.link.waitForState(
        [wanted](const Json& state) { return state["focused"] == wanted; },
        "the page's window to " + std::string(wanted ? "have" : "lose") + " the keyboard focus " + when);
  };
  ASSERT_FALSE(focusIs(true, "after the start").is_null()) << program.link.failure();

  // The focus is taken from the page (as a click elsewhere would), then the window is minimized and
  // restored; then taken again, another window becomes the active one, and then the program's.
  ASSERT_FALSE(program.link.ask({{"do", "blur"}}).is_null()) << program.link.failure();
  ASSERT_FALSE(focusIs(false, "once it was taken away").is_null()) << program.link.failure();
  ShowWindowAsync(window, SW_MINIMIZE);
  ShowWindowAsync(window, SW_RESTORE);
  EXPECT_FALSE(focusIs(true, "after the window is restored").is_null()) << program.link.failure();

  ASSERT_FALSE(program.link.ask({{"do", "blur"}}).is_null()) << program.link.failure();
  ASSERT_FALSE(focusIs(false, "once it was taken away again").is_null()) << program.link.failure();
  const HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                     200, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(other);
  SetForegroundWindow(window);
  EXPECT_FALSE(focusIs(true, "after the window is activated again").is_null()) << program.link.failure();
  DestroyWindow(other);

  const Json before = program.link.ask({{"do", "state"}});
  ASSERT_FALSE(before.is_null()) << program.link.failure();
  const int moves = before["controller"].value("parentMoves", 0);
  SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const Json moved = program.link.waitForState(
      [moves](const Json& state) { return state["controller"].value("parentMoves", 0) > moves; },
      "the web view to hear of the window's move");
  EXPECT_FALSE(moved.is_null()) << program.link.failure();
}

// Whatever is dropped on the window or asked of the top document, the window keeps showing the
// application, which still answers: dropped files go to the host, a dropped link is refused, and
// the top document never goes to another origin.
TEST(Program, NothingDroppedOrNavigatedLeavesTheApplication) {
  Program program;
  ASSERT_TRUE(program.ready());
  // Drops are taken on the thread of the windows only when it entered OLE, as on Windows; and they
  // land on the page's window, which the runtime makes once the first page is shown.
  program.link.ask({{"do", "mode"}, {"name", "drops need ole"}});
  const Json shown = program.link.waitForState(
      [](const Json& state) { return state["controller"].value("page window", false); },
      "the runtime's window of the first page");
  ASSERT_FALSE(shown.is_null()) << program.link.failure();
  const Json files = program.link.ask({{"do", "drop"}, {"paths", {"C:\\trees\\Tree.json"}}});
  ASSERT_FALSE(files.is_null()) << program.link.failure();
  EXPECT_EQ(files["taken"], true) << files.dump();
  EXPECT_EQ(files["effect"], 1) << "not a copy";  // DROPEFFECT_COPY
  // A source that only lets its files be moved is refused: they are never taken from it.
  const Json moved = program.link.ask(
      {{"do", "drop"}, {"paths", {"C:\\trees\\Tree.json"}}, {"allowed", 2}});  // DROPEFFECT_MOVE
  ASSERT_FALSE(moved.is_null()) << program.link.failure();
  EXPECT_EQ(moved["taken"], false) << moved.dump();
  const Json link = program.link.ask({{"do", "drop"}, {"text", "https://example.com/"}});
  ASSERT_FALSE(link.is_null()) << program.link.failure();
  EXPECT_EQ(link["taken"], false) << link.dump();
  // A text goes into the page's field, as in any text field.
  const Json text = program.link.ask({{"do", "drop"}, {"text", "a label"}});
  ASSERT_FALSE(text.is_null()) << program.link.failure();
  EXPECT_EQ(text["taken"], true) << text.dump();
  for (const char* elsewhere : {"https://example.com/", "file:///C:/trees/Tree.json", "about:blank"}) {
    ASSERT_FALSE(program.link.ask({{"do", "navigate"}, {"uri", elsewhere}}).is_null())
        << program.link.failure();
  }

  const Json state = program.link.ask({{"do", "state"}});
  ASSERT_FALSE(state.is_null()) << program.link.failure();
  EXPECT_EQ(state["source"], "http://quolla.localhost/");
  EXPECT_EQ(state["drops"], Json::array({{{"taken by", "the runtime"}, {"text into field", "a label"}}}))
      << "the runtime's own drop handling took a file or a link";
  ASSERT_EQ(state["navigations"].size(), 4u);
  for (std::size_t index = 1; index < 4; ++index)
    EXPECT_EQ(state["navigations"][index]["cancelled"], true) << state["navigations"][index].dump();
  const Json still = program.call("plugin:path|join", {{"paths", {"C:\\trees", "Tree.json"}}});
  ASSERT_TRUE(still.is_object()) << program.failure();
  EXPECT_EQ(headerOf(still, "Ipc-Response"), "ok");
}

// The bridge's POST from the page is a request across origins with headers of its own: the
// runtime asks first, and the program's answer to that lets it through.
TEST(Program, AnswersTheRuntimesPreflightOfABridgeCall) {
  Program program;
  ASSERT_TRUE(program.ready());
  const Json answer = program.send("plugin:path|join", {{"paths", {"C:\\trees", "Tree.json"}}});
  ASSERT_TRUE(answer.is_object()) << program.link.failure();
  ASSERT_TRUE(answer.contains("preflight")) << "the stand-in made no preflight: " << answer.dump();
  EXPECT_EQ(answer["preflight"]["response"]["status"], 200);
  EXPECT_FALSE(answer.contains("blocked")) << answer.dump();
  EXPECT_EQ(headerOf(answer["response"], "Ipc-Response"), "ok");
}

// The IpcMessage of a call as the page's transport posts it on the message channel.
std::string ipcMessage(const Program& program, const std::string& command, Json payload, Json headers,
                       int callback) {
  return Json{{"cmd", command},
              {"callback", callback},
              {"error", callback + 1},
              {"options", {{"headers", std::move(headers)}, {"customProtocolIpcBlocked", true}}},
              {"payload", std::move(payload)},
              {"__INVOKE_KEY__", program.key}}
      .dump();
}

// The flush script the program last ran in the page, and the text the page posts once its saves
// are done; empty when it ran none.
std::string flushedText(const Json& state) {
  for (auto run = state["executed"].rbegin(); run != state["executed"].rend(); ++run) {
    const std::string script = (*run)["script"];
    std::smatch found;
    if (script.find("__QUOLLA_FLUSH_SAVES__") != std::string::npos &&
        std::regex_search(script, found, std::regex(R"(postMessage\('([^']+)'\))")))
      return found[1].str();
  }
  return {};
}

Json waitForFlush(Program& program, const std::string& when) {
  return program.link.waitForState([](const Json& state) { return !flushedText(state).empty(); },
                                   "the program to ask the page for its saves " + when);
}

// A call runs only on the body the page sent and with the Origin it is judged by. The runtime has
// been seen to hand over a cross-origin POST without its body after the preflight, and may add
// Origin only after the request was handed over: such a call runs nothing and is answered so that
// the page sends it again on the message channel, which carries the payload itself.
TEST(Program, RunsACallOnlyOnTheBodyThePageSentAndOtherwiseSendsItOnTheChannel) {
  const TemporaryFolder temporary("quolla-whole-");
  const std::filesystem::path& folder = temporary.path();
  const std::string tree = (folder / "Tree.json").string();
  const std::string text = R"({"id":"1","name":"Tree","nodes":[],"edges":[]})";
  auto writeTree = [&](Json& headers) {
    headers.push_back(Json::array({"path", percentEncoded(tree)}));
    headers.push_back(Json::array({"options", "undefined"}));
  };
  const struct Case {
    const char* name;
    const char* mode;  // the stand-in's failure, or none
    std::function<void(Json&)> change;
  } cases[] = {
      {"the body dropped after the preflight", "body dropped after preflight", writeTree},
      {"no Origin handed over", "no origin", writeTree},
      {"a body shorter than the page sent", nullptr,
       [&](Json& headers) {
         writeTree(headers);
         setHeader(headers, "Ipc-Body-Length", std::to_string(text.size() + 1));
       }},
      {"no length named", nullptr,
       [&](Json& headers) {
         writeTree(headers);
         headers = withoutHeader(headers, "Ipc-Body-Length");
       }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Program program;
    ASSERT_TRUE(program.ready());
    { std::ofstream(folder / "Tree.json", std::ios::binary) << "kept"; }
    if (entry.mode != nullptr) program.link.ask({{"do", "mode"}, {"name", entry.mode}});
    const Json answer =
        program.call("plugin:fs|write_text_file", Json::binary({text.begin(), text.end()}), entry.change);
    ASSERT_TRUE(answer.is_object()) << program.failure();
    EXPECT_EQ(headerOf(answer, "Ipc-Fallback"), "channel") << answer.dump();
    EXPECT_TRUE(headerOf(answer, "Ipc-Response").is_null()) << "the page was told the call ran";
    EXPECT_NE(headerOf(answer, "Access-Control-Expose-Headers").get<std::string>().find("Ipc-Fallback"),
              std::string::npos);
    EXPECT_EQ(readFile(folder / "Tree.json"), "kept") << "the call ran on what the runtime handed over";

    // The page's call again, on the channel: it runs, and its answer reaches the page.
    const Json bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
    program.link.ask({{"do", "message"},
                      {"source", "http://quolla.localhost/tree/Tree"},
                      {"text", ipcMessage(program, "plugin:fs|write_text_file", bytes,
                                          {{"path", percentEncoded(tree)}}, 10)}});
    const Json answered = program.link.waitForState(
        [](const Json& state) { return !state["executed"].empty(); }, "the channel call's answer");
    ASSERT_FALSE(answered.is_null()) << program.link.failure();
    EXPECT_NE(answered["executed"][0]["script"].get<std::string>().find("runCallback(10"), std::string::npos);
    EXPECT_EQ(readFile(folder / "Tree.json"), text);
  }

  // Without Origin nothing from another origin gets in: on the channel the posting page is judged.
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "mode"}, {"name", "no origin"}});
  program.link.ask({{"do", "message"},
                    {"source", "http://quolla.localhost/"},
                    {"text", ipcMessage(program, "plugin:fs|exists", {{"path", tree}}, {}, 30)}});
  program.link.ask({{"do", "navigate"}, {"uri", "https://example.com/"}});
  program.link.ask({{"do", "message"},
                    {"source", "https://example.com/"},
                    {"text", ipcMessage(program, "plugin:fs|exists", {{"path", tree}}, {}, 40)}});
  program.link.ask({{"do", "message"},
                    {"source", "http://quolla.localhost/"},
                    {"text", ipcMessage(program, "plugin:fs|exists", {{"path", tree}}, {}, 50)}});
  const Json judged = program.link.waitForState(
      [](const Json& state) { return state["executed"].size() >= 2; }, "the app page's two answers");
  ASSERT_FALSE(judged.is_null()) << program.link.failure();
  ASSERT_EQ(judged["executed"].size(), 2u) << judged["executed"].dump();
  EXPECT_NE(judged["executed"][0]["script"].get<std::string>().find("runCallback(30, true)"),
            std::string::npos)
      << judged["executed"][0]["script"];
  EXPECT_NE(judged["executed"][1]["script"].get<std::string>().find("runCallback(50, true)"),
            std::string::npos)
      << judged["executed"][1]["script"];
}

// Nothing opens a window but the application's, nor downloads: a modified click on a link, the
// menu's "open in new window", a script's window.open. A link of the application's own opens in
// this window, as any of its navigations, once the page has sent its saves.
TEST(Program, OpensNoOtherWindowAndNoDownload) {
  Program program;
  ASSERT_TRUE(program.ready());
  const struct Request {
    const char* uri;
    bool user;  // a click, not a script
  } requests[] = {
      {"https://example.com/", true},
      {"https://example.com/popup", false},
      {"file:///C:/trees/Tree.json", true},
      {"http://quolla.localhost/tree/Other", true},
  };
  for (const auto& request : requests) {
    const Json opened =
        program.link.ask({{"do", "new window"}, {"uri", request.uri}, {"user", request.user}});
    ASSERT_FALSE(opened.is_null()) << program.link.failure();
    EXPECT_EQ(opened["opened"], false) << request.uri;
  }
  const Json download = program.link.ask({{"do", "download"}, {"uri", "http://quolla.localhost/Quolla.png"}});
  ASSERT_FALSE(download.is_null()) << program.link.failure();
  EXPECT_EQ(download["cancelled"], true);

  const Json state =
      program.link.waitForState([](const Json& state) { return state["documents"].size() >= 2; },
                                "the application's own link to open in the window");
  ASSERT_FALSE(state.is_null()) << program.link.failure();
  EXPECT_FALSE(state.contains("windows")) << state["windows"].dump();
  EXPECT_FALSE(state.contains("downloads")) << state["downloads"].dump();
  EXPECT_EQ(state["source"], "http://quolla.localhost/tree/Other");
  ASSERT_EQ(state["documents"].size(), 2u) << state["documents"].dump();
}

// The runtime's menu keeps what edits the page's text; the items that act on the document (back,
// forward, reload, links, saving, printing, inspecting) are gone, and a menu left with nothing is
// not shown.
TEST(Program, KeepsOnlyTheEditingItemsOfTheContextMenu) {
  Program program;
  ASSERT_TRUE(program.ready());
  const struct Case {
    const char* where;
    bool editable, link;
    bool shown;
    std::vector<std::string> items;
  } cases[] = {
      {"a field",
       true,
       false,
       true,
       {"undo", "redo", "separator", "cut", "copy", "paste", "pasteAndMatchStyle", "selectAll", "separator",
        "spellCheck"}},
      {"the page", false, false, true, {"copy", "selectAll"}},
      {"a link", false, true, false, {}},
  };
  for (const auto& entry : cases) {
    const Json menu =
        program.link.ask({{"do", "context menu"}, {"editable", entry.editable}, {"link", entry.link}});
    ASSERT_FALSE(menu.is_null()) << program.link.failure();
    EXPECT_EQ(menu["shown"], entry.shown) << entry.where;
    EXPECT_EQ(menu["items"], Json(entry.items)) << entry.where;
  }
}

// The session's end keeps the page's edits: asked whether the session may end, the program has
// the page send its saves and answers (it lets the session end) only once they are sent, or once
// the bound of the window's close has passed; the runtime may end its processes once it has.
TEST(Program, SendsThePagesSavesWhenTheSessionEnds) {
  for (const auto& entry : flushAnswers) {
    SCOPED_TRACE(entry.name);
    Program program;
    ASSERT_TRUE(program.ready());
    program.link.ask({{"do", "scripts"}, {"result", entry.scriptResult ? Json(entry.scriptResult) : Json()}});
    program.link.ask({{"do", "end session"}});
    const Json asking = waitForFlush(program, "when the session's end is asked");
    ASSERT_FALSE(asking.is_null()) << program.link.failure();
    const auto askedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(asking["session"].value("asking", false), true);

    // One more round trip: the answer is still waiting for the page.
    const Json waiting = program.link.ask({{"do", "state"}});
    ASSERT_FALSE(waiting.is_null()) << program.link.failure();
    EXPECT_EQ(waiting["session"]["asked"], false) << "the window answered before the page's saves were sent";
    if (entry.pageAnswers)
      program.link.ask(
          {{"do", "message"}, {"source", "http://quolla.localhost/"}, {"text", flushedText(asking)}});
    const Json ended =
        program.link.waitForState([](const Json& state) { return state["session"].value("ended", false); },
                                  "the end of the session to return", 15s);
    ASSERT_FALSE(ended.is_null()) << program.link.failure();
    EXPECT_EQ(ended["session"]["allowed"], true) << "the program kept the session from ending";
    if (!entry.pageAnswers) {
      EXPECT_GE(std::chrono::steady_clock::now() - askedAt, 3s) << "the answer did not wait for the bound";
    }
    EXPECT_EQ(program.errors(), "");
  }
}

// Every new top document of the application waits for the page's saves, as the close does: a
// script's location, back or forward to another document, a link opened from the menu.
TEST(Program, EveryNewTopDocumentWaitsForThePagesSaves) {
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "scripts"}, {"result", "true"}});
  program.link.ask({{"do", "navigate"}, {"uri", "http://quolla.localhost/tree/Other"}});
  const Json held = waitForFlush(program, "before the new document");
  ASSERT_FALSE(held.is_null()) << program.link.failure();
  EXPECT_EQ(held["navigations"].back()["cancelled"], true) << "the document was replaced before the saves";
  EXPECT_EQ(held["documents"].size(), 1u);
  EXPECT_EQ(held["source"], "http://quolla.localhost/");

  program.link.ask({{"do", "message"}, {"source", "http://quolla.localhost/"}, {"text", flushedText(held)}});
  const Json moved =
      program.link.waitForState([](const Json& state) { return state["documents"].size() >= 2; },
                                "the new document once the saves were sent");
  ASSERT_FALSE(moved.is_null()) << program.link.failure();
  EXPECT_EQ(moved["documents"][1]["uri"], "http://quolla.localhost/tree/Other");
  EXPECT_EQ(moved["source"], "http://quolla.localhost/tree/Other");
}

// A reload the program makes itself (here after its renderer failed) passes without waiting for
// saves; one the runtime never raises leaves nothing behind: the user's reload later still waits
// for the page's saves.
TEST(Program, AReloadTheRuntimeNeverRaisedLetsNoLaterOneSkipTheSaves) {
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "mode"}, {"name", "reload raises nothing"}});
  program.link.ask({{"do", "fail"}, {"kind", 1}});
  ASSERT_FALSE(program.link.ask({{"do", "state"}}).is_null()) << program.link.failure();
  // Longer than the program lets its own navigation through.
  std::this_thread::sleep_for(2500ms);
  program.link.ask({{"do", "scripts"}, {"result", "true"}});
  program.link.ask({{"do", "reload"}});
  const Json held = waitForFlush(program, "before the user's reload");
  ASSERT_FALSE(held.is_null()) << program.link.failure();
  ASSERT_EQ(held["navigations"].size(), 2u) << held["navigations"];
  EXPECT_EQ(held["navigations"][1]["how"], "user reload");
  EXPECT_EQ(held["navigations"][1]["cancelled"], true) << "the user's reload went ahead before the saves";
}

// A window closed while its web view is made again after the browser process failed ends the
// program as any close does, with nothing left half made.
TEST(Program, EndsWith0WhenClosedWhileTheWebViewIsMadeAgain) {
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "mode"}, {"name", "hold controllers"}});
  program.link.ask({{"do", "fail"}, {"kind", 0}});  // the browser process exited
  const Json rebuilding = program.link.waitForState(
      [](const Json& state) {
        return state["environments"].size() >= 2 && state["controller"].value("held", false);
      },
      "the program to ask for a new controller");
  ASSERT_FALSE(rebuilding.is_null()) << program.link.failure();
  program.link.ask({{"do", "close"}});
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(program.errors(), "");
}

// The button of a dialog with this text, or null.
HWND buttonOf(HWND dialog, const std::wstring& text) {
  for (HWND button = FindWindowExW(dialog, nullptr, L"Button", nullptr); button != nullptr;
       button = FindWindowExW(dialog, button, L"Button", nullptr)) {
    if (textOf(button) == text) return button;
  }
  return nullptr;
}

// A page that stops answering is busy, not gone: it is neither reloaded nor counted as a crash.
// Once it has not answered for a while, however often the runtime reports it (a single report, or
// many), the user is asked once whether to wait or to reload.
TEST(Program, WaitsForAPageThatStopsAnsweringAndAsksOnceWhetherToReloadIt) {
  const struct Case {
    const char* choice;
    int reports, every;  // the runtime's further reports of the hang, and their period in ms
  } cases[] = {
      {"Wait", 0, 0},
      {"Reload", 40, 100},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.choice);
    const std::wstring choice(entry.choice, entry.choice + std::strlen(entry.choice));
    Program program;
    ASSERT_TRUE(program.ready());
    auto reported = [&](int count) {
      return program.link.waitForState(
          [count](const Json& state) { return state.value("unresponsive", 0) >= count; },
          std::to_string(count) + " reports of the page not answering");
    };
    // The page runs no script while it hangs.
    program.link.ask({{"do", "scripts"}, {"result", nullptr}});
    program.link.ask({{"do", "hang"}, {"reports", 1}, {"every", 0}});
    const Json early = reported(1);
    ASSERT_FALSE(early.is_null()) << program.link.failure();
    EXPECT_EQ(early["navigations"].size(), 1u)
        << "the page was loaded again: " << early["navigations"].dump();
    // One more round trip, so that a prompt posted on the way would be there by now.
    ASSERT_FALSE(program.link.ask({{"do", "state"}}).is_null()) << program.link.failure();
    EXPECT_EQ(findWindowOf(L"#32770", nullptr, program.processId()), nullptr)
        << "asked before the page had not answered for long";

    if (entry.reports > 0)
      program.link.ask({{"do", "hang"}, {"reports", entry.reports}, {"every", entry.every}});
    const HWND dialog = waitForWindow(L"#32770", L"Quolla", 25s, program.processId());
    ASSERT_NE(dialog, nullptr) << "no prompt within 25 s of the page's hang";
    const HWND button = buttonOf(dialog, choice);
    ASSERT_NE(button, nullptr) << "the prompt has no button " << entry.choice;
    PostMessageW(button, BM_CLICK, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (IsWindow(dialog) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(IsWindow(dialog)) << "the prompt stayed after its button was clicked";

    // Waited for: more reports of the same hang ask nothing again. Reloaded: the page is loaded
    // again, without waiting for saves it cannot send. Neither ends the program.
    if (choice == L"Wait") {
      program.link.ask({{"do", "hang"}, {"reports", 5}, {"every", 50}});
      ASSERT_FALSE(reported(6).is_null()) << program.link.failure();
      ASSERT_FALSE(program.link.ask({{"do", "state"}}).is_null()) << program.link.failure();
      EXPECT_EQ(findWindowOf(L"#32770", nullptr, program.processId()), nullptr)
          << "asked again in the same hang";
    }
    const Json later = program.link.ask({{"do", "state"}});
    ASSERT_FALSE(later.is_null()) << program.link.failure();
    std::vector<std::string> hows;
    for (const auto& navigation : later["navigations"]) hows.push_back(navigation["how"]);
    const std::vector<std::string> expected = choice == L"Wait"
                                                  ? std::vector<std::string>{"navigate"}
                                                  : std::vector<std::string>{"navigate", "reload"};
    EXPECT_EQ(hows, expected);
    EXPECT_EQ(program.exitCode(0ms), -1) << "the program ended";
    program.link.ask({{"do", "scripts"}, {"result", "null"}});
    const Json still = program.call("plugin:path|join", {{"paths", {"C:\\trees", "Tree.json"}}});
    EXPECT_EQ(headerOf(still, "Ipc-Response"), "ok") << program.failure();
  }
}

// Reload chosen just as the page answers again: the page can send its saves, so the reload waits
// for them as any reload does.
TEST(Program, AReloadChosenOnceThePageAnswersAgainWaitsForItsSaves) {
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "scripts"}, {"result", nullptr}});
  program.link.ask({{"do", "hang"}, {"reports", 1}, {"every", 0}});
  const HWND dialog = waitForWindow(L"#32770", L"Quolla", 25s, program.processId());
  ASSERT_NE(dialog, nullptr) << "no prompt within 25 s of the page's hang";
  const HWND reload = buttonOf(dialog, L"Reload");
  ASSERT_NE(reload, nullptr);
  // The page's answers are on their way to the window when the click is.
  program.link.ask({{"do", "scripts"}, {"result", "true"}});
  PostMessageW(reload, BM_CLICK, 0, 0);
  const Json held = waitForFlush(program, "before the reload chosen in the prompt");
  ASSERT_FALSE(held.is_null()) << program.link.failure();
  ASSERT_EQ(held["navigations"].size(), 2u) << held["navigations"];
  EXPECT_EQ(held["navigations"][1]["cancelled"], true) << "the reload went ahead before the saves";
  program.link.ask({{"do", "message"}, {"source", "http://quolla.localhost/"}, {"text", flushedText(held)}});
  const Json reloaded =
      program.link.waitForState([](const Json& state) { return state["documents"].size() >= 2; },
                                "the reload once the saves were sent");
  ASSERT_FALSE(reloaded.is_null()) << program.link.failure();
  EXPECT_EQ(reloaded["navigations"].back()["how"], "reload");
}

// The prompt goes by itself once the page answers again, and nothing is reloaded.
TEST(Program, ClosesTheHangPromptWhenThePageAnswersAgain) {
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "scripts"}, {"result", nullptr}});
  program.link.ask({{"do", "hang"}, {"reports", 1}, {"every", 0}});
  const HWND dialog = waitForWindow(L"#32770", L"Quolla", 25s, program.processId());
  ASSERT_NE(dialog, nullptr) << "no prompt within 25 s of the page's hang";
  // The page runs scripts again, the ones held first.
  program.link.ask({{"do", "scripts"}, {"result", "null"}});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (IsWindow(dialog) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(IsWindow(dialog)) << "the prompt stayed 10 s after the page answered again";
  const Json state = program.link.ask({{"do", "state"}});
  ASSERT_FALSE(state.is_null()) << program.link.failure();
  EXPECT_EQ(state["navigations"].size(), 1u) << state["navigations"].dump();
  EXPECT_EQ(program.exitCode(0ms), -1) << "the program ended";
}

// The page's save as the front end makes it: the tree written through the bridge.
Json saveTree(Program& program, const std::filesystem::path& file, const std::string& text) {
  return program.call("plugin:fs|write_text_file", Json::binary({text.begin(), text.end()}),
                      [&](Json& headers) {
                        headers.push_back(Json::array({"path", percentEncoded(file.string())}));
                        headers.push_back(Json::array({"options", "undefined"}));
                      });
}

// Every request of the app's origins is answered, whatever fails on the way: a response the
// runtime will not make, a deferral it will not give, a web view made again while a call waits.
// A request given back unanswered would go on to the network, where *.localhost is this machine.
TEST(Program, AnswersEveryRequestOfItsOriginsWhateverFails) {
  Program program;
  ASSERT_TRUE(program.ready());
  const TemporaryFolder temporary("quolla-answered-");
  const std::filesystem::path& folder = temporary.path();
  const Json listing = {{"path", folder.string()}};
  const struct Case {
    const char* name;
    const char* mode;
    int skip;  // responses made before the one that fails (the preflight of a call)
    std::function<Json()> request;
    const char* body;  // the start of the answer's text
  } cases[] = {
      {"an asset whose response is refused", "fail response creation once", 0,
       [&] { return program.get("/Quolla.svg"); }, "the answer could not be made: "},
      {"a call answered later whose response is refused", "fail response creation once", 1,
       [&] { return program.call("plugin:fs|read_dir", listing); }, "the answer could not be made: "},
      {"a call answered later without a deferral", "deferral fails once", 0,
       [&] { return program.call("plugin:fs|read_dir", listing); }, "the answer could not be waited for: "},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    program.link.ask({{"do", "mode"}, {"name", entry.mode}, {"skip", entry.skip}});
    const Json answer = entry.request();
    if (!answer.is_object()) {
      ADD_FAILURE() << program.failure();
      continue;
    }
    EXPECT_EQ(answer["status"], 500);
    EXPECT_EQ(answer["reason"], "Internal Server Error");
    EXPECT_EQ(headerOf(answer, "Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(textOf(answer).starts_with(entry.body)) << textOf(answer);
    // And the next one is answered as ever.
    const Json again = entry.request();
    ASSERT_TRUE(again.is_object()) << program.failure();
    EXPECT_EQ(again["status"], 200) << textOf(again);
    EXPECT_FALSE(again["reason"].get<std::string>().empty());
  }

  // A call that waits (its key is wrong, so it is never answered by the host) when the browser
  // process fails: the web view made again answers it as it goes.
  std::string wrong = program.key;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const Json waiting = program.send(
      "plugin:fs|exists", listing, [&](Json& headers) { setHeader(headers, "Ipc-Invoke-Key", wrong); }, 500);
  EXPECT_EQ(waiting, Json({{"answered", false}}));
  program.link.ask({{"do", "fail"}, {"kind", 0}});
  const Json remade = program.link.waitForState(
      [](const Json& state) {
        return state["environments"].size() >= 2 && state["documents"].size() >= 2 &&
               state["documents"].back().contains("answer");
      },
      "the web view made again after its browser process failed");
  ASSERT_FALSE(remade.is_null()) << program.link.failure();
  EXPECT_FALSE(remade.contains("unanswered")) << remade["unanswered"].dump();
  EXPECT_EQ(program.errors().find("left unanswered"), std::string::npos) << program.errors();
}

// The runtime ends its own browser process at the session's end. The program asks to be told
// before it, and the page's pending edit is saved while the question waits; nothing is made again
// while the end is under way (the system would refuse it), and an end that is cancelled brings the
// page back where the user was.
TEST(Program, SavesThePendingEditWhenTheRuntimeEndsWithTheSession) {
  const TemporaryFolder temporary("quolla-session-");
  const std::filesystem::path& folder = temporary.path();
  const std::string route = "http://quolla.localhost/tree/Tree";
  const std::string text = R"({"id":"1","name":"Tree","nodes":[],"edges":[]})";
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "the end is cancelled" : "the end goes ahead");
    Program program;
    ASSERT_TRUE(program.ready());
    EXPECT_GT(program.first["environments"][0].value("shutdownLevel", 0), 0x280)
        << "the program is not told of the session's end before the runtime";
    // The user opens a tree: a page with nothing to save goes there at once.
    program.link.ask({{"do", "scripts"}, {"result", "false"}});
    program.link.ask({{"do", "navigate"}, {"uri", route}});
    const Json opened = program.link.waitForState([&](const Json& state) { return state["source"] == route; },
                                                  "the tree's page to open");
    ASSERT_FALSE(opened.is_null()) << program.link.failure();
    const std::size_t navigations = opened["navigations"].size();
    const std::size_t documents = opened["documents"].size();

    std::filesystem::remove(folder / "Tree.json");
    program.link.ask({{"do", "mode"}, {"name", "browser ends with the session"}});
    program.link.ask({{"do", "scripts"}, {"result", "true"}});
    program.link.ask({{"do", "end session"}, {"cancel", cancel}});
    const Json asked = waitForFlush(program, "when the session's end is asked");
    ASSERT_FALSE(asked.is_null()) << program.link.failure();
    // The page saves its pending edit and says so.
    const Json saved = saveTree(program, folder / "Tree.json", text);
    EXPECT_EQ(headerOf(saved, "Ipc-Response"), "ok") << program.failure();
    const Json said = program.link.ask({{"do", "message"}, {"source", route}, {"text", flushedText(asked)}});
    EXPECT_FALSE(said.contains("page gone")) << "the runtime's processes went before the page had saved";
    const Json ended =
        program.link.waitForState([](const Json& state) { return state["session"].value("ended", false); },
                                  "the end of the session to return", 15s);
    ASSERT_FALSE(ended.is_null()) << program.link.failure();
    EXPECT_EQ(readFile(folder / "Tree.json"), text) << "the pending edit was lost";
    EXPECT_EQ(ended["session"].value("browser ended", false), true);

    if (!cancel) {
      // One more round trip, so that anything posted on the way would have run.
      const Json after = program.link.ask({{"do", "state"}});
      ASSERT_FALSE(after.is_null()) << program.link.failure();
      EXPECT_EQ(after["environments"].size(), 1u)
          << "made again during the end: " << after["environments"].dump();
      EXPECT_EQ(after["navigations"].size(), navigations) << after["navigations"].dump();
    } else {
      const Json back = program.link.waitForState(
          [documents](const Json& state) {
            return state["documents"].size() > documents && state["documents"].back().contains("answer");
          },
          "the page shown again after the cancelled end");
      ASSERT_FALSE(back.is_null()) << program.link.failure();
      EXPECT_EQ(back["environments"].size(), 2u) << back["environments"].dump();
      EXPECT_FALSE(back["environments"].back().contains("refused")) << back["environments"].dump();
      EXPECT_EQ(back["source"], route) << "the page came back elsewhere than the user's route";
      EXPECT_EQ(back["documents"].back()["answer"]["response"]["status"], 200);
    }
    EXPECT_EQ(program.errors(), "");
  }
}

// The navigation the program makes itself after the saves is let through only for its own address
// and kind: another navigation in the short while it is waited for is held for the saves again.
TEST(Program, LetsThroughOnlyTheNavigationItMadeItself) {
  const struct Case {
    const char* name;
    const char* uri;
  } cases[] = {
      {"another address", "http://quolla.localhost/tree/Other"},
      {"the reloaded address as a new document", "http://quolla.localhost/"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Program program;
    ASSERT_TRUE(program.ready());
    // The program's reload after a failed renderer is never raised by the runtime.
    program.link.ask({{"do", "mode"}, {"name", "reload raises nothing"}});
    program.link.ask({{"do", "fail"}, {"kind", 1}});
    program.link.ask({{"do", "scripts"}, {"result", "true"}});
    program.link.ask({{"do", "navigate"}, {"uri", entry.uri}});
    const Json held = waitForFlush(program, "before the page's own navigation");
    ASSERT_FALSE(held.is_null()) << program.link.failure();
    EXPECT_EQ(held["navigations"].back()["cancelled"], true) << "it went ahead before the saves";
    EXPECT_EQ(held["documents"].size(), 1u) << held["documents"].dump();
  }
}

// Back and forward are made again as back and forward once the page has sent its saves, so that
// the history keeps its entries both ways. Where the runtime does not say a navigation's kind,
// back still reaches the page the user went back to.
TEST(Program, GoesBackAndForwardOnceThePageHasSentItsSaves) {
  const std::string first = "http://quolla.localhost/", a = first + "tree/A", b = first + "tree/B";
  Program program;
  ASSERT_TRUE(program.ready());
  // A page with nothing to send: each navigation is held, then made again at once.
  program.link.ask({{"do", "scripts"}, {"result", "false"}});
  auto shows = [&](const std::string& address, const std::string& after) {
    return program.link.waitForState([&](const Json& state) { return state["source"] == address; },
                                     address + " after " + after);
  };
  const struct Step {
    const char* command;  // "navigate" to `to`, or "back", "forward"
    std::string to;
  } steps[] = {{"navigate", a}, {"navigate", b}, {"back", a},
               {"back", first}, {"forward", a},  {"forward", b}};
  for (const auto& step : steps) {
    Json command = {{"do", step.command}};
    if (std::string_view(step.command) == "navigate") command["uri"] = step.to;
    const Json done = program.link.ask(command);
    ASSERT_FALSE(done.is_null()) << program.link.failure();
    EXPECT_FALSE(done.contains("error")) << done.dump();
    ASSERT_FALSE(shows(step.to, step.command).is_null()) << program.link.failure();
  }
  const Json state = program.link.ask({{"do", "state"}});
  ASSERT_FALSE(state.is_null()) << program.link.failure();
  EXPECT_EQ(state["history"]["entries"], Json::array({first, a, b}));
  EXPECT_EQ(state["history"]["at"], 2);
  std::vector<std::string> made;
  for (const auto& navigation : state["navigations"]) {
    if (!navigation.value("cancelled", false)) made.push_back(navigation["how"]);
  }
  EXPECT_EQ(made, (std::vector<std::string>{"navigate", "navigate", "navigate", "back", "back", "forward",
                                            "forward"}));

  program.link.ask({{"do", "mode"}, {"name", "no navigation kind"}});
  program.link.ask({{"do", "back"}});
  EXPECT_FALSE(shows(a, "back without the navigation's kind").is_null()) << program.link.failure();
}

// The runtime may name the web view by another pointer of it in an event: the program knows its
// web view by COM identity, so the page's calls on both transports are judged as its own.
TEST(Program, KnowsItsWebViewInEveryEventByComIdentity) {
  Program program;
  ASSERT_TRUE(program.ready());
  program.link.ask({{"do", "mode"}, {"name", "sender as another face"}});
  const Json joined = program.call("plugin:path|join", {{"paths", {"C:\\trees", "Tree.json"}}});
  EXPECT_EQ(headerOf(joined, "Ipc-Response"), "ok") << textOf(joined);
  program.link.ask(
      {{"do", "message"},
       {"source", "http://quolla.localhost/"},
       {"text", ipcMessage(program, "plugin:path|join", {{"paths", {"C:\\trees", "Tree.json"}}}, {}, 10)}});
  const Json answered = program.link.waitForState(
      [](const Json& state) { return !state["executed"].empty(); }, "the channel call's answer");
  ASSERT_FALSE(answered.is_null()) << program.link.failure();
  const std::string script = answered["executed"][0]["script"];
  EXPECT_NE(script.find("runCallback(10,"), std::string::npos) << script;
}

}  // namespace
}  // namespace quolla::testing
