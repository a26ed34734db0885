#pragma once

// Why a download failed, and the "dlf:" text in which the download database
// keeps that reason.
#include "player/domain/enum_names.h"
#include "player/domain/source_exception.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace tavro {

// Names are stored.
enum class DownloadFailureCode {
    cancelled,
    stalled,
    startingUp,
    source,
    transcodeFailed,
    networkRetries,
    network,
    networkKind,
    jobGone,
    signInExpired,
    itemGone,
    diskFull,
    unknown,
};
TAVRO_ENUM_NAMES(DownloadFailureCode, "cancelled", "stalled", "startingUp", "source", "transcodeFailed",
                 "networkRetries", "network", "networkKind", "jobGone", "signInExpired", "itemGone", "diskFull", "unknown");

struct DownloadFailure {
    DownloadFailureCode code = DownloadFailureCode::unknown;
    std::optional<int> attempts;
    std::optional<QString> message;
    std::optional<SourceErrorKind> errorKind;
    std::optional<SourceFault> fault;

    // "dlf:<code>|<attempts>|<kind>|<fault>|<message>", absent pieces empty;
    // the message comes last and may itself hold "|".
    QString encode() const;
    QString toString() const { return encode(); }
    // Never fails: a text that is not in the stored form (older plain error
    // texts included) becomes an unknown failure carrying the whole text.
    static DownloadFailure decode(const QString& text);

    static DownloadFailure fromSource(const SourceException& e);
    // The source failure rebuilt from a stored one.
    SourceException sourceException() const;

    friend bool operator==(const DownloadFailure&, const DownloadFailure&) = default;
};

// Raised by a transcode job whose server job no longer exists.
class DeadJobException : public std::runtime_error {
public:
    DeadJobException() : std::runtime_error(text().toStdString()) {}
    static QString text() {
        return QStringLiteral("The server no longer has this download job. Restart to try again.");
    }
};

}  // namespace tavro
