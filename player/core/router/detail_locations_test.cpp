/*
 * Checks the location tests against tables of texts, and checks the item route by matching parsed
 * locations and calling its redirect and build functions directly. Those functions depend only on
 * the matched state, so no router or navigator is set up.
 */
#include "player/core/router/detail_locations.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString loc(const char* text) { return QString::fromUtf8(text); }

TEST(DetailLocations, DetailPagesAreFivePartsWithADetailKind) {
    // The false rows each break one condition: "/item/video/1" makes six parts, "video" is not a
    // detail kind, the trailing slash adds an empty part, two rows have an empty id, and the last
    // lacks the "/s/<id>" start.
    const std::pair<const char*, bool> rows[] = {
        {"/s/a1:p1:s1/movie/1", true},
        {"/s/a1:p1:s1/movie/1?t=5", true},
        {"/s/a1%3Ap1%3As1/episode/e9", true},
        {"/s/a1:p1:s1/show/2", true},
        {"/s/a1:p1:s1/season/3", true},
        {"/s/a1:p1:s1/item/video/1", false},
        {"/s/a1:p1:s1/video/1", false},
        {"/s/a1:p1:s1/movie/1/", false},
        {"/s//movie/1", false},
        {"/s/a1:p1:s1/movie/", false},
        {"/movie/1", false},
    };
    for (const auto& [location, expected] : rows) EXPECT_EQ(isDetailLocation(loc(location)), expected) << location;
}

TEST(DetailLocations, NavigationEntryOfADetailPage) {
    const QString movieA = loc("/s/a:o:s/movie/1");
    EXPECT_EQ(shellNavLocation(movieA, loc("/s/a:o:s/library/l1")), loc("/s/a:o:s/library/l1"));
    EXPECT_EQ(shellNavLocation(movieA, loc("/s/b:o:s/library/l1")), movieA);
    // "/all" names no source, so it cannot belong to a different one and stays the entry.
    EXPECT_EQ(shellNavLocation(movieA, loc("/all")), loc("/all"));
    EXPECT_EQ(shellNavLocation(movieA, std::nullopt), movieA);
    EXPECT_EQ(shellNavLocation(loc("/s/a:o:s/library/l1"), loc("/all")), loc("/s/a:o:s/library/l1"));
    EXPECT_EQ(_sourceSegment(loc("/s/a%3Ao%3As/movie/1")), loc("a%3Ao%3As"));
    // "/s" splits into two parts only, and the segment would be the third.
    EXPECT_EQ(_sourceSegment(loc("/s")), std::nullopt);
}

TEST(DetailLocations, WhatOpensOverTheShell) {
    for (const char* location : {"/sources/add", "/sources/manage", "/unlock", "/unlock?next=%2F"})
        EXPECT_TRUE(opensOverShell(loc(location))) << location;
    // "/s/a:o:s" and "/settings" guard against a prefix test that is too short.
    for (const char* location : {"/s/a:o:s", "/settings", "/player/queue", "/downloads"})
        EXPECT_FALSE(opensOverShell(loc(location))) << location;
}

TEST(DetailLocations, ItemRouteRedirectsDetailKinds) {
    const RouteDef route = sourceItemRoute();
    // EXPECT is used because ASSERT cannot stand in a lambda that returns a value; an unmatched
    // location gives no redirect.
    const auto redirectOf = [&](const char* location) {
        const auto match = matchRoute({route}, RouteLocation::parse(loc(location)));
        EXPECT_TRUE(match.has_value()) << location;
        return match ? route.redirect(match->second) : std::nullopt;
    };
    EXPECT_EQ(redirectOf("/s/a:o:s/item/episode/e1?seq=x"), loc("/s/a:o:s/episode/e1"));
    EXPECT_EQ(redirectOf("/s/a:o:s/item/foo/7"), loc("/s/a:o:s/movie/7"));
    EXPECT_EQ(redirectOf("/s/a:o:s/item/video/7"), std::nullopt);

    const auto match = matchRoute({route}, RouteLocation::parse(loc("/s/a:o:s/item/video/7?seq=library&seqPos=3")));
    // Stops here on a failed match, before the result is dereferenced.
    ASSERT_TRUE(match);
    const ScreenSpec screen = route.build(match->second);
    EXPECT_EQ(screen.screen, loc("source_item"));
    EXPECT_EQ(screen.arguments.value(loc("kind")).toString(), loc("video"));
    EXPECT_EQ(screen.arguments.value(loc("itemId")).toString(), loc("7"));
    EXPECT_TRUE(screen.arguments.contains(loc("sequence")));
}

}  // namespace
}  // namespace tavro
