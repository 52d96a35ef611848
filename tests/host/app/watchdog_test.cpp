#include "app/watchdog.h"

#include <gtest/gtest.h>

namespace {

class FakeClock : public Clock {
 public:
  Elapsed elapsed() const override { return t; }
  Elapsed t{};
};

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
    clock.t = ctx.lastActivity + elapsed;
    EXPECT_EQ(idleTooLong(ctx), expired) << elapsed.count();
  }
}

}  // namespace
