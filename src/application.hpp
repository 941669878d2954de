#pragma once

// Everything the running application holds, alive until the process ends.
//
// The members are destroyed in reverse order, and that order is what makes a destruction safe
// while calls are still queued: the worker pool goes first, and its destructor finishes every
// queued task while what those tasks reach is still alive (the dispatcher's commands, the
// platform that takes their answers and shows their dialogs, the capability set in the context).
// Only then are the dispatcher, the platform and the context freed.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quolla/bridge/dispatcher.hpp>
#include <quolla/bridge/worker_pool.hpp>
#include <quolla/config/application_context.hpp>
#include <quolla/config/path_scope.hpp>
#include <quolla/platform/platform.hpp>

namespace quolla::host {

struct Application {
  config::ApplicationContext context;
  std::unique_ptr<platform::Platform> platform = {};
  std::vector<std::string> pageScripts = {};
  std::function<std::filesystem::path(const std::string&)> dataFolder = {};
  std::shared_ptr<config::PathPatternScope> standingScope = {};
  std::unique_ptr<bridge::Dispatcher> dispatcher = {};
  // Last, so destroyed first (see above). The dispatcher keeps a reference to it but posts
  // nothing once the event loop has ended, the only time the application is destroyed.
  std::unique_ptr<bridge::WorkerPool> pool = {};
};

}  // namespace quolla::host
