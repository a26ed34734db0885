// Index pages by their byte budget, and revisions in memory and in a box.
#include "player/core/peer_files/peer_files_pages.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Records whose encoded sizes are given, spread over the sections.
std::array<PeerFilesSection, 5> sectionsOf(const std::array<std::vector<qint64>, 5>& sizes, int* encoded = nullptr) {
    // Each section copies its list of sizes, so it does not depend on the argument after this
    // returns.
    std::array<PeerFilesSection, 5> out;
    for (std::size_t s = 0; s < 5; ++s)
        out[s] = PeerFilesSection{sizes[s].size(), [size = sizes[s], s, encoded](std::size_t i) {
                                      // Counts calls to encode, including those for records that
                                      // do not end up on the page.
                                      if (encoded) ++*encoded;
                                      // The filling letter names the section, 'a' for roots and
                                      // 'b' for files, so a test can see where a record came from.
                                      return QByteArray(size[i], char('a' + s));
                                  }};
    return out;
}

std::size_t recordsOn(const PeerFilesIndexPage& p) {
    return p.page.roots.size() + p.page.files.size() + p.page.groups.size() + p.page.movies.size() + p.page.shows.size();
}

TEST(PeerFilesPages, TheByteBudgetDecidesWhereAPageEnds) {
    // With its framing such a record costs half a page, so two of them fill the budget exactly and
    // one more byte is too much.
    const qint64 half = kPeerFilesPageBytes / 2 - kPeerFilesRecordFraming;
    struct Case {
        const char* what;
        std::array<std::vector<qint64>, 5> sizes;
        quint64 cursor;
        std::size_t records;
        std::optional<QString> next;
    };
    // In the cursor 3 case the sections hold 2, 1, 1, 1 and 1 records. Numbers 0 to 2 are the
    // roots and the file, so 3, 4 and 5 remain. The 5 MiB record is sent despite the budget
    // because the page is still empty; the 10-byte one after it then has to wait.
    const Case cases[] = {
        {"exactly the budget fits", {{{half}, {half}, {}, {}, {}}}, 0, 2, std::nullopt},
        {"one byte more moves the last record on", {{{half}, {}, {half + 1}, {}, {}}}, 0, 1, QStringLiteral("1")},
        {"a record larger than a page stands alone", {{{}, {5 * 1024 * 1024, 10}, {}, {}, {}}}, 0, 1, QStringLiteral("1")},
        {"the next page starts after it", {{{}, {5 * 1024 * 1024, 10}, {}, {}, {20}}}, 1, 2, std::nullopt},
        {"records across sections, from a cursor", {{{1, 1}, {1}, {1}, {1}, {1}}}, 3, 3, std::nullopt},
        {"a cursor past the end", {{{1}, {}, {}, {}, {}}}, 7, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const PeerFilesIndexPage page = peerFilesIndexPage(sectionsOf(c.sizes), c.cursor);
        EXPECT_EQ(recordsOn(page), c.records) << c.what;
        EXPECT_EQ(page.nextCursor, c.next) << c.what;
    }
    // Records keep their sections; only the records on the page are encoded.
    const PeerFilesIndexPage second = peerFilesIndexPage(sectionsOf({{{1}, {2, 3}, {}, {}, {}}}), 2);
    EXPECT_TRUE(second.page.roots.isEmpty());
    EXPECT_EQ(second.page.files, QList<QByteArray>{QByteArray(3, 'b')});
    int encoded = 0;
    const PeerFilesIndexPage page =
        peerFilesIndexPage(sectionsOf({{{1}, {2, 3}, {}, {half}, std::vector<qint64>(1000, half)}}, &encoded), 3);
    EXPECT_EQ(page.page.movies.size(), 1);
    EXPECT_EQ(page.page.shows.size(), 1);
    EXPECT_EQ(page.nextCursor, QStringLiteral("5"));
    // Movie 3 and show 4 fill the page. Show 5 is encoded too, since its size must be known before
    // it can be turned away; the other 995 are left alone.
    EXPECT_EQ(encoded, 3);
}

TEST(PeerFilesRevisions, BumpsUseTheClockAndNeverRepeat) {
    FakeClock clock;
    auto box = Box::inMemory(QLatin1String(PersistentPeerFilesRevisions::boxName));
    InMemoryPeerFilesRevisions memory(clock);
    PersistentPeerFilesRevisions stored(box, clock);
    // Both kinds must follow the same rules, so they run through the same checks on one clock that
    // does not move.
    for (PeerFilesRevisions* revisions : {static_cast<PeerFilesRevisions*>(&memory), static_cast<PeerFilesRevisions*>(&stored)}) {
        EXPECT_EQ(revisions->revision(QStringLiteral("flocal")), 0u);
        const quint64 first = runTask(revisions->bump(QStringLiteral("flocal")));
        EXPECT_EQ(first, quint64(clock.nowMs()));
        EXPECT_EQ(runTask(revisions->bump(QStringLiteral("flocal"))), first + 1) << "two bumps in one millisecond";
        EXPECT_EQ(revisions->revision(QStringLiteral("flocal")), first + 1);
        // A bump for one account leaves the others at 0, the value for an account not bumped yet.
        EXPECT_EQ(revisions->revision(QStringLiteral("s0123456789abcdef")), 0u);
    }
    // A new object over the same box reads the last bump back, so revisions outlive the object
    // that made them.
    EXPECT_EQ(PersistentPeerFilesRevisions(box, clock).revision(QStringLiteral("flocal")), quint64(clock.nowMs()) + 1);
}

}  // namespace
}  // namespace tavro
