#pragma once

// How a non-own source turns a plan into what a player or a cast receiver
// opens, and ends the server-side transcode behind it.
#include "player/core/playback/playback_plan.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace tavro {

struct ResolvedStream {
    QString url;
    // Sent with every request of the stream; empty for receivers.
    QMap<QString, QString> headers;
    // The server session behind the stream, to be ended later; none for
    // direct play and for sources without sessions.
    std::optional<QString> sessionId;
    // The URL of a subtitle stream (file receiver streams only).
    std::function<QString(const QString& subtitleId)> subtitleUrl;
};

class StreamResolver {
public:
    virtual ~StreamResolver() = default;
    // fileId is the media version id; only the file resolver reads it.
    virtual QCoro::Task<ResolvedStream> resolve(PlaybackPlan plan, QString fileId) = 0;
    virtual QCoro::Task<void> end(QString sessionId) = 0;
};

}  // namespace tavro
