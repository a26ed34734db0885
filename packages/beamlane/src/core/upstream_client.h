#pragma once

// The HTTP client through which the cast proxy and its HLS helpers reach
// upstream servers: one client and one cancellation, so that stopping the
// proxy drops every request in flight at once.
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_server.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace beamlane {

// Whole bodies read into memory (playlists, subtitles, segments) stop here.
inline constexpr qint64 kMaxWholeBodyBytes = 64 * 1024 * 1024;

class UpstreamClient {
public:
    UpstreamClient();

    tavro::HttpClient& http() { return http_; }
    const std::shared_ptr<tavro::HttpCancellation>& cancellation() const { return cancellation_; }
    // Drops every request in flight and fails every later one.
    void close() { cancellation_->cancel(); }
    bool isClosed() const { return cancellation_->isCancelled(); }

    // A GET with the client's cancellation and limits set.
    tavro::HttpClientRequest get(const QString& url, std::chrono::milliseconds timeout) const;
    // A GET whose body flows to a receiver for as long as it takes: no time
    // limit (a receiver that pauses stops the reading), stopped instead when
    // the receiver goes away or the client closes.
    tavro::HttpClientRequest streamFor(const QString& url, const tavro::HttpResponderPtr& receiver) const;

    struct Playlist {
        QString body;
        QString finalUrl;  // after redirects
    };
    // A playlist, whatever the status (an error page reads as a playlist
    // without entries). Strict decoding fails on malformed UTF-8; lenient
    // decoding replaces it.
    QCoro::Task<Playlist> fetchPlaylist(QString url, bool strictUtf8);
    // A whole body; a status outside 2xx fails, so that an error page is
    // never taken for media.
    QCoro::Task<QByteArray> fetchBytes(QString url);

private:
    tavro::HttpClient http_;
    std::shared_ptr<tavro::HttpCancellation> cancellation_;
};

}  // namespace beamlane
