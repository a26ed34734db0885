#pragma once

// The film and series metadata lookup that the relay service offers. Every
// failure, whatever its cause, is RelayUnavailable: the callers take it as
// "the metadata service cannot answer now".
#include "player/core/sources/files/index/index_records.h"
#include "player/domain/media_track.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

class HttpClient;

class RelayUnavailable : public std::runtime_error {
public:
    explicit RelayUnavailable(const QString& message)
        : std::runtime_error(QStringLiteral("RelayUnavailable(%1)").arg(message).toStdString()), message_(message) {}
    const QString& message() const { return message_; }
    // "RelayUnavailable(<message>)"
    QString toString() const { return QString::fromStdString(what()); }

private:
    QString message_;
};

class RelayTmdb {
public:
    static constexpr std::chrono::seconds kTimeout{20};

    // `origin` is the relay service's origin; one trailing "/" is dropped.
    RelayTmdb(QString origin, std::shared_ptr<HttpClient> client = nullptr,
              TimerFactory& timers = TimerFactory::system());
    virtual ~RelayTmdb();

    // Whether the build names a relay service at all; without one every
    // lookup fails, and the callers can say why instead of "unreachable".
    bool configured() const { return !base_.isEmpty(); }

    virtual QCoro::Task<std::vector<TmdbCandidate>> searchMovies(QString query, std::optional<int> year);
    virtual QCoro::Task<std::vector<TmdbCandidate>> searchShows(QString query, std::optional<int> year = std::nullopt);
    virtual QCoro::Task<MatchedMovie> movie(qint64 tmdbId);
    // The series and exactly the given seasons (asked one after another, in
    // the given order); a season the service does not know is empty.
    virtual QCoro::Task<MatchedShow> show(qint64 tmdbId, std::vector<int> seasons);

private:
    QCoro::Task<std::optional<Json>> getOrNull(QString path, std::vector<std::pair<QString, QString>> parameters,
                                               bool allowNotFound);

    QString base_;
    std::shared_ptr<HttpClient> client_;
    TimerFactory& timers_;
};

// A client over the relay origin setting.
std::shared_ptr<RelayTmdb> makeRelayTmdb();

// The one lookup client of the application.
extern const Provider<std::shared_ptr<RelayTmdb>> relayTmdbProvider;

}  // namespace tavro
