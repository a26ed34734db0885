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
    // Image-based: shown only when the server burns it into the video while
    // transcoding; never sent to a receiver as a side track.
    bool burnIn = false;

    CastSubtitleTrack copyWith(QString newUrl) const {
        CastSubtitleTrack copy = *this;
        copy.url = std::move(newUrl);
        return copy;
    }
    // All digits, or a hyphenated 8-4-4-4-12 hexadecimal identifier.
    static bool isServableTrackId(const QString& id);
    // The same track: same id, URL and burn-in flag.
    friend bool operator==(const CastSubtitleTrack& a, const CastSubtitleTrack& b) {
        return a.id == b.id && a.url == b.url && a.burnIn == b.burnIn;
    }
};

// Whether the system asks the user for access to the local network. The
// desktop platform with a privacy pane for it does; Linux has no such
// permission, so a refused route or discovery is never put down to it there.
inline constexpr bool kLocalNetworkPermission = false;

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
    // The receiver refused one command (a seek, a pause) and goes on casting.
    commandRefused,
    unknown,
};

QString toName(CastFailureKind kind);

class CastBackendException : public std::runtime_error {
public:
    CastBackendException(const QString& message, CastFailureKind kind)
        : std::runtime_error(message.toStdString()), message_(message), kind_(kind) {}
    const QString& message() const { return message_; }
    CastFailureKind kind() const { return kind_; }
    // "CastBackendException(CastFailureKind.unreachable): message"
    QString toString() const;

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
