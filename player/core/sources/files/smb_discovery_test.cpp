// SMB discovery over a scripted mDNS session, and the address rules.
#include "player/core/sources/files/smb_addresses.h"
#include "player/core/sources/files/smb_discovery.h"

#include "player/foundation/async/completer.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Does nothing on its own: the tests emit its signals, and it only records what the browse asks of
// it. The records live in the fixture, because the session is destroyed after its stop while the
// tests still read them.
class ScriptedSession : public MdnsBrowseSession {
public:
    ScriptedSession(int* stops, QStringList* resolves) : stops_(stops), resolves_(resolves) {}
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> stop() override {
        ++*stops_;
        co_return;
    }
    void resolve(const QString& name) override { *resolves_ << name; }

private:
    int* stops_;
    QStringList* resolves_;
};

class DiscoveryTest : public ::testing::Test {
protected:
    MdnsSmbDiscovery discovery() {
        return MdnsSmbDiscovery([this]() -> QCoro::Task<std::unique_ptr<MdnsBrowseSession>> {
            opening = true;
            // A test that sets `gate` holds the opening at this point until it completes the gate.
            // Without one the session opens straight away.
            if (gate) co_await gate->future();
            auto made = std::make_unique<ScriptedSession>(&stops, &resolves);
            // A borrowed pointer: the browse owns the session, so it must not be used once the
            // browse is gone.
            session = made.get();
            co_return made;
        });
    }
    static MdnsService service(const char* name, QStringList addresses, const char* hostname = "nas.local.") {
        return MdnsService{QString::fromUtf8(name), 445, QString::fromUtf8(hostname), std::move(addresses)};
    }
    // Needs at least one recorded signal, so the tests check the count or emit an event first.
    QList<DiscoveredSmbServer> last(const QSignalSpy& spy) {
        return spy.last().first().value<QList<DiscoveredSmbServer>>();
    }

    std::optional<Completer> gate;
    bool opening = false;
    ScriptedSession* session = nullptr;
    int stops = 0;
    QStringList resolves;
};

TEST_F(DiscoveryTest, ResolvedServicesWithTheirUsableHosts) {
    auto d = discovery();
    auto browse = d.browse();
    // Attached in time to see the first list, because the browse waits one turn before it opens
    // its session.
    QSignalSpy lists(browse.get(), &SmbBrowse::serversChanged);
    test::spinUntil([&] { return session != nullptr; });

    Q_EMIT session->found(QStringLiteral("NAS"));
    EXPECT_EQ(resolves, QStringList{QStringLiteral("NAS")});
    EXPECT_EQ(lists.count(), 0);  // never listed before it is resolved

    Q_EMIT session->resolved(service("NAS", {QStringLiteral("10.0.0.20"), QStringLiteral("fe80::1%en0"),
                                             QStringLiteral("fd00::20"), QStringLiteral("10.0.0.5")}));
    ASSERT_EQ(lists.count(), 1);
    const auto servers = last(lists);
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(servers[0].host, QStringLiteral("10.0.0.20"));
    EXPECT_EQ(servers[0].otherHosts, (QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("fd00::20")}));
    EXPECT_EQ(servers[0].hostname, QStringLiteral("nas.local"));

    // The only address is link-local, so the host name has to serve. `host` keeps its capitals and
    // loses the dot, while `hostname` is lower case too. "Box" sorts before "NAS" and so comes
    // first.
    Q_EMIT session->resolved(service("Box", {QStringLiteral("fe80::2")}, "Box.LAN."));
    const auto box = last(lists);
    ASSERT_EQ(box.size(), 2);
    EXPECT_EQ(box[0].name, QStringLiteral("Box"));
    EXPECT_EQ(box[0].host, QStringLiteral("Box.LAN"));
    EXPECT_EQ(box[0].hostname, QStringLiteral("box.lan"));

    // A host that cannot enter an address is never offered.
    Q_EMIT session->resolved(service("Evil", {}, "a@b?c#d."));
    // "Evil" has no address, and its name contains "@", "?" and "#". It yields no server and no
    // new list, so the last list still has two entries.
    EXPECT_EQ(last(lists).size(), 2);

    browse.reset();
    // The stop runs in a task of its own, so it is waited for.
    EXPECT_TRUE(test::spinUntil([&] { return stops == 1; }));
}

