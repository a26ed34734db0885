/*
 * Checks that a download failure survives the trip into its stored text and back, that unreadable
 * text still decodes to something, and that a source failure can be stored and rebuilt. The text
 * is "dlf:" and a code, then a number, an error kind, a fault and a message, separated by bars. An
 * unset field stays empty but keeps its bar.
 */
#include "player/domain/download_failure.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(DownloadFailure, EncodesAndDecodesStoredText) {
    const DownloadFailure source{DownloadFailureCode::source, std::nullopt, QStringLiteral("503"),
                                 SourceErrorKind::server, SourceFault::serverHttp};
    EXPECT_EQ(source.encode(), QStringLiteral("dlf:source||server|serverHttp|503"));
    EXPECT_EQ(source.toString(), source.encode());
    EXPECT_EQ(DownloadFailure::decode(source.encode()), source);

    // Only the first four bars separate fields. After "networkRetries", "3" and two empty fields,
    // the rest, "a|b||c", is the message, so its own bars need no escaping.
    const DownloadFailure piped{DownloadFailureCode::networkRetries, 3, QStringLiteral("a|b||c"), std::nullopt,
                                std::nullopt};
    EXPECT_EQ(piped.encode(), QStringLiteral("dlf:networkRetries|3|||a|b||c"));
    EXPECT_EQ(DownloadFailure::decode(piped.encode()), piped);

    // An empty message field decodes to none, not to an empty string.
    const DownloadFailure bare{DownloadFailureCode::cancelled, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(bare.encode(), QStringLiteral("dlf:cancelled||||"));
    EXPECT_EQ(DownloadFailure::decode(bare.encode()), bare);
}

TEST(DownloadFailure, DecodeNeverFails) {
    struct Row {
        const char* text;
        DownloadFailure expected;
    };
    // Unreadable text is kept whole as the message, prefix included, so nothing of the record is
    // lost.
    const auto unknown = [](const char* text) {
        return DownloadFailure{DownloadFailureCode::unknown, std::nullopt, QString::fromUtf8(text), std::nullopt,
                               std::nullopt};
    };
    // The first row has three bars, one too few, while the last has four and decodes. The prefix
    // is case-sensitive. With a known code, a bad number, kind or fault becomes none by itself and
    // the message "m" survives.
    const Row rows[] = {
        {"dlf:stalled|3||", unknown("dlf:stalled|3||")},
        {"Connection reset by peer", unknown("Connection reset by peer")},
        {"dlf:bogus||||", unknown("dlf:bogus||||")},
        {"DLF:cancelled||||", unknown("DLF:cancelled||||")},
        {"dlf:source|x|weird|alsoWeird|m",
         {DownloadFailureCode::source, std::nullopt, QStringLiteral("m"), std::nullopt, std::nullopt}},
        {"dlf:stalled|3|||", {DownloadFailureCode::stalled, 3, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& row : rows) EXPECT_EQ(DownloadFailure::decode(QString::fromUtf8(row.text)), row.expected) << row.text;
}

TEST(DownloadFailure, RebuildsTheSourceFailure) {
    const auto fromFault = DownloadFailure::fromSource(SourceException::ofFault(SourceFault::serverHttp, "502"));
    EXPECT_EQ(fromFault.message, QStringLiteral("502"));
    EXPECT_EQ(fromFault.sourceException().logText(), QStringLiteral("The server answered HTTP 502."));

    const auto fromMessage =
        DownloadFailure::fromSource(SourceException(SourceErrorKind::unauthorized, QStringLiteral("nope")));
    EXPECT_EQ(fromMessage.encode(), QStringLiteral("dlf:source||unauthorized||nope"));
    const auto rebuilt = DownloadFailure::decode(fromMessage.encode()).sourceException();
    EXPECT_EQ(rebuilt.kind(), SourceErrorKind::unauthorized);
    EXPECT_EQ(rebuilt.message(), QStringLiteral("nope"));

    // No kind is given here: "unsupported" follows from the fault, and both must come back from
    // the text.
    const auto unsupported = DownloadFailure::fromSource(SourceException::ofFault(SourceFault::noFileToDownload));
    const auto back = DownloadFailure::decode(unsupported.encode()).sourceException();
    EXPECT_EQ(back.kind(), SourceErrorKind::unsupported);
    EXPECT_EQ(back.fault(), SourceFault::noFileToDownload);

    // Without a stored kind, the rebuilt exception falls back to server.
    const DownloadFailure noKind{DownloadFailureCode::source, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(noKind.sourceException().kind(), SourceErrorKind::server);
}

}  // namespace
}  // namespace tavro
