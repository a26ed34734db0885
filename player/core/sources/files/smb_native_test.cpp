// The SMB backends over a scripted native client: address order, promotion,
// rediscovery, the failure that is reported, shared builds; credentials; the
// shares at the first reachable host.
#include "player/core/sources/files/smb_discovery.h"
#include "player/core/sources/files/smb_native.h"

#include "player/domain/json_fields.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"
#include "player/core/sources/files/backend/backend_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <map>

namespace tavro {
namespace {

using test::failureOf;
using test::runTask;

// Probes answer per host: ok, or a scripted failure.
class ScriptedNative : public SmbNative {
public:
    std::map<QString, std::optional<BackendFailure>> probes;  // host -> failure (none: answers)
    std::map<QString, std::variant<QStringList, BackendFailure>> shares;
    // Thrown by each list call until the test resets it.
    std::optional<BackendFailure> listFailure;
    QStringList probed;
    QStringList closed;

    QCoro::Task<QString> open(QString, SmbTarget target, SmbCredentials, QString path) override {
        // The host is part of the URL, which lets a test see which address the backend settled on.
        co_return QStringLiteral("http://127.0.0.1:1/smb/") + target.host + path;
    }
    QCoro::Task<QList<FileEntry>> list(SmbTarget, SmbCredentials, QString) override {
        if (listFailure) throw *listFailure;
        co_return QList<FileEntry>{};
    }
    QCoro::Task<std::optional<FileEntry>> stat(SmbTarget, SmbCredentials, QString) override { co_return std::nullopt; }
    // Records the host before answering, so failed probes count too. A host missing from the map
    // is unreachable with "no route", one mapped to nothing answers, and one mapped to a failure
    // throws it.
    QCoro::Task<void> probe(SmbTarget target, SmbCredentials) override {
        probed << target.host;
        const auto it = probes.find(target.host);
        if (it == probes.end()) throw BackendFailure::unreachable(QStringLiteral("no route"));
        if (it->second) throw *it->second;
        co_return;
    }
    QCoro::Task<QStringList> listShares(QString host, int, SmbCredentials) override {
        probed << host;
        // An unscripted host raises std::out_of_range, which is no BackendFailure and so escapes
        // the fallback loop and fails the test.
        const auto& answer = shares.at(host);
        if (const auto* failure = std::get_if<BackendFailure>(&answer)) throw *failure;
        co_return QStringList(std::get<QStringList>(answer));
    }
    QCoro::Task<void> closeAccount(QString id) override {
        closed << id;
        co_return;
    }
    QCoro::Task<ProxyHeal> healListener() override { co_return ProxyHeal::healthy; }
};

// A discovery that reports scripted lists when asked to browse.
class ScriptedDiscovery : public SmbDiscovery {
public:
    // Left empty, the browse reports no server and never finishes, so only the time limit ends it.
    QList<QList<DiscoveredSmbServer>> lists;
    int browses = 0;
    std::unique_ptr<SmbBrowse> browse() override {
        ++browses;
        auto browse = std::make_unique<SmbBrowse>();
        SmbBrowse* raw = browse.get();
        const auto reported = lists;
        // Queued because browseFor connects its handlers after browse() returns; an immediate
        // emission would reach nobody. With raw as the context object, the call is dropped if the
        // browse is destroyed first.
        QMetaObject::invokeMethod(
            raw, [raw, reported] { for (const auto& list : reported) Q_EMIT raw->serversChanged(list); },
            Qt::QueuedConnection);
        return browse;
    }
};

// Port and share are the same for all targets, so tests tell them apart by host alone.
SmbTarget target(const char* host) {
    return SmbTarget{QString::fromUtf8(host), 445, QStringLiteral("media")};
}

QStringList hostsOf(const std::vector<SmbTarget>& targets) {
    QStringList hosts;
    for (const auto& t : targets) hosts << t.host;
    return hosts;
}

// Hosts gathers the answering address of each report, while learnt keeps just the latest report's
// list.
struct Reached {
    QStringList hosts;
    QStringList learnt;
    int calls = 0;
};

class LazySmbTest : public ::testing::Test {
protected:
    std::unique_ptr<LazySmbBackend> make(std::vector<SmbTarget> targets, std::optional<QString> serviceName = {}) {
        LazySmbBackend::Settings s;
        s.native = native;
        s.accountId = QStringLiteral("s0123456789abcdef");
        s.targets = std::move(targets);
        // Reads the fixture's field when a build runs, so a test can change or clear the
        // credentials after making the backend.
        s.loadCredentials = [this]() -> QCoro::Task<std::optional<QString>> {
            ++credentialReads;
            co_return std::optional<QString>(credentials);
        };
        s.serviceName = std::move(serviceName);
        s.discovery = discovery;
        s.onReached = [this](SmbTarget at, std::vector<SmbTarget> learnt) -> QCoro::Task<void> {
            ++reached.calls;
            reached.hosts << at.host;
            reached.learnt = hostsOf(learnt);
            co_return;
        };
        // Browse time passes only when a test advances this clock, so no test waits for the real
        // limit.
        s.timers = &clock;
        return std::make_unique<LazySmbBackend>(std::move(s));
    }