TEST_F(DiscoveryTest, OneServerUnderTwoNamesIsListedOnce) {
    auto d = discovery();
    auto browse = d.browse();
    QSignalSpy lists(browse.get(), &SmbBrowse::serversChanged);
    test::spinUntil([&] { return session != nullptr; });
    Q_EMIT session->resolved(service("Beta", {QStringLiteral("10.0.0.2")}));
    Q_EMIT session->resolved(service("Alpha", {QStringLiteral("10.0.0.2")}));
    ASSERT_EQ(last(lists).size(), 1);
    EXPECT_EQ(last(lists)[0].name, QStringLiteral("Alpha"));
    // "Beta" was hidden and not dropped, so it shows up as soon as "Alpha" is gone.
    Q_EMIT session->lost(QStringLiteral("Alpha"));
    ASSERT_EQ(last(lists).size(), 1);
    EXPECT_EQ(last(lists)[0].name, QStringLiteral("Beta"));
    const int before = lists.count();
    Q_EMIT session->lost(QStringLiteral("Nobody"));
    // An unknown name changes nothing in the table, so no signal may follow.
    EXPECT_EQ(lists.count(), before);

    test::LogCapture log;
    Q_EMIT session->failed(QStringLiteral("daemon gone"));
    // A failure empties the list although "Beta" was never reported lost.
    EXPECT_TRUE(last(lists).isEmpty());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[MdnsSmbDiscovery] Discovery failed: daemon gone")));
}

TEST_F(DiscoveryTest, CancelledWhileOpeningStopsTheSessionAndSaysNothing) {
    gate = Completer();
    auto d = discovery();
    auto browse = d.browse();
    QSignalSpy lists(browse.get(), &SmbBrowse::serversChanged);
    // At this point the browse is waiting inside the opening function, with no session of its own
    // yet.
    ASSERT_TRUE(test::spinUntil([&] { return opening; }));
    browse.reset();
    // The session comes into being only now, after the browse was destroyed. The coroutine has to
    // notice that and stop it, which makes the count 1.
    gate->complete();
    EXPECT_TRUE(test::spinUntil([&] { return stops == 1; }));
    EXPECT_EQ(lists.count(), 0);
}

TEST_F(DiscoveryTest, AFailureToOpenIsAnEmptyList) {
    MdnsSmbDiscovery failing([]() -> QCoro::Task<std::unique_ptr<MdnsBrowseSession>> {
        throw std::runtime_error("no daemon");
        // Never reached, but a co_return makes the lambda a coroutine, so the exception travels in
        // the task and appears where the task is awaited.
        co_return std::unique_ptr<MdnsBrowseSession>();
    });
    test::LogCapture log;
    auto browse = failing.browse();
    QSignalSpy lists(browse.get(), &SmbBrowse::serversChanged);
    test::spinUntil([&] { return lists.count() == 1; });
    EXPECT_TRUE(lists.first().first().value<QList<DiscoveredSmbServer>>().isEmpty());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[MdnsSmbDiscovery] Discovery failed: no daemon")));
}

