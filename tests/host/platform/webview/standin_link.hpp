#pragma once

// The test's end of the stand-in runtime's control link: a listening socket on 127.0.0.1 whose
// port the stand-in finds in QUOLLA_STANDIN_CONTROL, and one JSON line per command and answer.
// Every wait has a time limit; a missed one answers null and says what was waited for, and so
// does every later call once the link is gone.

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace quolla::testing {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class StandInLink {
 public:
  StandInLink() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    int length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    SetEnvironmentVariableA("QUOLLA_STANDIN_CONTROL", std::to_string(port_).c_str());
  }
  ~StandInLink() {
    if (link_ != INVALID_SOCKET) closesocket(link_);
    closesocket(listener_);
    SetEnvironmentVariableA("QUOLLA_STANDIN_CONTROL", nullptr);
  }
  StandInLink(const StandInLink&) = delete;
  StandInLink& operator=(const StandInLink&) = delete;

  // The stand-in connects when the program creates its web view's environment.
  bool accept(std::chrono::milliseconds limit = 30s) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener_, &ready);
    timeval wait{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000) * 1000};
    if (select(0, &ready, nullptr, nullptr, &wait) != 1) {
      failure_ = "the stand-in runtime did not connect within " + std::to_string(limit.count()) + " ms";
      return false;
    }
    link_ = ::accept(listener_, nullptr, nullptr);
    if (link_ == INVALID_SOCKET) {
      failure_ = "the stand-in runtime's connection could not be taken (error " +
                 std::to_string(WSAGetLastError()) + ")";
      return false;
    }
    return true;
  }

  // One command and its answer; null when none came within the limit (the stand-in's own wait
  // for an answer of the program is the command's "wait", shorter than this).
  Json ask(Json command, std::chrono::milliseconds limit = 30s) {
    if (link_ == INVALID_SOCKET) {
      if (failure_.empty())
        failure_ = "the stand-in runtime never connected, so nothing was asked: " + command.dump();
      return nullptr;
    }
    const std::string line = command.dump() + "\n";
    if (send(link_, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size())) {
      failure_ = "the stand-in's link closed before " + command.dump();
      return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        Json answer = Json::parse(pending_.substr(0, end), nullptr, false);
        pending_.erase(0, end + 1);
        return answer;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(link_, &ready);
      timeval wait{static_cast<long>(std::max<long long>(left.count(), 0) / 1000),
                   static_cast<long>(std::max<long long>(left.count(), 0) % 1000) * 1000};
      char buffer[65536];
      if (left.count() <= 0 || select(0, &ready, nullptr, nullptr, &wait) != 1) {
        failure_ =
            "no answer of the stand-in within " + std::to_string(limit.count()) + " ms to " + command.dump();
        return nullptr;
      }
      const int got = recv(link_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        failure_ = "the stand-in's link closed while waiting for the answer to " + command.dump();
        return nullptr;
      }
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // The stand-in's record, once `holds` is true of it; null when it is not within the limit.
  Json waitForState(const std::function<bool(const Json&)>& holds, const std::string& what,
                    std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      Json state = ask({{"do", "state"}});
      if (state.is_null()) {
        failure_ = "while waiting for " + what + ": " + failure_;
        return nullptr;
      }
      if (holds(state)) return state;
      std::this_thread::sleep_for(20ms);
    }
    failure_ = "waited " + std::to_string(limit.count()) + " ms for " + what;
    return nullptr;
  }

  // A request of the page and the program's answer ({"answered": false} when none came).
  Json request(std::string method, std::string uri, Json headers = Json::array(), Json body = Json::array(),
               int waitMilliseconds = 10000) {
    return ask({{"do", "request"},
                {"method", std::move(method)},
                {"uri", std::move(uri)},
                {"headers", std::move(headers)},
                {"body", std::move(body)},
                {"wait", waitMilliseconds}});
  }

  // What went wrong last, for the test's message.
  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET link_ = INVALID_SOCKET;
  int port_ = 0;
  std::string pending_;
  std::string failure_;
};

// An environment variable that the stand-in reads (its failures and modes), set for as long as
// this lives: a case that stops early leaves no switch on for the next one.
class EnvironmentSwitch {
 public:
  EnvironmentSwitch(const char* name, const char* value) : name_(name) {
    SetEnvironmentVariableA(name, value);
  }
  ~EnvironmentSwitch() { SetEnvironmentVariableA(name_, nullptr); }
  EnvironmentSwitch(const EnvironmentSwitch&) = delete;
  EnvironmentSwitch& operator=(const EnvironmentSwitch&) = delete;

 private:
  const char* name_;
};

// The value of a header of a described answer, or null.
inline Json headerOf(const Json& response, std::string_view name) {
  if (!response.is_object()) return nullptr;
  for (const auto& header : response.value("headers", Json::array())) {
    const auto key = header[0].get<std::string>();
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return header[1];
    }
  }
  return nullptr;
}

inline std::string textOf(const Json& response) {
  if (!response.is_object()) return {};
  const auto bytes = response.value("body", std::vector<std::uint8_t>{});
  return std::string(bytes.begin(), bytes.end());
}

inline Json bytesOf(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace quolla::testing
