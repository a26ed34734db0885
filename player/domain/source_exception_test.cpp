/*
 * Checks the log texts, default kinds and stored names of source failures. The texts are compared
 * word for word, while the kinds and names are checked by walking through all enumerators, so a
 * newly added fault is covered without a new row. One test each covers the plain form, the fault
 * form's text, its kind and the names.
 */
#include "player/domain/source_exception.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(SourceException, LogTextByKindWithoutFaultOrMessage) {
    const std::pair<SourceErrorKind, const char*> rows[] = {
        {SourceErrorKind::unreachable, "Could not reach this server."},
        {SourceErrorKind::unauthorized, "This server no longer accepts the saved sign-in."},
        {SourceErrorKind::notFound, "This item is no longer on the server."},
        {SourceErrorKind::unsupported, "This server does not support that."},
        {SourceErrorKind::server, "The server reported an error."},
        {SourceErrorKind::wrongPin, "That PIN is not right."},
    };
    for (const auto& [kind, text] : rows) {
        // Without a message the kind's own sentence is used; the next check shows that a given
        // message replaces it for each kind.
        EXPECT_EQ(SourceException(kind).logText(), QString::fromUtf8(text)) << toStdName(kind);
        EXPECT_EQ(SourceException(kind, QStringLiteral("Stash said no")).logText(), QStringLiteral("Stash said no"));
    }
}

TEST(SourceException, FaultTextsFillTheDetail) {
    // A missing detail is replaced by nothing, which leaves the space before the full stop.
    EXPECT_EQ(SourceException::ofFault(SourceFault::serverHttp).logText(), QStringLiteral("The server answered HTTP ."));
    EXPECT_EQ(SourceException::ofFault(SourceFault::serverHttp, QStringLiteral("503")).logText(),
              QStringLiteral("The server answered HTTP 503."));
    EXPECT_EQ(SourceException::ofFault(SourceFault::peerFilesHostUnreachable, QStringLiteral("Den")).logText(),
              QStringLiteral("Den isn't reachable. It needs to be on with Tavro Player open."));
    // This text has no placeholder; the host name in it comes from the shared constant.
    EXPECT_EQ(SourceException::ofFault(SourceFault::plexTvUnexpected).logText(),
              QStringLiteral("plex.tv sent an unexpected reply."));
    // A fault wins over a message-less kind text.
    const auto e = SourceException::ofFault(SourceFault::stashStatus, QStringLiteral("SETUP"));
    EXPECT_EQ(e.logText(), QStringLiteral("Stash reports status SETUP."));
    // what() must give the same text as logText(), here as UTF-8 bytes.
    EXPECT_STREQ(e.what(), "Stash reports status SETUP.");
}

TEST(SourceException, FaultFormDefaultsItsKind) {
    for (const auto fault : enumValues<SourceFault>()) {
        // Repeats the list in defaultKindOf() on purpose. A fault that becomes unsupported there
        // must be added here too, or the comparison below fails.
        const bool unsupported = fault == SourceFault::serverGone || fault == SourceFault::noFileToDownload ||
                                 fault == SourceFault::plexNoDirectFile || fault == SourceFault::plexNoServersForUser ||
                                 fault == SourceFault::filesMatchNeedsRelay;
        EXPECT_EQ(SourceException::ofFault(fault).kind(),
                  unsupported ? SourceErrorKind::unsupported : SourceErrorKind::server)
            << toStdName(fault);
        // A fault left out of the template switch would fall through to the empty return and be
        // caught here.
        EXPECT_FALSE(faultLogTemplate(fault).isEmpty()) << toStdName(fault);
    }
    // serverRefused defaults to server, so getting unauthorized back shows that the explicit kind
    // wins.
    EXPECT_EQ(SourceException::ofFault(SourceFault::serverRefused, std::nullopt, SourceErrorKind::unauthorized).kind(),
              SourceErrorKind::unauthorized);
}

TEST(SourceException, FaultNamesAreStableAndRoundTrip) {
    // Adding or removing a fault fails here, a reminder that the names are stored and that old
    // records must stay readable.
    EXPECT_EQ(enumCount<SourceFault>(), 35u);
    EXPECT_EQ(toName(SourceFault::serverGone), QStringLiteral("serverGone"));
    EXPECT_EQ(toName(SourceFault::peerFilesShareDown), QStringLiteral("peerFilesShareDown"));
    EXPECT_EQ(toName(SourceFault::serverUntrustedCertificate), QStringLiteral("serverUntrustedCertificate"));
    EXPECT_EQ(toName(SourceFault::filesMatchNeedsRelay), QStringLiteral("filesMatchNeedsRelay"));
    // Each name must lead back to its own fault, which also rules out duplicates and names listed
    // in the wrong order.
    for (const auto fault : enumValues<SourceFault>()) EXPECT_EQ(enumFromName<SourceFault>(toName(fault)), fault);
    // Lookup is case-sensitive, and an unknown name gives an empty result rather than some default
    // fault.
    EXPECT_FALSE(enumFromName<SourceFault>("ServerGone"));
}

}  // namespace
}  // namespace tavro
