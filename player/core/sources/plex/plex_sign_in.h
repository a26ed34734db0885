#pragma once

// Linking a Plex account by PIN, or signing an existing one in again: the
// controller asks the account service for a PIN, publishes its code, polls
// until the user approved it on the link page, reads the user, the Home users
// and the servers, lets the user choose servers, and writes the account, its
// profiles, its chosen servers and their tokens into the source registry.
//
// Every step that waits checks afterwards that the controller is still the
// one its provider holds; a late answer is dropped without touching state.
#include "player/core/sources/plex/plex_tv_client.h"
#include "player/core/sources/sign_in/sign_in_problem.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/notifier.h"

#include <QSet>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace tavro {

struct PlexSignInStarting {
    friend bool operator==(const PlexSignInStarting&, const PlexSignInStarting&) = default;
};
struct PlexSignInWaiting {
    QString code;
    friend bool operator==(const PlexSignInWaiting&, const PlexSignInWaiting&) = default;
};
struct PlexSignInChoosing {
    std::vector<PlexResource> servers;
    QSet<QString> chosen;
    friend bool operator==(const PlexSignInChoosing&, const PlexSignInChoosing&) = default;
};
struct PlexSignInSaving {
    friend bool operator==(const PlexSignInSaving&, const PlexSignInSaving&) = default;
};
struct PlexSignInDone {
    std::optional<SourceId> sourceId;
    friend bool operator==(const PlexSignInDone&, const PlexSignInDone&) = default;
};
struct PlexSignInFailed {
    SignInProblem problem;
    friend bool operator==(const PlexSignInFailed&, const PlexSignInFailed&) = default;
};

using PlexSignInState = std::variant<PlexSignInStarting, PlexSignInWaiting, PlexSignInChoosing, PlexSignInSaving,
                                     PlexSignInDone, PlexSignInFailed>;

// How often a PIN is checked; tests put their own in.
extern const Provider<std::chrono::milliseconds> plexPinPollIntervalProvider;

// A code counts as expired this long after it was shown.
inline constexpr std::chrono::seconds kPlexPinLifetime{900};

class PlexSignInController : public Notifier<PlexSignInState> {
public:
    explicit PlexSignInController(std::optional<QString> accountId) : accountId_(std::move(accountId)) {}

    PlexSignInState build() override;

    // A fresh PIN (any running poll stops first).
    QCoro::Task<void> start();
    void toggle(const QString& serverId);
    QCoro::Task<void> save();

    const std::optional<QString>& accountId() const { return accountId_; }

private:
    struct Life {
        std::shared_ptr<PlexSignInController> self;
        int generation;
        bool alive() const { return self->mounted() && self->generation_ == generation; }
    };
    Life life();
    void cancelTimer();
    void tick(std::shared_ptr<PlexTvClient> client, qint64 pinId);
    QCoro::Task<void> check(Life life, std::shared_ptr<PlexTvClient> client, qint64 pinId);
    void fail(const Life& life, SignInProblem problem);
    QCoro::Task<std::optional<SourceId>> write(PlexSignInChoosing choosing);

    std::optional<QString> accountId_;
    int generation_ = 0;
    std::unique_ptr<Timer> pollTimer_;
    std::optional<qint64> codeExpiryMs_;
    bool checking_ = false;
    std::optional<QString> accountToken_;
    std::optional<PlexUser> user_;
    std::vector<PlexHomeUser> homeUsers_;
};

extern const ProviderFamily<NotifierProvider<PlexSignInController>, std::optional<QString>> plexSignInProvider;

}  // namespace tavro
