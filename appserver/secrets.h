#pragma once
// How the server keeps the passwords it is given: the scrambled collection-
// order password (CDSENHAFOR), the scrambled portal password (CDSENHAWEB)
// and the portal password's digest (DSSENHAWEBMD5) are stored only as
// Argon2id hashes (libsodium's encoded form, which keeps the salt and the
// parameters beside each hash: memory 19 MiB, 2 passes, 1 lane). No method
// ever returns them: reads carry a marker instead, which a change set may
// send back to mean "unchanged".
#include <string>

#include "db/connection.h"

namespace appserver::secrets {

// The marker that stands for a stored password of a field of `size`
// characters: "********" and a tag that changes whenever the password does
// (a piece of the hash's random salt, nothing derived from the password), so
// that a change set read before a password change no longer matches after
// it. A field of 17 characters or more gets "********-" and 8 characters of
// tag; a shorter one gets what room is left after the stars (CDSENHAFOR, 10
// characters: 2, one chance in 4,096 that a tag comes out the same). A value
// stored in clear has no salt: its marker is "********" alone.
inline constexpr const char* kMarker = "********";
bool IsMarker(const std::string& text);
// The SQL expression that reads `column` as its marker: NULL and empty stay
// as they are.
std::string MarkerExpr(const std::string& column, int size);
std::string MarkerExpr(const std::string& column, bool) = delete;   // the field's size, not a switch

// The Argon2id hash of a secret, with a fresh salt; raises on failure.
std::string Hash(const std::string& secret);
bool IsHash(const std::string& stored);
// Whether the secret is the one hashed in `stored`.
bool Verify(const std::string& stored, const std::string& secret);

// Replaces every password and digest that a database still holds in clear
// (rows written before this storage or by other programs) by its hash, and
// widens the columns where the database enforces their sizes. Safe to run
// again; returns how many values were hashed.
int UpgradeStoredPasswords(db::Connection& db);

}  // namespace appserver::secrets
