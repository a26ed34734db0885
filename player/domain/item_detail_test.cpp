/*
 * Checks the value types and text helpers for items: equality and hashing of references, exact
 * display texts, dates, the kinds that have a detail screen, and the JSON form of a ranked entry.
 * The cases share just one constant, the source id, so they can run in any order. Texts are
 * compared whole, so a changed separator or padding fails here.
 */
#include "player/domain/item_detail.h"
#include "player/domain/page.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

const SourceId kSource{QStringLiteral("a:owner:s")};

TEST(ItemRef, EqualityHashAndText) {
    const ItemRef a{kSource, ItemKind::episode, QStringLiteral("42")};
    // The source id is built again from an equal text, so equality and hash must follow the
    // content, not one shared object.
    const ItemRef b{SourceId{QStringLiteral("a:owner:s")}, ItemKind::episode, QStringLiteral("42")};
    const ItemRef other{kSource, ItemKind::season, QStringLiteral("42")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, other);
    EXPECT_EQ(a.toString(), QStringLiteral("ItemRef(a:owner:s, episode, 42)"));
    EXPECT_EQ(SourceTarget{a}.toString(), QStringLiteral("SourceTarget(a:owner:s|episode|42)"));
}

TEST(ItemText, EpisodeSubtitleAndCaption) {
    EXPECT_EQ(episodeSubtitle(1, 2), QStringLiteral("S1 · E2"));
    // Zero counts as a present number; only a missing season or episode leaves the subtitle out.
    EXPECT_EQ(episodeSubtitle(0, 0), QStringLiteral("S0 · E0"));
    EXPECT_EQ(episodeSubtitle(1, std::nullopt), std::nullopt);
    EXPECT_EQ(episodeSubtitle(std::nullopt, 3), std::nullopt);

    ItemSummary episode;
    episode.ref = ItemRef{kSource, ItemKind::episode, QStringLiteral("e")};
    EXPECT_EQ(showEpisodeCaption(episode), std::nullopt);
    episode.showTitle = QStringLiteral("Show");
    EXPECT_EQ(showEpisodeCaption(episode), QStringLiteral("Show"));
    episode.subtitle = QStringLiteral("S1 · E2");
    EXPECT_EQ(showEpisodeCaption(episode), QStringLiteral("Show · S1 · E2"));
    // The copy keeps the show title and subtitle, so the kind alone turns the caption off.
    ItemSummary movie = episode;
    movie.ref.kind = ItemKind::movie;
    EXPECT_EQ(showEpisodeCaption(movie), std::nullopt);
}

TEST(ItemText, IsoDateUsesTheValuesOwnFields) {
    // 23:30 at five hours ahead is 18:30 UTC, so converting to a zone 5:30 or more ahead would
    // give January 6.
    EXPECT_EQ(isoDate(QDateTime(QDate(2024, 1, 5), QTime(23, 30), Qt::OffsetFromUTC, 3600 * 5)), QStringLiteral("2024-01-05"));
    EXPECT_EQ(isoDate(QDateTime(QDate(999, 12, 31), QTime(0, 0), Qt::UTC)), QStringLiteral("0999-12-31"));
}

TEST(DetailKind, OnlyTitledKindsHaveDetailScreens) {
    EXPECT_EQ(detailKindOf(ItemKind::movie), DetailKind::movie);
    EXPECT_EQ(detailKindOf(ItemKind::episode), DetailKind::episode);
    EXPECT_EQ(detailKindOf(ItemKind::video), std::nullopt);
    EXPECT_EQ(detailKindOf(ItemKind::folder), std::nullopt);
}

TEST(RankedItem, JsonWrapsTheSummaryCodec) {
    RankedItem ranked;
    ranked.item.ref = ItemRef{kSource, ItemKind::movie, QStringLiteral("m")};
    ranked.item.title = QStringLiteral("Film");
    ranked.rank = 3;
    // These two codecs carry the title alone, so the expected text holds no ref and just the rank
    // is compared after reading.
    const auto write = [](const ItemSummary& s) { return Json{{"title", s.title.toStdString()}}; };
    const auto read = [](const Json& j) {
        ItemSummary s;
        s.title = QString::fromStdString(j.at("title").get<std::string>());
        return s;
    };
    EXPECT_EQ(ranked.toJson(write).dump(), R"({"item":{"title":"Film"},"rank":3})");
    EXPECT_EQ(RankedItem::fromJson(ranked.toJson(write), read).rank, 3);
    EXPECT_EQ(ArtworkRequest::cacheKeyFor(kSource, ArtworkRef{QStringLiteral("/p.jpg")}, 342),
              QStringLiteral("a:owner:s|/p.jpg|342"));
}

}  // namespace
}  // namespace tavro
