#pragma once

// Bitmap subtitles of an HLS stream come from the server as a separate
// Matroska file ("subs_<track>.mks" in the streaming session's folder) that
// the server cuts on request: 503 while it works on it, 404 when it cannot,
// 200 with the file when ready. `pollImageSidecar` waits for it (at most
// 180 s, as often as the server's retry-after asks, 1 to 10 s, 2 s without
// one) and streams it into a fresh temporary directory; `discardImageSidecar`
// removes such a directory again. Neither ever throws.
#include "player/foundation/async/clock.h"
#include "player/foundation/http/http_headers.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace tavro {

class HttpClient;

struct SidecarReady {
    QString path;
    friend bool operator==(const SidecarReady&, const SidecarReady&) = default;
};
struct SidecarFailed {
    QString reason;
    friend bool operator==(const SidecarFailed&, const SidecarFailed&) = default;
};
struct SidecarUnsupported {
    friend bool operator==(const SidecarUnsupported&, const SidecarUnsupported&) = default;
};
struct SidecarCancelled {
    friend bool operator==(const SidecarCancelled&, const SidecarCancelled&) = default;
};
using SidecarFetch = std::variant<SidecarReady, SidecarFailed, SidecarUnsupported, SidecarCancelled>;

// "SidecarReady(<path>)", "SidecarFailed(<reason>)", "SidecarUnsupported()",
// "SidecarCancelled()".
QString describeSidecarFetch(const SidecarFetch& fetch);

// "subs_" + track id + ".mks".
QString imageSidecarName(const QString& trackId);

// Whole seconds, clamped to 1..10; none for a missing or non-numeric value.
std::optional<std::chrono::seconds> parseRetryAfter(const std::optional<QString>& value);

struct SidecarEnvironment {
    HttpClient* http = nullptr;  // a client of its own when none
    Clock* clock = &Clock::system();
    // The waits between attempts (the HTTP exchange keeps its own timers).
    TimerFactory* timers = &TimerFactory::system();
    // Where the new directories go; the system's temporary folder when empty.
    QString tempRoot;
};

QCoro::Task<SidecarFetch> pollImageSidecar(std::function<bool()> cancelled, HttpHeaders headers, QUrl url,
                                           SidecarEnvironment environment = {});

// Removes the directory of a path that pollImageSidecar answered. Any other
// path is left alone: only directories this module made are deleted.
QCoro::Task<void> discardImageSidecar(QString path);

}  // namespace tavro
