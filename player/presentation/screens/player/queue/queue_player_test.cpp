// Moving through the play queue: the counter, previous and next at the
// ends, a pick from the list, and where each entry plays.
#include "player/presentation/screens/player/queue/queue_player.h"

#include "player/presentation/screens/player/route/source_player_params.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Entries count from 1 while the queue's indexes count from 0, so index 2 of queueOf(3) holds item
// e3 with file f3.
std::vector<QueueItem> queueOf(int count) {
    std::vector<QueueItem> items;
    for (int i = 1; i <= count; ++i)
        items.push_back({QStringLiteral("episode"), QStringLiteral("e%1").arg(i), QStringLiteral("f%1").arg(i),
                         QStringLiteral("Episode %1").arg(i)});
    return items;
}

// Every row starts playback at a chosen index, reads the counter and both end flags, then takes
// one step forward. The flags have to be read before that step, because it may change the index.
TEST(QueueNavigation, MovesWithinTheQueueOnly) {
    struct Case {
        const char* name;
        int count;
        int start;
        const char* counter;
        bool previous;
        bool next;
    };
    const Case cases[] = {
        {"one entry", 1, 0, "1/1", false, false},
        {"the first of three", 3, 0, "1/3", false, true},
        {"the middle", 3, 1, "2/3", true, true},
        {"the last", 3, 2, "3/3", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueNavigation queue;
        queue.setEntries(queueOf(c.count));
        ASSERT_TRUE(queue.playAt(c.start));
        EXPECT_EQ(queue.counterText(), QString::fromUtf8(c.counter));
        EXPECT_EQ(queue.hasPrevious(), c.previous);
        EXPECT_EQ(queue.hasNext(), c.next);
        // At an end the step does nothing.
        EXPECT_EQ(queue.playNext(), c.next);
        // From index 1 of three the step lands on 2, while from index 2 it is refused and the
        // index stays 2.
        EXPECT_EQ(queue.index(), c.next ? c.start + 1 : c.start);
    }
    QueueNavigation queue;
    queue.setEntries(queueOf(2));
    // With two entries the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside. A
    // refused pick returns false and leaves the first entry current.
    EXPECT_FALSE(queue.playAt(-1));
    EXPECT_FALSE(queue.playAt(2));
    EXPECT_EQ(queue.index(), 0);
    EXPECT_TRUE(queue.counterText() == QStringLiteral("1/2"));
    QueueNavigation none;
    // A queue without entries has no current one, so current() is null and has to be tested before
    // it is dereferenced.
    EXPECT_EQ(none.counterText(), QString());
    EXPECT_EQ(none.current(), nullptr);
}

TEST(QueueNavigation, APickFromTheListClosesItAndTheSameEntryKeepsItsPlayer) {
    QueueNavigation queue;
    queue.setEntries(queueOf(3));
    const QString before = QueueNavigation::playerKey(*queue.current());
    queue.toggleList();
    ASSERT_TRUE(queue.listOpen());
    // Index 0 is already playing, yet the pick still counts as accepted and closes the list.
    EXPECT_TRUE(queue.playAt(0));
    EXPECT_FALSE(queue.listOpen());
    EXPECT_EQ(QueueNavigation::playerKey(*queue.current()), before);
    queue.toggleList();
    EXPECT_TRUE(queue.playAt(2));
    EXPECT_FALSE(queue.listOpen());
    // The key is built from the item id and the file id, so changing either one asks for a new
    // player.
    EXPECT_EQ(QueueNavigation::playerKey(*queue.current()), QStringLiteral("player-e3-f3"));
    // The same item with another file is another player.
    QueueItem other = *queue.current();
    other.fileId = QStringLiteral("f9");
    EXPECT_NE(QueueNavigation::playerKey(other), QueueNavigation::playerKey(*queue.current()));
}

TEST(QueueNavigation, EntriesPlayOnTheirSourceAsEpisodesOrMovies) {
    const SourceId source{QStringLiteral("tavro:owner:srv")};
    struct Case {
        const char* type;
        const char* mediaType;
    };
    // A type that is not an episode, such as a trailer, reaches the screen as a movie.
    const Case cases[] = {{"episode", "episode"}, {"movie", "movie"}, {"trailer", "movie"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The id, file id and title carry characters with a meaning in a location. Unescaped, the
        // title would end at "A" and add a resume of 0, which the check for no resume below would
        // catch.
        const QueueItem item{QString::fromUtf8(c.type), QStringLiteral("i/1"), QStringLiteral("f 1"),
                             QStringLiteral("A&resume=0#x")};
        const auto params = SourcePlayerParams::fromLocation(queueEntryLocation(source, item));
        ASSERT_TRUE(params);
        EXPECT_EQ(params->sourceId, source);
        const auto screen = params->screenParams(nullptr);
        EXPECT_EQ(screen.itemId, QStringLiteral("i/1"));
        EXPECT_EQ(screen.fileId, QStringLiteral("f 1"));
        EXPECT_EQ(screen.mediaType, QString::fromUtf8(c.mediaType));
        EXPECT_EQ(screen.title, QStringLiteral("A&resume=0#x"));
        EXPECT_EQ(screen.resume, std::nullopt);
        EXPECT_TRUE(screen.autoplay);
    }
}

}  // namespace
}  // namespace tavro
