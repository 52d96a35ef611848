#pragma once
// The watchdog ends the host when no API call has passed the token check for longer than
// ctx.timing.idleLimit, checked every ctx.timing.watchdogTick.
#include <functional>

#include "app/context.h"

// Records now as the last activity (an API call passed the token check). Takes no lock.
void recordActivity(Context& ctx);

// True when more than the idle limit has passed since the last activity. Takes no lock.
bool idleTooLong(Context& ctx);

// Starts the ticking task; onIdle runs (once) when idleTooLong turns true.
void startWatchdog(Context& ctx, std::function<void()> onIdle);
