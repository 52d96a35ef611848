#pragma once
// The company registry: the list of company folders under mandanten/, creating, renaming and
// deleting companies, and the trash papierkorb/ with restore and purge. Every request holds
// ctx.storeMu from start to end.
#include "net/answer.h"

// GET lists, POST creates or renames, DELETE moves to the trash or removes for good.
void handleMandanten(Context& ctx, const Request& req, Response& res, BodyReader& body);
// GET lists the trash, POST restores or purges one entry.
void handleTrash(Context& ctx, const Request& req, Response& res, BodyReader& body);
