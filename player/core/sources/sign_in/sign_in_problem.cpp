/*
 * Turns a sign-in problem into text and into a hash. A fixed issue is looked up first and the
 * exception second, in the log form and in the shown message alike. The shown message comes from
 * the localizations passed in, with a generic text when the problem holds neither.
 */
#include "player/core/sources/sign_in/sign_in_problem.h"

#include "player/l10n/domain_formatters.h"

#include <QHash>

namespace tavro {

// Built from a null exception pointer, a problem holds neither part and gives "SignInProblem()".
QString SignInProblem::toString() const {
    const QString inner = issue_ ? toName(*issue_) : exception_ ? exception_->logText() : QString();
    return QStringLiteral("SignInProblem(") + inner + u')';
}

// Hashes the exception's address, not its content, because operator== compares the pointers; equal
// problems therefore hash alike. The -1 for "no issue" cannot clash with an issue, as those count
// from 0.
size_t qHash(const SignInProblem& problem, size_t seed) noexcept {
    return qHashMulti(seed, problem.issue() ? static_cast<int>(*problem.issue()) : -1,
                      reinterpret_cast<quintptr>(problem.exception().get()));
}

QString signInIssueText(const AppLocalizations& t, SignInIssue issue) {
    switch (issue) {
    case SignInIssue::jellyfinAddressInvalid: return t.sourcesJellyfinAddressInvalid();
    case SignInIssue::jellyfinHttpsRequired: return t.sourcesJellyfinHttpsRequired();
    case SignInIssue::jellyfinNotJellyfin: return t.sourcesJellyfinNotJellyfin();
    case SignInIssue::jellyfinTooOld: return t.sourcesJellyfinTooOld();
    case SignInIssue::jellyfinBadServerId: return t.sourcesJellyfinBadServerId();
    case SignInIssue::jellyfinUnreachable: return t.sourcesJellyfinUnreachable();
    case SignInIssue::jellyfinSignInFailed: return t.sourcesJellyfinSignInFailed();
    case SignInIssue::jellyfinWrongCredentials: return t.sourcesJellyfinWrongCredentials();
    case SignInIssue::jellyfinBadUserId: return t.sourcesJellyfinBadUserId();
    case SignInIssue::plexSignInFailed: return t.sourcesPlexSignInFailed();
    case SignInIssue::plexCodeExpired: return t.sourcesPlexCodeExpired();
    case SignInIssue::plexNoServers: return t.sourcesPlexNoServers();
    case SignInIssue::plexSaveFailed: return t.sourcesPlexSaveFailed();
    case SignInIssue::stashAddressInvalid: return t.sourcesStashAddressInvalid();
    case SignInIssue::stashHttpsRequired: return t.sourcesStashHttpsRequired();
    case SignInIssue::stashKeyRejected: return t.sourcesStashKeyRejected();
    case SignInIssue::saveServerFailed: return t.sourcesSaveServerFailed();
    }
    // Reached only for a value that matches no case above; a new issue needs its own case to get
    // its own message.
    return t.sourcesErrorGeneric();
}

QString signInProblemText(const AppLocalizations& t, const SignInProblem& problem) {
    if (problem.issue()) return signInIssueText(t, *problem.issue());
    if (problem.exception()) return DomainFormatters(t).sourceError(*problem.exception());
    return t.sourcesErrorGeneric();
}

}  // namespace tavro
