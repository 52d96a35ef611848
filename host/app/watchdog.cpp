#include "app/watchdog.h"

#include <thread>

bool idleTooLong(Context& ctx) {
  std::lock_guard lock(ctx.storeMu);
  return ctx.clock->elapsed() - ctx.lastActivity > ctx.timing.idleLimit;
}

void startWatchdog(Context& ctx, std::function<void()> onIdle) {
  std::thread([&ctx, onIdle = std::move(onIdle)] {
    for (;;) {
      std::this_thread::sleep_for(ctx.timing.watchdogTick);
      if (idleTooLong(ctx)) return onIdle();
    }
  }).detach();
}