    std::shared_ptr<ScriptedNative> native = std::make_shared<ScriptedNative>();
    std::shared_ptr<ScriptedDiscovery> discovery = std::make_shared<ScriptedDiscovery>();
    std::optional<QString> credentials = QStringLiteral(R"({"user":"u","password":"p"})");
    int credentialReads = 0;
    Reached reached;
    FakeClock clock;
};

TEST_F(LazySmbTest, TriesAddressesInOrderAndPromotesTheOneThatAnswers) {
    native->probes[QStringLiteral("b")] = std::nullopt;
    // Neither a nor c is scripted. a fails with "no route" and b answers, so c is never probed but
    // keeps its place behind a in the new order.
    auto backend = make({target("a"), target("b"), target("c")});
    const PlayableFile file = runTask(backend->playable(QStringLiteral("/x.mkv")));
    EXPECT_EQ(file.url, QStringLiteral("http://127.0.0.1:1/smb/b/x.mkv"));
    EXPECT_EQ(native->probed, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(hostsOf(backend->targets()), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    // The report runs detached from the call, so it may not have arrived when playable returns.
    test::spinUntil([&] { return reached.calls == 1; });
    EXPECT_EQ(reached.hosts, QStringList{QStringLiteral("b")});
    EXPECT_TRUE(reached.learnt.isEmpty());

    runTask(backend->list(QStringLiteral("/")));  // built: nothing probed again
    EXPECT_EQ(native->probed.size(), 2);
}

TEST_F(LazySmbTest, FirstAddressAnsweringIsNotPromoted) {
    native->probes[QStringLiteral("a")] = std::nullopt;
    auto backend = make({target("a"), target("b")});
    runTask(backend->probe());
    // Gives a report that was wrongly started the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(reached.calls, 0);
}

TEST_F(LazySmbTest, WhichFailureIsReportedAndWhenToRediscover) {
    const auto refused = BackendFailure::unauthorized();
    const auto smb1 = BackendFailure::unreachable(QStringLiteral("smb1-only"));
    struct Row {
        const char* name;
        std::map<QString, std::optional<BackendFailure>> probes;
        QString reported;
        int browses;
    };
    // Each row probes a and b, and a host without an entry answers "no route". In the first row a
    // refuses and b is silent: that mix allows a browse, yet the refusal is what gets reported.
    const Row rows[] = {
        {"refused, then silent: rediscovery first", {{QStringLiteral("a"), refused}}, QStringLiteral("BackendUnauthorized"), 1},
        {"every address refuses: no rediscovery",
         {{QStringLiteral("a"), refused}, {QStringLiteral("b"), refused}}, QStringLiteral("BackendUnauthorized"), 0},
        {"SMB1 first, dead second", {{QStringLiteral("a"), smb1}}, QStringLiteral("BackendUnreachable: smb1-only"), 1},
        {"both dead: the last", {}, QStringLiteral("BackendUnreachable: no route"), 1},
    };
    for (const Row& row : rows) {
        native->probes = row.probes;
        discovery->browses = 0;
        auto backend = make({target("a"), target("b")}, QStringLiteral("NAS"));
        auto call = test::startTask(backend->probe());
        // Waits for either outcome, since the row in which both addresses refuse ends without
        // browsing. Once the browse is counted, its timer is set before browseFor first suspends,
        // so the clock can be moved without missing it.
        test::spinUntil([&] { return call->done || discovery->browses > 0; });
        // Exactly the default browse limit of 5000 ms; a shorter step would leave the call
        // waiting.
        clock.advance(std::chrono::seconds(5));  // nothing found in time
        test::spinUntil([&] { return call->done; });
        ASSERT_TRUE(call->failed()) << row.name;
        EXPECT_EQ(test::failureIn(call->error).toString(), row.reported) << row.name;
        EXPECT_EQ(discovery->browses, row.browses) << row.name;
    }
}

TEST_F(LazySmbTest, RediscoveryFindsTheServerElsewhere) {
    native->probes[QStringLiteral("10.0.0.9")] = std::nullopt;
    // The server also lists a, which is already stored, so it must be neither learnt nor probed a
    // second time.
    DiscoveredSmbServer nas{QStringLiteral("NAS"), QStringLiteral("nas.lan"), QStringLiteral("10.0.0.9"), 445,
                            {QStringLiteral("a")}};
    // The empty first list must not end the browse; the match comes with the second.
    discovery->lists = {{}, {nas}};
    auto backend = make({target("a"), target("b"), target("c")}, QStringLiteral("NAS"));
    runTask(backend->probe());
    // The answering address leads, the stored a, b and c keep their order, and the hostname,
    // learnt but not probed, comes last.
    EXPECT_EQ(hostsOf(backend->targets()),
              (QStringList{QStringLiteral("10.0.0.9"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("nas.lan")}));
    test::spinUntil([&] { return reached.calls == 1; });
    EXPECT_EQ(reached.hosts, QStringList{QStringLiteral("10.0.0.9")});
    EXPECT_EQ(reached.learnt, (QStringList{QStringLiteral("10.0.0.9"), QStringLiteral("nas.lan")}));
}

TEST_F(LazySmbTest, FailuresOfOperationsAndCredentials) {
    native->probes[QStringLiteral("a")] = std::nullopt;
    auto backend = make({target("a")});
    native->listFailure = BackendFailure::notFound(QStringLiteral("x"));
    // This first call builds the backend, with one probe of a, and then fails in the operation
    // itself.
    failureOf(backend->list(QStringLiteral("/x")));
    native->listFailure.reset();
    runTask(backend->list(QStringLiteral("/x")));
    EXPECT_EQ(native->probed.size(), 1);  // not found keeps the build

    // The failing call still uses the existing build and probes nothing; it is the call after it
    // that probes a again.
    native->listFailure = BackendFailure::unreachable(QStringLiteral("gone"));
    failureOf(backend->list(QStringLiteral("/x")));
    native->listFailure.reset();
    runTask(backend->list(QStringLiteral("/x")));
    EXPECT_EQ(native->probed.size(), 2);  // unreachable rebuilds

    // Affects new builds only, hence the fresh backend below. The user is a number, so the text is
    // valid JSON but not valid credentials.
    credentials = QStringLiteral(R"({"user":1})");
    // Set up before the build so that the warning is captured.
    test::LogCapture log;
    auto unreadable = make({target("a")});
    EXPECT_EQ(failureOf(unreadable->probe()).toString(), QStringLiteral("BackendUnauthorized: unreadable credentials"));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[FilesSource] Unreadable SMB credentials: Not SMB credentials")));
    EXPECT_EQ(native->probed.size(), 2);  // no address tried

    credentials.reset();
    EXPECT_EQ(failureOf(make({target("a")})->probe()).toString(), QStringLiteral("BackendUnauthorized: no credentials"));
    credentials = QStringLiteral(R"({"user":"u","password":"p"})");
    // Credentials are valid again, because they are checked before the address list and would
    // otherwise hide the failure expected here.
    EXPECT_EQ(failureOf(make({})->probe()).toString(), QStringLiteral("BackendUnreachable: no address"));
}

TEST(SmbCredentials, JsonForms) {
    const SmbCredentials guest{{}, {}, std::nullopt};
    EXPECT_EQ(guest.toJson(), QStringLiteral(R"({"user":"","password":""})"));
    // The spaces around the password must survive the round trip, as trimming them would change
    // it.
    const SmbCredentials domain{QStringLiteral("u"), QStringLiteral(" p "), QStringLiteral("WORK")};
    EXPECT_EQ(SmbCredentials::fromJson(domain.toJson()), domain);
    EXPECT_EQ(SmbCredentials::fromJson(QStringLiteral(R"({"user":"u","password":"p","domain":null})")).domain, std::nullopt);
    // One text per way to be refused: a missing password, a domain that is a number, and JSON that
    // is no object.
    for (const char* text : {R"({"user":"u"})", R"({"user":"u","password":"p","domain":3})", "[1]"}) {
        try {
            SmbCredentials::fromJson(QString::fromUtf8(text));
            // Reached only when fromJson accepts the text, which would otherwise pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const JsonFormatError& error) {
            EXPECT_STREQ(error.what(), "Not SMB credentials") << text;
        }
    }
    // Only the type is checked, since for text that is not JSON the message is the decoder's own.
    EXPECT_THROW(SmbCredentials::fromJson(QStringLiteral("nope")), JsonFormatError);
}

TEST(SmbShares, FirstReachableHost) {
    auto native = std::make_shared<ScriptedNative>();
    native->shares[QStringLiteral("a")] = BackendFailure::unreachable(QStringLiteral("down"));
    native->shares[QStringLiteral("b")] = QStringList{QStringLiteral("Media")};
    test::LogCapture log;
    // a is down and b answers, so the result must name b along with its shares, and the skipped
    // host must appear in the log.
    const SmbShares found = runTask(listSharesAtFirstReachable(native, {QStringLiteral("a"), QStringLiteral("b")}, 445, {}));
    EXPECT_EQ(found.host, QStringLiteral("b"));
    EXPECT_EQ(found.names, QStringList{QStringLiteral("Media")});
    EXPECT_TRUE(log.joined().contains(
        QStringLiteral("[Smb] a unreachable, trying the next address: BackendUnreachable: down")));

    // Forgets the hosts of the first call, so the check below sees the second call alone.
    native->probed.clear();
    // b would still answer, so getting the refusal shows that the search stopped at a.
    native->shares[QStringLiteral("a")] = BackendFailure::unauthorized();
    EXPECT_EQ(failureOf(listSharesAtFirstReachable(native, {QStringLiteral("a"), QStringLiteral("b")}, 445, {})).kind(),
              BackendFailureKind::unauthorized);
    EXPECT_EQ(native->probed, QStringList{QStringLiteral("a")});

    // The kind is unreachable, which would normally lead on to b; the SMB1 detail alone makes the
    // search stop here.
    native->shares[QStringLiteral("a")] = BackendFailure::unreachable(QStringLiteral("smb1-only"));
    EXPECT_TRUE(isSmb1Only(failureOf(listSharesAtFirstReachable(native, {QStringLiteral("a"), QStringLiteral("b")}, 445, {}))));
}

}  // namespace
}  // namespace tavro
