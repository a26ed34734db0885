/*
 * Checks how a play queue is read from and written to query parameters, and that equality and
 * hashing ignore the order in which filter ids were added. The cases cover rejected input, a full
 * round trip and the edge between an empty filter and an empty id.
 */
#include "player/domain/playback_sequence.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using Query = QMap<QString, QString>;

TEST(PlaybackSequence, FromQueryRules) {
    const auto plain = PlaybackSequence::fromQuery({{"seq", "library"}, {"seqPos", "3"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->seqPos, 3);
    EXPECT_FALSE(plain->sortId);
    EXPECT_FALSE(plain->descending);
    EXPECT_TRUE(plain->filterIds.empty());
    EXPECT_FALSE(plain->query);

    // Each row breaks a single rule, so a failure points to one check: negative, missing and
    // non-numeric position, unknown origin, and a direction that is neither "0" nor "1".
    const Query rejected[] = {
        {{"seq", "library"}, {"seqPos", "-1"}},
        {{"seq", "library"}},
        {{"seq", "library"}, {"seqPos", "x"}},
        {{"seq", "elsewhere"}, {"seqPos", "1"}},
        {{"seq", "search"}, {"seqPos", "1"}, {"seqDesc", "true"}},
    };
    for (const auto& q : rejected) EXPECT_FALSE(PlaybackSequence::fromQuery(q)) << q.value("seqPos").toStdString();

    const auto emptyFilter = PlaybackSequence::fromQuery({{"seq", "search"}, {"seqPos", "0"}, {"seqFilter", ""}});
    ASSERT_TRUE(emptyFilter);
    EXPECT_TRUE(emptyFilter->filterIds.empty());
    // An empty value means no filters, but an empty piece between commas is kept as an id of its
    // own.
    const auto withEmptyPiece =
        PlaybackSequence::fromQuery({{"seq", "search"}, {"seqPos", "0"}, {"seqFilter", "a,,b"}});
    EXPECT_EQ(withEmptyPiece->filterIds, (std::set<QString>{"a", "", "b"}));
}

TEST(PlaybackSequence, QueryRoundTripSortsFilterIds) {
    PlaybackSequence s;
    s.origin = SequenceOrigin::continueWatching;
    s.seqPos = 7;
    s.sortId = QStringLiteral("TITLE");
    // False has to be written as "0"; leaving it out would read back as unset and break the round
    // trip.
    s.descending = false;
    s.filterIds = {QStringLiteral("b"), QStringLiteral("a")};
    s.query = QStringLiteral("x y");
    const Query q = s.toQuery();
    EXPECT_EQ(q, (Query{{"seq", "continueWatching"}, {"seqPos", "7"}, {"seqSort", "TITLE"}, {"seqDesc", "0"},
                        {"seqFilter", "a,b"}, {"seqQ", "x y"}}));
    EXPECT_EQ(PlaybackSequence::fromQuery(q), s);
    // Moving to another position leaves the sort as it was.
    EXPECT_EQ(s.at(9).seqPos, 9);
    EXPECT_EQ(s.at(9).sortId, s.sortId);
}

TEST(PlaybackSequence, FilterOrderDoesNotMatter) {
    PlaybackSequence a;
    a.filterIds.insert(QStringLiteral("x"));
    a.filterIds.insert(QStringLiteral("y"));
    PlaybackSequence b;
    b.filterIds.insert(QStringLiteral("y"));
    b.filterIds.insert(QStringLiteral("x"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

}  // namespace
}  // namespace tavro
