#pragma once

// What the browse screens say about a failed read of a source, and the
// All servers pages' line about servers that need signing in again.
#include "player/domain/source_account_record.h"

#include <QString>

#include <exception>
#include <vector>

namespace tavro {

// The message of the error view for `error` (a source's own failures by
// kind, anything else the generic text).
QString browseErrorText(const std::exception_ptr& error);
// Whether the source no longer accepts the saved sign-in.
bool browseErrorUnauthorized(const std::exception_ptr& error);
// Where the error view's "Sign in again" leads for a source's account:
// "/sources/add/<kind>?account=<id>", the id form-encoded.
QString signInAgainLocation(const QString& accountKind, const QString& accountId);
// "<names> need signing in again"; empty for no source.
QString allServersSignInText(const std::vector<Source>& sources);

}  // namespace tavro
