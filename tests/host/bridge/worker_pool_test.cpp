#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "quolla/bridge/worker_pool.hpp"

namespace quolla::bridge {
namespace {

TEST(WorkerPool, ABlockedTaskDoesNotHoldUpTheOthers) {
  WorkerPool pool(1, 4);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> blockedStarted;
  pool.post([&, released] {
    blockedStarted.set_value();
    released.wait();
  });
  blockedStarted.get_future().wait();
  // The one worker is blocked; the next tasks still run.
  std::promise<int> quick;
  pool.post([&] { quick.set_value(42); });
  auto answer = quick.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 42);
  release.set_value();
}

TEST(WorkerPool, RunsEveryTaskOnceWhenItIsFull) {
  std::atomic<int> ran = 0;
  {
    WorkerPool pool(1, 2);
    for (int i = 0; i < 100; ++i) pool.post([&] { ++ran; });
  }  // the pool finishes its queue before it goes
  EXPECT_EQ(ran, 100);
}

}  // namespace
}  // namespace quolla::bridge
