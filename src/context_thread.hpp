#pragma once

// A thread with a stack reservation of a given size and a name, run to its end before the call
// returns: the thread on which start-up builds the application context.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace quolla::host {

// Runs `body` on a new thread and waits for it. The error is the system's description of why
// the thread could not be created.
std::expected<void, std::string> runOnThreadWithStack(std::size_t stackSize, const char* name,
                                                      std::function<void()> body);

}  // namespace quolla::host
