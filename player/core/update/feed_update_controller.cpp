/*
 * Fetches a JSON release feed, picks the newest release that may be offered and tells the user the
 * outcome. startCheck spawns checkForUpdates, which sends the request, passes the body to
 * newestOffered and turns its result or its exception into a notice. Two shared flags are copied
 * into the coroutine so that they outlive the controller: checking_ keeps checks from overlapping,
 * and alive_ tells a resumed check whether the members may still be used.
 */
#include "player/core/update/feed_update_controller.h"

#include "player/core/update/version_comparator.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/json/json.h"

#include <QDebug>
#include <QHostAddress>


namespace tavro {

// A client passed in is only borrowed and must outlive the controller; with null, one is created
// and owned here. client_ is set from ownClient_, so ownClient_ has to be declared before it.
FeedUpdateController::FeedUpdateController(QUrl feed, QString currentVersion, AllowedChannels allowedChannels,
                                           UpdateNoticeSink& notifier, HttpClient* client)
    : feed_(std::move(feed)),
      currentVersion_(std::move(currentVersion)),
      allowedChannels_(std::move(allowedChannels)),
      notifier_(notifier),
      ownClient_(client ? nullptr : std::make_unique<HttpClient>()),
      client_(client ? client : ownClient_.get()) {}

// Clears the shared value, not the pointer: a suspended check has its own copy and sees false when
// it resumes.
FeedUpdateController::~FeedUpdateController() { *alive_ = false; }

bool FeedUpdateController::isAcceptableFeed(const QUrl& feed) {
    if (!feed.isValid() || feed.host().isEmpty()) return false;
    if (feed.scheme() == QLatin1String("https")) return true;
    if (feed.scheme() != QLatin1String("http")) return false;
    const QHostAddress address(feed.host());
    return feed.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

// Returns nothing when no release qualifies and throws when the document as a whole has the wrong
// shape; a single bad entry is just skipped. With 1.2.0 running and no extra channels, a stable
// 1.3.0 is offered even if a beta 1.4.0 is listed.
std::optional<FeedRelease> FeedUpdateController::newestOffered(const QByteArray& feedJson,
                                                               const QString& currentVersion,
                                                               const QSet<QString>& allowedChannels) {
    Json doc;
    try {
        doc = parseJson(feedJson);
    } catch (const std::exception&) {
        // Replaces the parser's message, because this text is shown to the user in the notice.
        throw std::runtime_error("The release feed is not readable");
    }
    if (!doc.is_object() || !doc.contains("releases") || !doc["releases"].is_array())
        throw std::runtime_error("The release feed is not readable");
    std::optional<FeedRelease> newest;
    for (const auto& entry : doc["releases"]) {
        if (!entry.is_object()) continue;
        const auto text = [&](const char* key) {
            auto it = entry.find(key);
            return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        // Strict mode makes a malformed address invalid instead of repairing it, so the check
        // below drops the entry.
        FeedRelease release{text("version"), text("channel"), QUrl(text("url"), QUrl::StrictMode)};
        if (release.channel != QLatin1String("stable") && !allowedChannels.contains(release.channel)) continue;
        if (!release.page.isValid() || release.page.scheme() != QLatin1String("https")) continue;
        const auto newer = VersionComparator::compareCore(release.version, currentVersion);
        if (!newer || *newer <= 0) continue;
        // Strictly greater, so the first of two equal versions stays.
        if (!newest || VersionComparator::compareCore(release.version, newest->version).value_or(0) > 0)
            newest = std::move(release);
    }
    return newest;
}

void FeedUpdateController::startCheck() {
    spawnGuarded(QStringLiteral("update check"), checkForUpdates());
}

QCoro::Task<void> FeedUpdateController::checkForUpdates() {
    if (*checking_) co_return;
    auto checking = checking_;
    auto alive = alive_;
    *checking = true;
    // Clears the flag on every way out, including the early returns. It owns the flag jointly, so
    // this works even after the controller is gone.
    struct Done {
        std::shared_ptr<bool> flag;
        ~Done() { *flag = false; }
    } done{checking};

    std::optional<FeedRelease> found;
    QString failure;
    try {
        HttpClientRequest request;
        request.url = feed_;
        request.headers.set("Accept", "application/json");
        HttpClientResponse response = co_await client_->send(std::move(request));
        if (!*alive) co_return;
        // The channels are asked for on each check, so a changed choice counts from the next one.
        // Without a callback only stable releases pass.
        found = newestOffered(response.body, currentVersion_, allowedChannels_ ? allowedChannels_() : QSet<QString>());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Repeated because an exception from send skips the check inside the try block.
    if (!*alive) co_return;
    // Also called with an empty result, which means up to date; a failed check does not call it.
    if (failure.isEmpty() && findings_) findings_(found);
    if (!failure.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[Updater] The check failed: ") + failure;
        notifier_.notify(QStringLiteral("Could not check for updates"), failure, QUrl());
    } else if (found) {
        qInfo().noquote() << QStringLiteral("[Updater] %1 is available on %2").arg(found->version, found->channel);
        notifier_.notify(QStringLiteral("Tavro Player %1 is available").arg(found->version),
                         QStringLiteral("Open the release page to download it."), found->page);
    } else {
        qInfo().noquote() << QStringLiteral("[Updater] Up to date");
        notifier_.notify(QStringLiteral("Tavro Player is up to date"),
                         QStringLiteral("Version %1 is the newest available.").arg(currentVersion_), QUrl());
    }
}

}  // namespace tavro
