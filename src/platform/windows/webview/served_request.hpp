#pragma once

// How an intercepted request's address becomes the address of a served scheme, and how an
// answer's headers are written for the runtime. Pure functions, without the runtime.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <quolla/platform/platform.hpp>

namespace quolla::platform::windows {

struct ServedAddress {
  std::size_t scheme;   // index into the served schemes
  std::string address;  // "{label}://{rest of the host}{path, query and fragment}"
  std::string path;     // the path as requested (still percent-encoded), without query or fragment
};

// The served scheme an address belongs to: "http://{label}.{rest}/..." for one of the labels.
// Other addresses (another scheme, another host) are not served.
[[nodiscard]] std::optional<ServedAddress> servedAddress(std::string_view address,
                                                         std::span<const Scheme> schemes);

// "scheme://host[:port]" of an absolute address, lower-cased; empty for an address without "://".
[[nodiscard]] std::string originOf(std::string_view address);

// The headers as the runtime takes them: "Name: value" lines joined by CR LF.
[[nodiscard]] std::string headerBlock(const Headers& headers);

// The header in which the page's transport names the length of the body it sent.
inline constexpr std::string_view bodyLengthHeader = "Ipc-Body-Length";

// Whether a POST to a served scheme may be run as the runtime handed it over: it names the length
// the page sent and the body has exactly that length, and it carries the Origin by which the call
// is judged. The runtime is known to lose a body after a preflight, and may add Origin only after
// the request has been handed over; neither such call is run.
[[nodiscard]] bool callArrivedWhole(const Headers& headers, std::size_t bodyLength);

// The answer to a call that did not arrive whole: nothing ran, and the page's transport sends the
// call again on its message channel (Ipc-Fallback "channel"), as every later call.
[[nodiscard]] SchemeResponse sendOnTheChannel();

// The answer to a request of a served scheme that cannot be answered as its handler wants (the
// runtime would not wait for a later answer, or would not take the answer made): status 500 and
// `why` as plain text, readable by the page. A request of ours is always answered, since one left
// unanswered goes on to the network, where *.localhost is this machine.
[[nodiscard]] SchemeResponse cannotAnswer(std::string_view why);

// The reason phrase the runtime shows with a status: never empty, since the runtime has refused to
// make a response without one.
[[nodiscard]] std::string_view reasonPhrase(int status);

}  // namespace quolla::platform::windows
