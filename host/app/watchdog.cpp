/*
 * A detached thread polls every watchdogTick and calls onIdle once lastActivity, stamped by
 * recordActivity, is older than idleLimit.
 */
#include "app/watchdog.h"

#include <thread>

void recordActivity(Context& ctx) { ctx.lastActivity = ctx.clock->elapsed(); }

bool idleTooLong(Context& ctx) { return ctx.clock->elapsed() - ctx.lastActivity.load() > ctx.timing.idleLimit; }

void startWatchdog(Context& ctx, std::function<void()> onIdle) {
  // Captures ctx by reference, so the Context must outlive this detached thread.
  std::thread([&ctx, onIdle = std::move(onIdle)] {
    for (;;) {
      std::this_thread::sleep_for(ctx.timing.watchdogTick);
      if (idleTooLong(ctx)) return onIdle();
    }
  }).detach();
}