TEST(SmbAddresses, ParseTypedAddresses) {
    // An address, the text of the port field and the result. An empty `expected` means that the
    // pair must be refused.
    struct Row {
        const char* address;
        const char* port;
        std::optional<SmbAddress> expected;
    };
    const Row rows[] = {
        {"box", "", SmbAddress{QStringLiteral("box"), 445}},
        {" box.lan ", "1445", SmbAddress{QStringLiteral("box.lan"), 1445}},
        {"10.0.0.20:1445", "99", SmbAddress{QStringLiteral("10.0.0.20"), 1445}},
        {"[fd00::20]", "", SmbAddress{QStringLiteral("fd00::20"), 445}},
        {"[fd00::20]:1445", "", SmbAddress{QStringLiteral("fd00::20"), 1445}},
        {"fd00::20", "139", SmbAddress{QStringLiteral("fd00::20"), 139}},
        {"smb://box", "", std::nullopt},
        {"box/media", "", std::nullopt},
        {"box:", "", std::nullopt},
        {"box:0", "", std::nullopt},
        {"box:70000", "", std::nullopt},
        {"[fd00::20", "", std::nullopt},
        {"[fd00::20]x", "", std::nullopt},
        {"box", "x", std::nullopt},
        {"box", "0", std::nullopt},
        {"", "", std::nullopt},
        {"user@box", "", std::nullopt},
        {"box?x", "", std::nullopt},
        {"box#x", "", std::nullopt},
        {"fe80::1%en0", "", std::nullopt},
        {"box\\share", "", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parseSmbAddress(QString::fromUtf8(row.address), QString::fromUtf8(row.port)), row.expected)
            << row.address;
}

TEST(SmbAddresses, ConnectionsPromotionAndCap) {
    // "BOX." and "box" have the same canonical form, and the empty host is skipped, so one
    // connection remains. Its URI leaves out the default port and has the share in lower case.
    const auto one = smbConnections({QStringLiteral("BOX."), QStringLiteral("box"), QString()}, 445, QStringLiteral("Media"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].uri.toString(), QStringLiteral("smb://box/media"));
    EXPECT_FALSE(one[0].local);
    // An IPv6 host gets brackets, a port other than 445 is written out, and the blank in the share
    // becomes %20.
    EXPECT_EQ(smbConnectionOf(SmbTarget{QStringLiteral("FD00::20"), 1445, QStringLiteral("My Media")}).uri.toString(
                  QUrl::FullyEncoded),
              QStringLiteral("smb://[fd00::20]:1445/my%20media"));
    EXPECT_TRUE(smbConnectionOf(SmbTarget{QStringLiteral("10.0.0.2"), 445, QStringLiteral("m")}).local);

    std::vector<QString> hosts{QStringLiteral("box"),      QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"),
                               QStringLiteral("box.lan"),  QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.4"),
                               QStringLiteral("10.0.0.5"), QStringLiteral("box.home")};
    const auto capped = capSmbAddresses<QString>(hosts, [](const QString& h) { return h; });
    EXPECT_EQ(QStringList(capped.begin(), capped.end()),
              (QStringList{QStringLiteral("box"), QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"),
                           QStringLiteral("box.lan"), QStringLiteral("10.0.0.3"), QStringLiteral("box.home")}));
    std::vector<QString> names;
    // With no IP literal to remove first, the list is simply cut: n0 to n5 stay, n6 and n7 go.
    for (int i = 0; i < 8; ++i) names.push_back(QStringLiteral("n%1").arg(i));
    EXPECT_EQ(capSmbAddresses<QString>(names, [](const QString& h) { return h; }).back(), QStringLiteral("n5"));

    const auto a = smbConnectionOf(SmbTarget{QStringLiteral("a"), 445, QStringLiteral("m")});
    const auto b = smbConnectionOf(SmbTarget{QStringLiteral("b"), 445, QStringLiteral("m")});
    const auto c = smbConnectionOf(SmbTarget{QStringLiteral("c"), 445, QStringLiteral("m")});
    // The reached `b` moves to the front and is not repeated. `a` follows from the current list,
    // and of the learnt ones only `c` is new.
    const auto promoted = promoteSmbConnection({a, b}, b, {c, a});
    ASSERT_EQ(promoted.size(), 3u);
    EXPECT_EQ(promoted[0], b);
    EXPECT_EQ(promoted[1], a);
    EXPECT_EQ(promoted[2], c);

    // Only the shape counts, so 999 passes, while "10.0.0" below has one number too few.
    EXPECT_TRUE(isIpLiteral(QStringLiteral("999.1.1.1")));
    EXPECT_TRUE(isIpLiteral(QStringLiteral("fd00::1")));
    EXPECT_FALSE(isIpLiteral(QStringLiteral("10.0.0")));
    EXPECT_EQ(normalizeSmbHost(QStringLiteral(" Box.LAN.. ")), QStringLiteral("box.lan"));
    // The key holds the canonical host, so "NAS." and "nas" with the same port and share are one
    // address.
    EXPECT_EQ(smbTargetKey(SmbTarget{QStringLiteral("NAS."), 445, QStringLiteral("media")}), QStringLiteral("nas|445|media"));
}

}  // namespace
}  // namespace tavro
