/*
 * Tests the idle limit and that activity is recorded without waiting for the store lock. FakeClock
 * returns whatever t holds, so each case sets the elapsed time directly instead of waiting.
 */
#include "app/watchdog.h"

#include <gtest/gtest.h>

#include <future>

namespace {

class FakeClock : public Clock {
 public:
  Elapsed elapsed() const override { return t; }
  Elapsed t{};
};

// The limit is 180 000 ms: exactly 180 000 ms after the last activity still counts as active, and
// one millisecond more counts as idle.
TEST(Watchdog, EndsOnlyAfterMoreThanTheIdleLimit) {
  FakeClock clock;
  Context ctx;
  ctx.clock = &clock;
  ctx.lastActivity = clock.t;
  const std::pair<Millis, bool> cases[] = {
      {Millis(0), false},
      {Millis(179'999), false},
      {Millis(180'000), false},
      {Millis(180'001), true},
      {Millis(200'000), true},
  };
  for (auto [elapsed, expired] : cases) {
    clock.t = ctx.lastActivity.load() + elapsed;
    EXPECT_EQ(idleTooLong(ctx), expired) << elapsed.count();
  }
}

// A ping records activity while a large save holds the store lock; neither waits for it.
TEST(Watchdog, ActivityIsRecordedAndReadWhileTheStoreIsLocked) {
  FakeClock clock;
  Context ctx;
  ctx.clock = &clock;
  ctx.lastActivity = clock.t;
  // This thread holds storeMu while the task runs. The task must finish within five seconds, and
  // after recordActivity the 200 000 ms gap is gone, so idleTooLong is false.
  std::unique_lock store(ctx.storeMu);
  clock.t += Millis(200'000);
  auto pinged = std::async(std::launch::async, [&] {
    recordActivity(ctx);
    return idleTooLong(ctx);
  });
  auto waited = pinged.wait_for(std::chrono::seconds(5));
  store.unlock();
  ASSERT_EQ(waited, std::future_status::ready) << "waited for the store lock";
  EXPECT_FALSE(pinged.get());
}

}  // namespace
