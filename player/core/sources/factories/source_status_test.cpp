/*
 * Checks how a location's source id is decoded, how the status providers follow their media-source
 * objects, and when the merged list notifies. The fixture sets up one account with two servers,
 * whose objects are fakes, and a files account that gets no object because its storage does not
 * open. The tests set a fake's status notifier by hand and watch the value arrive through
 * listeners on the container. Invalidating an object's provider replaces the object, which the
 * providers built on it must notice.
 */
#include "player/core/sources/factories/source_status.h"

#include "player/core/sources/factories/factories_test_support.h"

namespace tavro {
namespace {

using test::sid;
using test::testRecord;

TEST(StatusSourceIdFor, NamesTheSourceOfASourceLocation) {
    const std::optional<SourceId> fallback = sid("f:owner:s1");
    struct Case {
        const char* location;
        std::optional<SourceId> expected;
    };
    // The first five rows fall back: "/settings/s/..." shows that "/s/" counts only at the start,
    // and the next two have an empty segment. Escapes decode in either case, and %C3%A9 is two
    // UTF-8 bytes for one letter. A single bad escape keeps the whole segment raw, so the good %3A
    // in "a%3Aowner%3" stays undecoded too.
    const std::vector<Case> cases{
        {"/", fallback},
        {"/all/movies", fallback},
        {"/settings/s/a:owner:s1", fallback},
        {"/s/", fallback},
        {"/s//library/x", fallback},
        {"/s/a:owner:s1", sid("a:owner:s1")},
        {"/s/a%3Aowner%3As1/library/movies", sid("a:owner:s1")},
        {"/s/a%3aowner%3as1", sid("a:owner:s1")},
        {"/s/caf%C3%A9:owner:s1", SourceId{QStringLiteral("café:owner:s1")}},
        {"/s/a%3Aowner%3/x", sid("a%3Aowner%3")},  // malformed escape: the raw segment
        {"/s/a%ZZ", sid("a%ZZ")},
        {"/s/a%C3%28", sid("a%C3%28")},  // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(statusSourceIdFor(QString::fromUtf8(c.location), fallback), c.expected);
    }
    // An absent fallback is passed through as it is, not replaced by an empty id.
    EXPECT_EQ(statusSourceIdFor(QStringLiteral("/library"), std::nullopt), std::nullopt);
}

class SourceStatus : public test::FactoryTest {
protected:
    void SetUp() override {
        storeRecord(testRecord(QStringLiteral("a"), SourceKind::jellyfin, 1, {QStringLiteral("s1"), QStringLiteral("s2")}));
        storeRecord(testRecord(QStringLiteral("f"), SourceKind::files, 2));
        auto closed = std::make_shared<FilesKit>();
        closed->storageOpen = [](Ref) { return false; };
        start({fakeBuilder(), filesKitProvider.overrideWithValue(closed)});
    }
    // Usable only for ids whose object the fake builder made: the cast is unchecked, and the files
    // source has no object to dereference. The reference does not keep the object alive.
    test::FakeMediaSource& fake(const char* id) { return static_cast<test::FakeMediaSource&>(*object(id)); }
};

TEST_F(SourceStatus, FollowsTheObjectAndEndsWithItsWatchers) {
    std::vector<std::optional<SourceConnectionStatus>> seen;
    // Firing immediately records the initial connecting status as the first entry; otherwise the
    // list would begin with local.
    auto watched = container->listen(
        sourceStatusProvider(sid("a:owner:s1")),
        [&seen](const auto&, const std::optional<SourceConnectionStatus>& next) { seen.push_back(next); },
        {.fireImmediately = true});
    fake("a:owner:s1").status.setValue(SourceConnectionStatus::local);
    fake("a:owner:s1").status.setValue(SourceConnectionStatus::unreachable);
    EXPECT_EQ(seen, (std::vector<std::optional<SourceConnectionStatus>>{
                        SourceConnectionStatus::connecting, SourceConnectionStatus::local,
                        SourceConnectionStatus::unreachable}));

    // A rebuilt object is followed instead of the old one.
    const auto old = object("a:owner:s1");
    // The test still holds the old object, so its notifier can be set below after the container
    // has moved on.
    container->invalidate(mediaSourceProvider(sid("a:owner:s1")));
    // The last entry was unreachable, so connecting can only have come from the new object, which
    // makes it the fourth entry.
    EXPECT_EQ(seen.back(), SourceConnectionStatus::connecting);
    static_cast<test::FakeMediaSource&>(*old).status.setValue(SourceConnectionStatus::relay);
    EXPECT_EQ(seen.back(), SourceConnectionStatus::connecting);

    watched.close();
    // Closing the only listener must dispose the provider as well, which also ends its
    // subscription to the object's notifier.
    EXPECT_FALSE(container->exists(sourceStatusProvider(sid("a:owner:s1"))));
    fake("a:owner:s1").status.setValue(SourceConnectionStatus::remote);  // nobody left to hear it
    // Three entries from the first object and one from the rebuilt one; neither relay on the old
    // object nor remote after closing added any.
    EXPECT_EQ(seen.size(), 4u);

    // No object, no status.
    EXPECT_EQ(container->read(sourceStatusProvider(sid("f:owner:s1"))), std::nullopt);
    // This id has no stored record at all, while the files source above has a record but no
    // object; both read as none.
    EXPECT_EQ(container->read(sourceStatusProvider(sid("gone:owner:s1"))), std::nullopt);
}

TEST_F(SourceStatus, CurrentAndRouteStatusName) {
    auto current = container->listen(currentSourceStatusProvider, [](const auto&, const auto&) {});
    auto onOther = container->listen(routeSourceStatusProvider(QStringLiteral("/s/a%3Aowner%3As2/library/x")),
                                     [](const auto&, const auto&) {});
    // "/settings" starts with "/s" but not with "/s/", so it names no source and follows the
    // active one.
    auto elsewhere = container->listen(routeSourceStatusProvider(QStringLiteral("/settings")), [](const auto&, const auto&) {});
    fake("a:owner:s1").status.setValue(SourceConnectionStatus::local);
    fake("a:owner:s2").status.setValue(SourceConnectionStatus::relay);
    EXPECT_EQ(current.read(), SourceConnectionStatus::local);  // the active source: the first one
    EXPECT_EQ(onOther.read(), SourceConnectionStatus::relay);
    EXPECT_EQ(elsewhere.read(), SourceConnectionStatus::local);

    // The active source changes under open listeners: the two that depend on it must drop to none
    // instead of keeping local, while the location naming s2 is unaffected.
    container->notifier(selectedSourceIdProvider)->select(sid("f:owner:s1"));
    EXPECT_EQ(current.read(), std::nullopt);  // active, but without an object
    EXPECT_EQ(elsewhere.read(), std::nullopt);
    EXPECT_EQ(onOther.read(), SourceConnectionStatus::relay);
}

TEST_F(SourceStatus, AllServersObjectsChangeOnlyWhenAnObjectIsReplaced) {
    // Including the files source gives three included records but only two objects, so the test
    // can tell skipped sources from excluded ones.
    run(registry()->setIncludedInAllServers(sid("f:owner:s1"), true));
    ASSERT_EQ(container->read(_allServersIncludedRecordsProvider).size(), 3u);
    int notified = 0;
    auto all = container->listen(allServersSourcesProvider, [&notified](const auto&, const auto&) { ++notified; });
    const auto first = all.read();
    ASSERT_EQ(first.size(), 2u);  // the file source has no object
    EXPECT_EQ(first[0].get(), object("a:owner:s1").get());
    EXPECT_EQ(first[1].get(), object("a:owner:s2").get());

    SourceRecordsNotifier::ServersTransform rename = [](const std::vector<SourceServer>& servers) {
        auto copy = servers;
        copy[0].name = QStringLiteral("Renamed");
        return copy;
    };
    // The records change but the objects stay the same, so the new list equals the old one by
    // identity and listeners hear nothing.
    run(registry()->updateServers(QStringLiteral("a"), rename));
    EXPECT_EQ(notified, 0);

    container->invalidate(mediaSourceProvider(sid("a:owner:s2")));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(all.read()[1].get(), object("a:owner:s2").get());
    // The copy in first keeps the replaced object alive, so the new one cannot reuse its address
    // and make this comparison misleading.
    EXPECT_NE(all.read()[1].get(), first[1].get());
    EXPECT_EQ(all.read()[0].get(), first[0].get());

    run(registry()->setIncludedInAllServers(sid("a:owner:s1"), false));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(all.read().size(), 1u);
}

}  // namespace
}  // namespace tavro
