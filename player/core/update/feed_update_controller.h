#pragma once

// User-started update checks against a release feed: a JSON document
//
//   {"releases": [{"version": "1.4.0", "channel": "stable", "url": "https://…"}, …]}
//
// fetched over https (plain http only to a loopback address, for tests). The
// newest release newer than this build, on "stable" or on one of the allowed
// channels of the moment, is announced in a desktop notice whose click opens
// its release page; otherwise a notice says the build is up to date, or why
// the check failed. What a check found also goes to its listener (the host's
// updater channel tells App). Nothing is downloaded or installed.
#include "player/foundation/http/http_client.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// Where the outcome of a check is told to the user.
class UpdateNoticeSink {
public:
    virtual ~UpdateNoticeSink() = default;
    // `page`, when valid, opens when the notice is clicked.
    virtual void notify(const QString& summary, const QString& body, const QUrl& page) = 0;
};

struct FeedRelease {
    QString version;
    QString channel;
    QUrl page;
    friend bool operator==(const FeedRelease&, const FeedRelease&) = default;
};

class FeedUpdateController {
public:
    using AllowedChannels = std::function<QSet<QString>()>;
    // What a finished check found: the release offered, or none when the
    // build is up to date. A check that failed finds nothing.
    using Findings = std::function<void(const std::optional<FeedRelease>&)>;

    FeedUpdateController(QUrl feed, QString currentVersion, AllowedChannels allowedChannels,
                         UpdateNoticeSink& notifier, HttpClient* client = nullptr);
    ~FeedUpdateController();

    // https, or http to a loopback address.
    static bool isAcceptableFeed(const QUrl& feed);
    // The newest offered release newer than `currentVersion`; entries that
    // are malformed, on another channel or without an https page are skipped.
    static std::optional<FeedRelease> newestOffered(const QByteArray& feedJson, const QString& currentVersion,
                                                    const QSet<QString>& allowedChannels);

    // One check; a check asked for while one runs is the same check.
    QCoro::Task<void> checkForUpdates();
    // Starts a check nobody waits for.
    void startCheck();
    bool isChecking() const { return *checking_; }
    void onFinding(Findings findings) { findings_ = std::move(findings); }

private:
    QUrl feed_;
    QString currentVersion_;
    AllowedChannels allowedChannels_;
    UpdateNoticeSink& notifier_;
    Findings findings_;
    std::unique_ptr<HttpClient> ownClient_;
    HttpClient* client_;
    std::shared_ptr<bool> checking_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
