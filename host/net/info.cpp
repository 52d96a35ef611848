/*
 * Answers the info and ping requests without reading their bodies.
 */
#include "net/info.h"

#include "app/datadir.h"

void handleInfo(Context& ctx, const Request&, Response& res, BodyReader&) {
  writeJSON(res, Json{{"backupDir", getSettings(ctx).backupDir},
                      {"dir", ctx.dataDir.string()},
                      {"version", kVersion}});
}

// A bare 204 with no content.
void handlePing(Context&, const Request&, Response& res, BodyReader&) { res.status = 204; }
