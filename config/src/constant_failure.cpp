/*
 * Builds the fatal start-up failure whose message joins a fixed source location with the parser's
 * error text.
 */
#include "quolla/config/constant_failure.hpp"

#include <fmt/core.h>

namespace quolla::config {

ConstantParseFailure::ConstantParseFailure(std::string_view parserError)
    : std::runtime_error(fmt::format("{}:{}:{}: called `Result::unwrap()` on an `Err` value: {}",
                                     kLocation.file, kLocation.line, kLocation.column, parserError)) {}

}  // namespace quolla::config
