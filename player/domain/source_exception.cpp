/*
 * Turns failures of media servers into an exception with a coarse kind and an English log text. A
 * failure is raised either from a kind with an optional message, or from a precise fault with an
 * optional detail and a kind that defaults to the fault's own. Both ways end in one private
 * constructor, which composes the text once and keeps it for what(). The text comes from the
 * fault's template if there is a fault, then from the message, then from the kind's sentence.
 */
#include "player/domain/source_exception.h"

namespace tavro {

// Returns the raw template, with "{detail}" still in it; logText() fills it in. What the detail
// holds depends on the fault: an HTTP status for serverHttp, a device name for
// peerFilesHostUnreachable.
QString faultLogTemplate(SourceFault fault) {
    // There is no default case, so a compiler that checks enum switches can point out a fault
    // added without a text.
    switch (fault) {
    case SourceFault::serverGone: return QStringLiteral("This server is no longer on this device.");
    case SourceFault::serverRefused: return QStringLiteral("The server refused access to this.");
    case SourceFault::serverHttp: return QStringLiteral("The server answered HTTP {detail}.");
    case SourceFault::serverUnreadable: return QStringLiteral("The server sent a response this app cannot read.");
    case SourceFault::serverNoData: return QStringLiteral("The server sent no data.");
    case SourceFault::noFileToDownload:
        return QStringLiteral("This server offers no file to download for this item.");
    case SourceFault::tavroBadServerId: return QStringLiteral("This server reports an id this app cannot use.");
    case SourceFault::tavroWrongServerCode: return QStringLiteral("That code belongs to a different server.");
    case SourceFault::tavroNoServerId: return QStringLiteral("This server did not say which server it is.");
    case SourceFault::jellyfinNoSession: return QStringLiteral("Jellyfin signed you in but sent no session.");
    case SourceFault::jellyfinNoQuickConnectCode:
        return QStringLiteral("Jellyfin did not hand out a Quick Connect code.");
    case SourceFault::jellyfinUnexpectedSignIn: return QStringLiteral("Jellyfin sent an unexpected sign-in reply.");
    case SourceFault::jellyfinNotJellyfin: return QStringLiteral("This is not a Jellyfin server.");
    case SourceFault::jellyfinUnreadable:
        return QStringLiteral("The Jellyfin server sent a response this app cannot read.");
    case SourceFault::jellyfinNotAllowed: return QStringLiteral("Your Jellyfin account is not allowed to play this.");
    case SourceFault::jellyfinNoCompatibleStream:
        return QStringLiteral("Jellyfin found no way to play this file on this device.");
    case SourceFault::jellyfinRateLimited:
        return QStringLiteral("Jellyfin limits how much this account can stream right now.");
    case SourceFault::jellyfinRefused: return QStringLiteral("Jellyfin refused to play this ({detail}).");
    case SourceFault::plexUnreadable: return QStringLiteral("The Plex server sent a response this app cannot read.");
    case SourceFault::plexTvUnexpected:
        // Joined at run time because QStringLiteral takes only a literal, while the host name is a
        // shared constant. The result is "plex.tv sent an unexpected reply."
        return QString::fromLatin1(kPlexAccountServiceHost) + QStringLiteral(" sent an unexpected reply.");
    case SourceFault::plexNoDirectFile: return QStringLiteral("Plex offers no direct file for this item.");
    case SourceFault::plexNoServersForUser:
        return QStringLiteral("This user has no access to the servers on this account.");
    case SourceFault::plexRefusedConvert: return QStringLiteral("Plex refused to convert this file.");
    case SourceFault::stashUnreadable: return QStringLiteral("The server sent a response this app cannot read.");
    case SourceFault::stashHttp: return QStringLiteral("Stash answered HTTP {detail}.");
    case SourceFault::stashUnexpectedReply: return QStringLiteral("Stash sent an unexpected reply.");
    case SourceFault::stashReportedError: return QStringLiteral("Stash reported an error.");
    case SourceFault::stashStatus: return QStringLiteral("Stash reports status {detail}.");
    case SourceFault::stashNotConfirmed: return QStringLiteral("Stash did not confirm the saved progress.");
    case SourceFault::stashCannotResetPlays:
        return QStringLiteral("This Stash version cannot mark scenes as unwatched. Stash 0.18 or newer can.");
    case SourceFault::peerFilesHostUnreachable:
        return QStringLiteral("{detail} isn't reachable. It needs to be on with Tavro Player open.");
    case SourceFault::peerFilesFileGone: return QStringLiteral("This file is no longer on {detail}.");
    case SourceFault::peerFilesShareDown: return QStringLiteral("{detail} can't reach its share right now.");
    case SourceFault::serverUntrustedCertificate: return QStringLiteral("The server's certificate isn't trusted: {detail}");
    case SourceFault::filesMatchNeedsRelay:
        return QStringLiteral("This build has no relay service, so titles can't be matched here.");
    }
    // Reached only by a value that is none of the enumerators, and gives an empty text.
    return {};
}

// Faults that mean the request cannot be served at all count as unsupported. A fault not listed
// here silently becomes a server error, so a new one that belongs to the first group has to be
// added by hand.
SourceErrorKind defaultKindOf(SourceFault fault) {
    switch (fault) {
    case SourceFault::serverGone:
    case SourceFault::noFileToDownload:
    case SourceFault::plexNoDirectFile:
    case SourceFault::plexNoServersForUser:
    case SourceFault::filesMatchNeedsRelay: return SourceErrorKind::unsupported;
    default: return SourceErrorKind::server;
    }
}

// The last resort of logText(), used when there is neither a fault nor a message. As above, the
// switch lists each kind, and the empty return is only for values outside the enum.
QString kindLogText(SourceErrorKind kind) {
    switch (kind) {
    case SourceErrorKind::unreachable: return QStringLiteral("Could not reach this server.");
    case SourceErrorKind::unauthorized: return QStringLiteral("This server no longer accepts the saved sign-in.");
    case SourceErrorKind::notFound: return QStringLiteral("This item is no longer on the server.");
    case SourceErrorKind::unsupported: return QStringLiteral("This server does not support that.");
    case SourceErrorKind::server: return QStringLiteral("The server reported an error.");
    case SourceErrorKind::wrongPin: return QStringLiteral("That PIN is not right.");
    }
    return {};
}

// Codes are compared exactly and with case, so "notallowed" is not recognised and gives "Jellyfin
// refused to play this (notallowed)." All four outcomes have the kind server, since
// defaultKindOf() lists none of them as unsupported.
SourceException jellyfinRefusal(const QString& errorCode) {
    if (errorCode == u"NotAllowed") return SourceException::ofFault(SourceFault::jellyfinNotAllowed);
    if (errorCode == u"NoCompatibleStream") return SourceException::ofFault(SourceFault::jellyfinNoCompatibleStream);
    if (errorCode == u"RateLimitExceeded") return SourceException::ofFault(SourceFault::jellyfinRateLimited);
    // The unknown code is kept as the detail, so it stays visible in the log text and through
    // detail().
    return SourceException::ofFault(SourceFault::jellyfinRefused, errorCode);
}

// Passes no fault and no detail, so logText() goes straight to the message or the kind's sentence.
SourceException::SourceException(SourceErrorKind kind, std::optional<QString> message)
    : SourceException(std::nullopt, kind, std::move(message), std::nullopt) {}

SourceException::SourceException(std::optional<SourceFault> fault, SourceErrorKind kind,
                                 std::optional<QString> message, std::optional<QString> detail)
    : m_fault(fault), m_kind(kind), m_message(std::move(message)), m_detail(std::move(detail)) {
    // Built in the body because logText() reads the members, which must be initialised first; the
    // parameters have been moved from by then. what() is noexcept and returns a bare pointer, so
    // the UTF-8 text has to live in the object. No setter changes the members later, so the stored
    // text keeps matching them.
    m_what = logText().toStdString();
}

SourceException SourceException::ofFault(SourceFault fault, std::optional<QString> detail,
                                       std::optional<SourceErrorKind> kind) {
    // An explicit kind wins over the fault's default. The message stays empty, so an exception
    // never carries both a fault and a message.
    return SourceException(fault, kind.value_or(defaultKindOf(fault)), std::nullopt, std::move(detail));
}

QString SourceException::logText() const {
    if (m_fault) {
        QString text = faultLogTemplate(*m_fault);
        // A missing detail leaves a gap: serverHttp without one reads "The server answered HTTP ."
        // A template without the placeholder ignores the detail, which detail() still returns.
        text.replace(QStringLiteral("{detail}"), m_detail.value_or(QString()));
        return text;
    }
    // Tests whether a message was given, not whether it has text, so an empty message is returned
    // as it is.
    if (m_message) return *m_message;
    return kindLogText(m_kind);
}

}  // namespace tavro
