#pragma once

// What playback gives the casting sessions: subtitle tracks a receiver can
// show, the failure type of casting, and the content of a non-own source.
// The casting subsystem completes these.
#include "player/domain/item_detail.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace tavro {

struct CastSubtitleTrack {
    QString id;
    QString url;  // empty while the URL is filled in later
    QString label;
    QString language = QStringLiteral("und");
    // The server burns this subtitle into the video when it is chosen; such a
    // track has no URL.
    bool burnedIn = false;

    CastSubtitleTrack copyWith(QString newUrl) const {
        CastSubtitleTrack copy = *this;
        copy.url = std::move(newUrl);
        return copy;
    }
    // All digits, or a hyphenated 8-4-4-4-12 hexadecimal identifier.
    static bool isServableTrackId(const QString& id);
    friend bool operator==(const CastSubtitleTrack&, const CastSubtitleTrack&) = default;
};

enum class CastFailureKind {
    unreachable,
    mediaLoadFailed,
    connectionLost,
    discoveryDenied,
    localNetworkDenied,
    notAuthorized,
    notPlaying,
    airplayUnsupported,
    targetRefused,
    tavroItemsOnly,
    noSessionToReconnect,
    unknown,
};

class CastBackendException : public std::runtime_error {
public:
    CastBackendException(const QString& message, CastFailureKind kind)
        : std::runtime_error(message.toStdString()), message_(message), kind_(kind) {}
    const QString& message() const { return message_; }
    CastFailureKind kind() const { return kind_; }

private:
    QString message_;
    CastFailureKind kind_;
};

// The cast content of a non-own source: the item and the version to cast.
struct SourceCastContent {
    ItemRef item;
    std::optional<QString> versionId;
};

}  // namespace tavro
