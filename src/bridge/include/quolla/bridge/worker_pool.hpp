#pragma once

// The host's asynchronous task runtime: worker threads taking tasks in order of submission. Tasks
// may block (a folder picker, a read from a pipe), so when every worker is busy a new one starts,
// up to a limit; a blocked task never holds up the others while the limit allows. Destroying the
// pool finishes the queued tasks and joins the workers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quolla::bridge {

class WorkerPool {
 public:
  // Starts `workers` threads at once and at most `limit` in all.
  explicit WorkerPool(std::size_t workers, std::size_t limit = 64);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  void start();
  void work();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::size_t idle_ = 0;
  std::size_t limit_;
  std::vector<std::thread> workers_;
};

}  // namespace quolla::bridge
