#pragma once

// The one value a server sign-in keeps when a step fails (Jellyfin, Plex and
// Stash alike): either a fixed reason with its own message, or the
// SourceException that a request raised. Two problems are equal when they
// hold the same reason and the very same exception object, so a repeated
// failure with an equal text still counts as a new problem.
#include "player/domain/enum_names.h"
#include "player/domain/source_exception.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace tavro {

class AppLocalizations;

enum class SignInIssue {
    jellyfinAddressInvalid,
    jellyfinHttpsRequired,
    jellyfinNotJellyfin,
    jellyfinTooOld,
    jellyfinBadServerId,
    jellyfinUnreachable,
    jellyfinSignInFailed,
    jellyfinWrongCredentials,
    jellyfinBadUserId,
    plexSignInFailed,
    plexCodeExpired,
    plexNoServers,
    plexSaveFailed,
    stashAddressInvalid,
    stashHttpsRequired,
    stashKeyRejected,
    saveServerFailed,
};
TAVRO_ENUM_NAMES(SignInIssue, "jellyfinAddressInvalid", "jellyfinHttpsRequired", "jellyfinNotJellyfin",
                 "jellyfinTooOld", "jellyfinBadServerId", "jellyfinUnreachable", "jellyfinSignInFailed",
                 "jellyfinWrongCredentials", "jellyfinBadUserId", "plexSignInFailed", "plexCodeExpired",
                 "plexNoServers", "plexSaveFailed", "stashAddressInvalid", "stashHttpsRequired", "stashKeyRejected",
                 "saveServerFailed");

class SignInProblem {
public:
    static SignInProblem of(SignInIssue issue) { return SignInProblem(issue, nullptr); }
    static SignInProblem of(const SourceException& exception) {
        return SignInProblem(std::nullopt, std::make_shared<const SourceException>(exception));
    }
    static SignInProblem of(std::shared_ptr<const SourceException> exception) {
        return SignInProblem(std::nullopt, std::move(exception));
    }

    const std::optional<SignInIssue>& issue() const { return issue_; }
    const std::shared_ptr<const SourceException>& exception() const { return exception_; }

    // "SignInProblem(<issue>)", else "SignInProblem(<exception>)".
    QString toString() const;

    friend bool operator==(const SignInProblem& a, const SignInProblem& b) {
        return a.issue_ == b.issue_ && a.exception_ == b.exception_;
    }

private:
    SignInProblem(std::optional<SignInIssue> issue, std::shared_ptr<const SourceException> exception)
        : issue_(issue), exception_(std::move(exception)) {}

    std::optional<SignInIssue> issue_;
    std::shared_ptr<const SourceException> exception_;
};

size_t qHash(const SignInProblem& problem, size_t seed = 0) noexcept;

// Thrown by a sign-in's save step.
class SignInIssueException : public std::exception {
public:
    explicit SignInIssueException(SignInIssue issue) : issue_(issue) {}
    SignInIssue issue() const { return issue_; }
    const char* what() const noexcept override { return "sign-in issue"; }

private:
    SignInIssue issue_;
};

// The message of an issue.
QString signInIssueText(const AppLocalizations& l10n, SignInIssue issue);
// The issue's message when there is an issue, else the exception's text,
// else "Something went wrong.".
QString signInProblemText(const AppLocalizations& l10n, const SignInProblem& problem);

}  // namespace tavro
