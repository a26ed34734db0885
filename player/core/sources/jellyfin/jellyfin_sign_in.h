#pragma once

// Adding a Jellyfin server, or signing an existing Jellyfin account in again:
// the controller checks the typed address, reads the server's public
// information, chooses between Quick Connect and a password, polls for an
// approval, and writes the account, its token and its server into the source
// registry before it selects the new source.
//
// Every step that waits checks afterwards that the controller is still the
// one its provider holds; a late answer is dropped without touching state.
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/jellyfin/jellyfin_auth.h"
#include "player/core/sources/sign_in/sign_in_problem.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/notifier.h"

#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace tavro {

struct JellyfinEnterAddress {
    std::optional<SignInProblem> problem;
    friend bool operator==(const JellyfinEnterAddress&, const JellyfinEnterAddress&) = default;
};
struct JellyfinChecking {
    friend bool operator==(const JellyfinChecking&, const JellyfinChecking&) = default;
};
struct JellyfinPassword {
    std::optional<SignInProblem> problem;
    bool quickConnectAvailable = false;
    friend bool operator==(const JellyfinPassword&, const JellyfinPassword&) = default;
};
struct JellyfinQuickConnect {
    QString code;
    bool expired = false;
    friend bool operator==(const JellyfinQuickConnect&, const JellyfinQuickConnect&) = default;
};
struct JellyfinSignedIn {
    SourceId sourceId;
    friend bool operator==(const JellyfinSignedIn&, const JellyfinSignedIn&) = default;
};

using JellyfinSignInState =
    std::variant<JellyfinEnterAddress, JellyfinChecking, JellyfinPassword, JellyfinQuickConnect, JellyfinSignedIn>;

// How often a Quick Connect code is checked; tests put their own in.
extern const Provider<std::chrono::milliseconds> jellyfinQuickConnectPollProvider;

class JellyfinSignInController : public Notifier<JellyfinSignInState> {
public:
    explicit JellyfinSignInController(std::optional<QString> accountId) : accountId_(std::move(accountId)) {}

    JellyfinSignInState build() override;

    QCoro::Task<void> submitAddress(QString address);
    QCoro::Task<void> startQuickConnect();
    void usePassword();
    QCoro::Task<void> submitPassword(QString userName, QString password);

    const std::optional<QString>& accountId() const { return accountId_; }

private:
    // A token that is valid while this build of the controller is current.
    struct Life {
        std::shared_ptr<JellyfinSignInController> self;
        int generation;
        bool alive() const { return self->mounted() && self->generation_ == generation; }
    };
    Life life();
    void cancelTimer();
    void check();
    QCoro::Task<void> checkApproval(Life life, std::shared_ptr<JellyfinAuth> auth, QuickConnectCode code);
    QCoro::Task<void> save(Life life, JellyfinSession session);
    void signInFailed(Life life, SignInIssue issue = SignInIssue::jellyfinSignInFailed);
    void setPassword(Life life, std::optional<SignInProblem> problem);

    std::optional<QString> accountId_;
    int generation_ = 0;
    std::unique_ptr<Timer> pollTimer_;
    bool checking_ = false;
    std::optional<QUrl> address_;
    std::optional<JellyfinServerInfo> info_;
    std::shared_ptr<JellyfinAuth> auth_;
    bool quickConnectAvailable_ = false;
    std::optional<QuickConnectCode> code_;
};

extern const ProviderFamily<NotifierProvider<JellyfinSignInController>, std::optional<QString>> jellyfinSignInProvider;

}  // namespace tavro
