/*
 * Runs the body on a pthread with the requested stack size. The name and body reach the new thread
 * through a ThreadStart on the caller's stack; the thread names itself and runs the body while the
 * caller waits.
 */
#include <pthread.h>

#include <cstring>

#include "context_thread.hpp"

namespace quolla::host {
namespace {

struct ThreadStart {
  const char* name;
  std::function<void()>* body;
};

void* runBody(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  pthread_setname_np(pthread_self(), start->name);  // at most 15 characters on Linux
  (*start->body)();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> runOnThreadWithStack(std::size_t stackSize, const char* name,
                                                      std::function<void()> body) {
  ThreadStart start{name, &body};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackSize);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, runBody, &start);
  pthread_attr_destroy(&attributes);
  if (created != 0) return std::unexpected(std::string(std::strerror(created)));
  // The join keeps start and body alive for the thread's whole run, since both live in this frame;
  // a failed create returns before any join.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace quolla::host
