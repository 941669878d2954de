#pragma once
// The one window of the configuration as the build step reads it: a description of WindowRecord
// fields under their keys, each field the description does not name taking its default.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quolla::config::build {

// The title of a window whose description names none: a placeholder, since no application
// would show it; every other field's default is the value the application uses.
inline constexpr std::string_view kPlaceholderTitle = "Untitled";

// Every WindowRecord field in stored order with the C++ expression that initialises it. Throws on
// a key the record does not have and on a value of the wrong kind, naming the field.
std::vector<std::pair<std::string_view, std::string>> windowFieldExpressions(const nlohmann::json& window);

// The statements that append the window to `config.windows`.
std::string emitWindow(const nlohmann::json& window);

}  // namespace quolla::config::build
