#pragma once
// /api/backupdir: the folder of the external backup. GET answers the host settings; a signed
// POST {"path": …} checks the folder, makes the first copy of every company there and stores it
// as backupDir (an empty path switches the external backup off).
#include "net/answer.h"

void handleBackupDir(Context& ctx, const Request& req, Response& res, BodyReader& body);
