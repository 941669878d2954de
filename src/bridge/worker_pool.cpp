/*
 * Runs posted tasks on a growing set of threads that share one lock, one task queue and one
 * condition variable. A thread is added only when queued tasks outnumber idle threads and the
 * limit allows it. The destructor sets the stop flag, wakes every thread and joins each one.
 */
#include "quolla/bridge/worker_pool.hpp"

#include <algorithm>

namespace quolla::bridge {

WorkerPool::WorkerPool(std::size_t workers, std::size_t limit)
    : limit_(std::max({limit, workers, std::size_t(1)})) {
  std::lock_guard guard(lock_);
  for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i) start();
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

// Under the lock. A worker counts as idle from its start until it takes a task.
void WorkerPool::start() {
  ++idle_;
  workers_.emplace_back([this] { work(); });
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    if (idle_ < tasks_.size() && workers_.size() < limit_) start();
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    // Reached only when stopping with an empty queue, so the queue is drained before any thread
    // exits.
    if (tasks_.empty()) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    guard.unlock();
    task();
    task = nullptr;
    guard.lock();
    ++idle_;
  }
}

}  // namespace quolla::bridge
