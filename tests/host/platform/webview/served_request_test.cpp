// The reason phrase of every status the Windows web view answers with: never empty, since the
// runtime has refused to make a response without one.

#include <gtest/gtest.h>

#include "webview/served_request.hpp"

namespace quolla::platform::windows {
namespace {

TEST(ServedRequest, GivesEveryStatusAReasonPhrase) {
  const struct Case {
    int status;
    const char* reason;
  } named[] = {
      {200, "OK"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {500, "Internal Server Error"},
      {204, "No Content"},
      {304, "Not Modified"},
      {299, "Success"},
      {418, "Client Error"},
      {599, "Server Error"},
      {103, "Informational"},
      {399, "Redirection"},
  };
  for (const auto& entry : named) EXPECT_EQ(reasonPhrase(entry.status), entry.reason) << entry.status;
  for (int status = 0; status < 1000; ++status) EXPECT_FALSE(reasonPhrase(status).empty()) << status;
}

}  // namespace
}  // namespace quolla::platform::windows
