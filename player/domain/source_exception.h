#pragma once

// The one failure type of source code: a coarse kind, and where known a
// precise fault whose English log text may carry a detail.
#include "player/domain/enum_names.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace tavro {

// Stored by name in download failures.
enum class SourceErrorKind { unreachable, unauthorized, notFound, unsupported, server, wrongPin };
TAVRO_ENUM_NAMES(SourceErrorKind, "unreachable", "unauthorized", "notFound", "unsupported", "server", "wrongPin");

// Stored by name in download failures; declaration order is fixed.
enum class SourceFault {
    serverGone,
    serverRefused,
    serverHttp,
    serverUnreadable,
    serverNoData,
    noFileToDownload,
    tavroBadServerId,
    tavroWrongServerCode,
    tavroNoServerId,
    jellyfinNoSession,
    jellyfinNoQuickConnectCode,
    jellyfinUnexpectedSignIn,
    jellyfinNotJellyfin,
    jellyfinUnreadable,
    jellyfinNotAllowed,
    jellyfinNoCompatibleStream,
    jellyfinRateLimited,
    jellyfinRefused,
    plexUnreadable,
    plexTvUnexpected,
    plexNoDirectFile,
    plexNoServersForUser,
    plexRefusedConvert,
    stashUnreadable,
    stashHttp,
    stashUnexpectedReply,
    stashReportedError,
    stashStatus,
    stashNotConfirmed,
    stashCannotResetPlays,
    peerFilesHostUnreachable,
    peerFilesFileGone,
    peerFilesShareDown,
    // The server's TLS certificate did not verify: nothing was sent to it,
    // and asking again is refused the same way.
    serverUntrustedCertificate,
    // Matching a file source's titles needs the relay service's lookups,
    // and this build names no relay service.
    filesMatchNeedsRelay,
};
TAVRO_ENUM_NAMES(SourceFault, "serverGone", "serverRefused", "serverHttp", "serverUnreadable", "serverNoData",
                 "noFileToDownload", "tavroBadServerId", "tavroWrongServerCode", "tavroNoServerId",
                 "jellyfinNoSession", "jellyfinNoQuickConnectCode", "jellyfinUnexpectedSignIn",
                 "jellyfinNotJellyfin", "jellyfinUnreadable", "jellyfinNotAllowed", "jellyfinNoCompatibleStream",
                 "jellyfinRateLimited", "jellyfinRefused", "plexUnreadable", "plexTvUnexpected", "plexNoDirectFile",
                 "plexNoServersForUser", "plexRefusedConvert", "stashUnreadable", "stashHttp",
                 "stashUnexpectedReply", "stashReportedError", "stashStatus", "stashNotConfirmed",
                 "stashCannotResetPlays",
                 "peerFilesHostUnreachable", "peerFilesFileGone", "peerFilesShareDown", "serverUntrustedCertificate", "filesMatchNeedsRelay");

// Host name of the Plex account service, as its fault text names it.
inline constexpr const char* kPlexAccountServiceHost = "plex.tv";

// The English log text of a fault; "{detail}" marks where the detail goes.
QString faultLogTemplate(SourceFault fault);

// The kind a fault is raised with when the raiser names none: unsupported for
// serverGone, noFileToDownload, plexNoDirectFile and plexNoServersForUser,
// server for all others.
SourceErrorKind defaultKindOf(SourceFault fault);

// The sentence used for a kind without fault and without message.
QString kindLogText(SourceErrorKind kind);

class SourceException;

// The failure for a Jellyfin playback refusal: its error codes "NotAllowed",
// "NoCompatibleStream" and "RateLimitExceeded" have faults of their own; any
// other code is jellyfinRefused with the code as detail.
SourceException jellyfinRefusal(const QString& errorCode);

class SourceException : public std::exception {
public:
    // Plain form.
    explicit SourceException(SourceErrorKind kind, std::optional<QString> message = std::nullopt);

    // Fault form; the kind defaults to the fault's own (see defaultKindOf).
    static SourceException ofFault(SourceFault fault, std::optional<QString> detail = std::nullopt,
                                 std::optional<SourceErrorKind> kind = std::nullopt);

    const std::optional<SourceFault>& fault() const { return m_fault; }
    SourceErrorKind kind() const { return m_kind; }
    const std::optional<QString>& message() const { return m_message; }
    const std::optional<QString>& detail() const { return m_detail; }

    // The fault's text with its detail; else the message; else the kind's sentence.
    QString logText() const;
    QString toString() const { return logText(); }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    SourceException(std::optional<SourceFault> fault, SourceErrorKind kind, std::optional<QString> message,
                    std::optional<QString> detail);

    std::optional<SourceFault> m_fault;
    SourceErrorKind m_kind;
    std::optional<QString> m_message;
    std::optional<QString> m_detail;
    std::string m_what;
};

}  // namespace tavro
