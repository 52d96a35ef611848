#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "app/datadir.h"
#include "app/log.h"
#include "app/watchdog.h"
#include "app/window.h"
#include "base/random.h"
#include "net/gate.h"
#include "net/handshake.h"
#include "net/server.h"
#include "net/session.h"
#include "platform/system.h"
#include "store/recovery.h"

namespace {

[[noreturn]] void endProcess(int status) {
  std::fflush(stdout);
  // Other threads are still serving: skip static destructors, nothing needs cleaning up.
  std::_Exit(status);
}

bool isToken(const std::string& s) {
  return s.size() == 48 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Takes the port: the wanted one (retried after an update, while the old process lets go of
// it), else one the system picks. Returns the bound port, or -1 after logging why.
int takePort(HostServer& server, const Timing& timing, bool afterUpdate, int wanted) {
  Result<int> port = server.listenLoopback(wanted);
  for (int i = 0; !port && afterUpdate && i < timing.rebindAttempts; ++i) {
    std::this_thread::sleep_for(timing.rebindPause);
    port = server.listenLoopback(wanted);
  }
  if (port) return *port;
  logLine("Port " + std::to_string(wanted) +
          " belegt (nicht durch dieses Quendra) – verwende einen freien Port");
  port = server.listenLoopback(0);
  if (port) return *port;
  logLine(port.error().cause);
  return -1;
}

int serve(int argc, char** argv) {
  static const Clock clock;
  static Context ctx;  // lives as long as the process: the serving threads refer to it
  ctx.clock = &clock;
  ctx.timing = timingFromEnvironment();
  ctx.lastActivity = clock.elapsed();

  ctx.dataDir = prepareDataDir();
  if (Status opened = openLog(ctx.dataDir / "quendra.log"); !opened) logFailure("Protokolldatei", opened.error());
  // ".mjs" is served as text/javascript by the static file table in gate.cpp.
  bool afterUpdate = argc > 1 && std::strcmp(argv[1], "--after-update") == 0;
  // The clean-up left by a previous self-update belongs here, before anything else is touched.
  migrate(ctx.dataDir);
  Session old = readSession(ctx.dataDir);

  if (!afterUpdate && !old.token.empty() && old.port > 0 &&
      genuine(old.port, old.token, ctx.timing.helloDeadline)) {
    showWindow(ctx.dataDir, "http://127.0.0.1:" + std::to_string(old.port) + "/?t=" + old.token);
    return 0;
  }

  recoverStore(ctx.dataDir);
  static HostServer server(ctx.timing);
  int wanted = afterUpdate && old.port > 0 ? old.port : kDefaultPort;
  int port = takePort(server, ctx.timing, afterUpdate, wanted);
  if (port < 0) return 1;
  ctx.listenAddr = "127.0.0.1:" + std::to_string(port);
  // An after-update start keeps the token so that the open window goes on working.
  ctx.token = afterUpdate && isToken(old.token) ? old.token : randomHex(24);
  // Without the session file a later start finds no host and starts one of its own.
  if (Status written = writeSession(ctx.dataDir, ctx.token, port); !written) logFailure("Sitzungsdatei", written.error());
  // The device identifier is computed here, once per run, by the vendor client.
  mountRoutes(server, ctx);

  startWatchdog(ctx, [] {
    logLine("Kein Fenster mehr offen – QUENDRA wird beendet");
    endProcess(0);
  });
  if (!afterUpdate) {
    std::thread([] {
      std::this_thread::sleep_for(ctx.timing.firstWindowDelay);
      showWindow(ctx.dataDir, "http://" + ctx.listenAddr + "/?t=" + ctx.token);
    }).detach();
  }
  logLine(std::string("QUENDRA ") + kVersion + " gestartet, Daten in " + ctx.dataDir.string());

  if (!server.listen_after_bind()) {
    logLine("Server beendet mit Fehler");
    return 1;
  }
  return 0;
}

}  // namespace

int runHost(int argc, char** argv) {
  platform::ignoreBrokenPipes();
  try {
    endProcess(serve(argc, argv));
  } catch (const std::exception& e) {
    logLine(std::string("Start fehlgeschlagen: ") + e.what());
    endProcess(1);
  }
}
