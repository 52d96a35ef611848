#pragma once
// Write-key pinning and signed requests. A company folder's writer.json pins the public half of
// the company's ECDSA P-256 write key; changes to a pinned company must carry X-QD-Ts and X-QD-Sig
// over the canonical request text. Pins are read and written only with ctx.storeMu held.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/answer.h"

// A P-256 public key as JSON Web Key coordinates (base64url without padding).
struct JwkPub {
  std::string x;
  std::string y;
  bool operator==(const JwkPub&) const = default;
};

// The same text for every refusal, whatever the cause.
inline constexpr const char* kRefusal =
    "Keine Schreibberechtigung: Diese Änderung ist nicht mit dem Schreibschlüssel der Firma signiert. "
    "Benutzer mit der Rolle «Nur lesen» können nichts ändern.";

// True when both coordinates decode to 32 bytes each and name a point on P-256.
bool validKey(const JwkPub& pub);

// The pin of folder: writer.json when it reads, parses and has a non-empty x. A staged pin
// (writer.pending.json) takes its place when the stored document already carries it.
std::optional<JwkPub> loadPin(const std::filesystem::path& folder);

// A save that moves the pin changes document and pin together or not at all: stagePin writes
// the new key beside the pin before the document is replaced, commitPin renames it over
// writer.json afterwards, dropStagedPin removes it when the document could not be stored. A
// crash in between is settled by settlePin at the next start. All require storeMu held (or run
// before serving).
Status stagePin(const std::filesystem::path& folder, const JwkPub& pub);
Status commitPin(const std::filesystem::path& folder);
Status dropStagedPin(const std::filesystem::path& folder);
// Commits a staged pin that the stored document carries and removes any other.
Status settlePin(const std::filesystem::path& folder);

// The four-line text a request signature covers; bodyHash is the body's SHA-256 in hex (Body::sha256).
std::string canonicalText(const std::string& method, const std::string& uri, const std::string& ts,
                          std::string_view bodyHash);

// Checks the request's signature over the body with bodyHash against pub, its time window and the
// replay cache. True accepts. Takes ctx.replayMu for the replay cache.
bool verifySigned(Context& ctx, const Request& req, std::string_view bodyHash, const JwkPub& pub);

// Pinned folder: the signature must verify with the pin; unpinned: accepted. Requires storeMu held.
bool requireWriter(Context& ctx, const std::filesystem::path& folder, const Request& req,
                   std::string_view bodyHash);

// The rule for storing a company document carrying docKey ("ws"."pub", or none): the first key
// is pinned, and a document signed with the pinned key may move the pin to the key it carries.
// When the pin is to change, newPin is set and the caller moves it with the document (stagePin,
// commitPin): a pin that no stored document carries would lock the company's writers out, and a
// document without its pin would leave the company unprotected. Requires storeMu held.
bool checkDataWrite(Context& ctx, const std::filesystem::path& folder, const Request& req,
                    std::string_view bodyHash, const std::optional<JwkPub>& docKey,
                    std::optional<JwkPub>& newPin);

// The rule for settings that belong to no single company: the company named by m, else refused
// while any company is pinned. Takes storeMu itself.
bool writerFor(Context& ctx, const Request& req, std::string_view bodyHash);
