// App's peer-host calls through the generated client and the real library:
// identity, readiness texts, dialing, the request streams and pairing keys;
// two App hosts asking and answering each other, and shared files read
// whole and streamed.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/native_client/native_core.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <fstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Thirty-two bytes is the length P2pHost::init takes as an identity; the first test shows that 31
// bytes are not used. Hosts that have to meet need different fill bytes, since an equal key gives
// an equal node id.
QByteArray key(char fill) { return QByteArray(32, fill); }

// The library is started once per process.
void startLibrary() {
    // The initialiser of a function-local static runs on the first call and later calls pass
    // straight through. If init() throws, the static stays uninitialised and the next call tries
    // again.
    static const bool started = [] {
        test::runTask(NativeCore::instance().init());
        return true;
    }();
    (void)started;
}

// Reads event texts until one starts with `prefix`; every text read is kept.
QString awaitEvent(BridgeStream<QString>& events, const QString& prefix, QStringList& seen) {
    // An empty result means the stream ended before a match. The 120 s apply to each next() call,
    // not to the whole wait, so a stream that keeps delivering other texts keeps the loop going.
    // The text is stored before it is compared, so a match is also the last entry of `seen`.
    for (;;) {
        auto next = test::runTask(events.next(), 120s);
        if (!next) return {};
        seen << *next;
        if (next->startsWith(prefix)) return *next;
    }
}

// A tavro-peer child fed commands through a pipe; its output lines are read
// back from a file.
class PeerProcess {
public:
    // Forks and runs the tool with its stdin on a pipe and its stdout in a file of its own.
    // TAVRO_BINARY_DIR has to be set, because the path of the tool is built from it.
    PeerProcess(const fs::path& dir, const QString& relay) : out_(dir / ("peer-" + std::to_string(++count_) + ".out")) {
        const std::string bin = std::string(std::getenv("TAVRO_BINARY_DIR")) + "/bin/tavro-peer";
        int in[2];
        if (pipe(in) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            // Without this close the child would hold a write end of its own stdin and would never
            // see end of input when the parent closes its end.
            close(in[1]);
            std::FILE* f = std::fopen(out_.c_str(), "w");
            dup2(fileno(f), 1);
            const std::string r = relay.toStdString();
            execl(bin.c_str(), bin.c_str(), "--relay", r.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without running the exit handlers and
            // stream flushes that the child copied from the test process.
            _exit(127);
        }
        // The parent only writes, so it gives up the read end and keeps in[1] for send().
        close(in[0]);
        in_ = in[1];
    }
    ~PeerProcess() {
        close(in_);
        // SIGKILL ends the child whether or not it reacts to its input closing, so the waitpid
        // after it cannot hang on a busy peer; that call also reaps the child.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    void send(const std::string& line) {
        // The newline ends the command, so `line` has to be a single command without one.
        const std::string l = line + "\n";
        (void)!write(in_, l.data(), l.size());
    }
    // Waits (generously) for an output line starting with `prefix`.
    std::string await(const std::string& prefix) {
        // 1800 rounds of 100 ms make about 180 s. Each round reads the file again from its start,
        // so a line printed before the call also matches, and the first match in the file wins. A
        // second wait for the same prefix would therefore return the same line again.
        for (int i = 0; i < 1800; ++i) {
            std::ifstream f(out_);
            for (std::string line; std::getline(f, line);)
                if (line.rfind(prefix, 0) == 0) return line;
            std::this_thread::sleep_for(100ms);
        }
        // Empty means that the time ran out; callers have to check for it, as no exception is
        // thrown.
        return {};
    }

private:
    // Numbers the output files (peer-1.out, peer-2.out), so that await() on a later peer cannot
    // match a line left by an earlier one.
    static inline int count_ = 0;
    fs::path out_;
    pid_t pid_ = -1;
    int in_ = -1;
};

// One relay with its own certificate serves all tests of the suite. The tests run only if that
// relay exists: a null relay_ is the sign that the certificate could not be made.
class PeerHostBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startLibrary();
        // The process id keeps the directories of test runs going on at the same time apart.
        dir_ = fs::temp_directory_path() / ("tavro-bridge-host-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // Returning here leaves relay_ null, which SetUp() turns into a skip of each test.
        if (!tavro_p2p::test::make_test_certificate(dir_, "127.0.0.1")) return;
        // Hosts read the trust store while they start, so the variable has to point at the test
        // certificate before the first host with a relay is made. The last argument replaces a
        // value inherited from the environment.
        setenv("SSL_CERT_FILE", (dir_ / "cert.pem").c_str(), 1);
        relay_ = new tavro_p2p::test::RelayProcess(dir_);
    }
    static void TearDownTestSuite() {
        // The relay goes before the directory it was given. The error_code form of remove_all
        // keeps a failed removal from throwing out of the teardown.
        delete relay_;
        relay_ = nullptr;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void SetUp() override {
        if (!relay_) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
    }
    // Dereferences relay_, so it may be called only from a test body, after SetUp() has let the
    // test through.
    static QList<QString> relays() { return {QStringLiteral("https://127.0.0.1:%1").arg(relay_->tcp_port())}; }

    static inline fs::path dir_;
    static inline tavro_p2p::test::RelayProcess* relay_ = nullptr;
};

TEST_F(PeerHostBridge, TheSameKeyGivesTheSameNodeIdAndAWrongLengthANewOne) {
    auto [first, firstId] = P2pHost::init({}, key(3));
    auto [second, secondId] = P2pHost::init({}, key(3));
    EXPECT_EQ(firstId, secondId);
    EXPECT_EQ(firstId.size(), 64);
    // The 31 bytes have the same value as key(3), so only the length can make the ids differ. Such
    // a key is not an error: the host still starts, under another id.
    auto [other, otherId] = P2pHost::init({}, QByteArray(31, 3));
    EXPECT_NE(otherId, firstId);
    auto [fresh, freshId] = P2pHost::init({}, std::nullopt);
    EXPECT_NE(freshId, firstId);
}

TEST_F(PeerHostBridge, HostsReportReadinessDialEachOtherAndKeepTheBacklogForLateListeners) {
    auto [a, aId] = P2pHost::init(relays(), key(1));
    auto [b, bId] = P2pHost::init(relays(), key(2));
    // b's events are read only later: a late listener gets the backlog in order.
    auto aEvents = a->eventStream();
    QStringList aSeen;
    const QString aReady = awaitEvent(aEvents, QStringLiteral("ready:"), aSeen);
    ASSERT_FALSE(aReady.isEmpty()) << aSeen.join('\n').toStdString();
    EXPECT_TRUE(aSeen.contains(QStringLiteral("relay_connected")));
    // mid(6) drops the six characters of "ready:"; what remains is the host's address text, the
    // same one getNodeAddr() answers.
    EXPECT_EQ(aReady.mid(6), test::runTask(a->getNodeAddr()));

    const QString bAddr = test::runTask(b->getNodeAddr());
    test::runTask(a->dial(bAddr));
    // The event reads "connected:<node id>:<type>". The colon after the id closes the prefix and
    // leaves the type of path open.
    const QString connected = awaitEvent(aEvents, QStringLiteral("connected:") + bId + ':', aSeen);
    EXPECT_FALSE(connected.isEmpty());

    // The stream is opened only after the connection exists, so the earlier events of b can come
    // only from the backlog.
    auto bEvents = b->eventStream();
    QStringList bSeen;
    const QString bConnected = awaitEvent(bEvents, QStringLiteral("connected:") + aId + ':', bSeen);
    ASSERT_FALSE(bConnected.isEmpty());
    const auto relayAt = bSeen.indexOf(QStringLiteral("relay_connected"));
    // indexOf with a regular expression has to match the whole entry, hence the ".*" for the
    // address after the colon.
    const auto readyAt = bSeen.indexOf(QRegularExpression(QStringLiteral("ready:.*")));
    // indexOf answers -1 for a missing entry, and -1 would pass the "less than" check below. With
    // relayAt known to be 0 or more, a missing ready event fails that check too.
    EXPECT_GE(relayAt, 0);
    EXPECT_LT(relayAt, readyAt);
    EXPECT_LT(readyAt, bSeen.indexOf(bConnected));

    try {
        // The failure recorded after this call is what catches a dial that succeeds; without it
        // the test would pass with no exception thrown.
        test::runTask(a->dial(QStringLiteral("not json")));
        ADD_FAILURE() << "dialled a text that is not an address";
    } catch (const BridgeTextError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("dial failed: Invalid EndpointAddr JSON: "))) << e.what();
    }
    const BridgeNetworkStats stats = test::runTask(a->getNetworkStats());
    // Still one peer: the failed dial has neither added a connection nor cost the one to b.
    EXPECT_EQ(stats.connectedPeers, 1u);
    EXPECT_TRUE(stats.relayConnected);
}

TEST_F(PeerHostBridge, RequestsByNodeIdReachTheRequestStreamsAndAFullChannelWarnsThroughTheLog) {
    auto [host, hostId] = P2pHost::init(relays(), key(7));
    auto events = host->eventStream();
    QStringList seen;
    const QString ready = awaitEvent(events, QStringLiteral("ready:"), seen);
    ASSERT_FALSE(ready.isEmpty());

    PeerProcess peer(dir_, relays().front());
    ASSERT_FALSE(peer.await("ready ").empty());
    // The peer gets the host's full address first, because the commands that follow name the host
    // by its node id alone.
    peer.send("hint " + ready.mid(6).toStdString());
    ASSERT_EQ(peer.await("hint "), "hint ok");
    const std::string id = hostId.toStdString();
    // One sync and one files request go out ahead of the control requests. They are read at the
    // end, which shows that the full control channel did not push them out.
    peer.send("sync " + id + " 1");
    peer.send("files " + id + " 1");
    // Nobody reads the control stream yet: 32 wait, the 33rd is dropped.
    peer.send("control " + id + " 33");
    const QString warning = awaitEvent(events, QStringLiteral("log:"), seen);
    QString dropped;
    // Other log texts may come first, so each one is examined until the warning turns up or the
    // stream ends. In the second case `dropped` stays empty and the check below fails.
    for (QString text = warning; !text.isEmpty(); text = awaitEvent(events, QStringLiteral("log:"), seen)) {
        if (text.contains(QStringLiteral("Dropping inbound control request: the control channel is full (32 unconsumed requests)"))) {
            dropped = text;
            break;
        }
    }
    EXPECT_FALSE(dropped.isEmpty());

    auto sync = host->peerSyncStream();
    auto syncRequest = test::runTask(sync.next(), 120s);
    ASSERT_TRUE(syncRequest);
    EXPECT_EQ(syncRequest->peerId.size(), 64);
    auto files = host->peerFilesStream();
    ASSERT_TRUE(test::runTask(files.next(), 120s));
    auto control = host->remoteControlStream();
    // Of the 33 requests sent, the 32 that fitted are all still there to be read after the
    // warning.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(test::runTask(control.next(), 120s)) << i;
}

// Two App hosts on the relay, ready, the first dialled to the second.
struct HostPair {
    // connectedPair() fills this by position, so the order of the members has to match the order
    // of its initialiser.
    std::shared_ptr<P2pHost> asker, target;
    QString askerId, targetId;
    BridgeStream<QString> askerEvents, targetEvents;
    QString connection;  // "connected:<target id>:<type>" as the asker saw it
};

// The two key bytes have to differ, or both hosts would have one node id. On failure the pair
// comes back with an empty `connection`, which callers have to check before they use the hosts.
HostPair connectedPair(const QList<QString>& relayUrls, char askerKey, char targetKey) {
    auto [asker, askerId] = P2pHost::init(relayUrls, key(askerKey));
    auto [target, targetId] = P2pHost::init(relayUrls, key(targetKey));
    HostPair pair{asker, target, askerId, targetId, asker->eventStream(), target->eventStream(), {}};
    QStringList seen;
    if (awaitEvent(pair.askerEvents, QStringLiteral("ready:"), seen).isEmpty()) return pair;
    if (awaitEvent(pair.targetEvents, QStringLiteral("ready:"), seen).isEmpty()) return pair;
    const QString targetAddr = test::runTask(target->getNodeAddr());
    test::runTask(asker->dial(targetAddr));
    pair.connection = awaitEvent(pair.askerEvents, QStringLiteral("connected:") + targetId + ':', seen);
    return pair;
}

// The asker sends Play; the target's App reads it and accepts.
void playIsAccepted(HostPair& p, BridgeStream<BridgeInboundControlRequest>& control) {
    const BridgeRemoteControlRequest play{BridgeRemoteControlRequest::Play{}};
    // Must not be awaited yet: the answer it waits for is given further down by this same
    // function, so waiting here would end in a timeout.
    auto asked = p.asker->sendRemoteControlRequest(p.targetId, play);
    const auto inbound = test::runTask(control.next(), 120s);
    ASSERT_TRUE(inbound);
    EXPECT_EQ(inbound->peerId, p.askerId);
    EXPECT_TRUE(inbound->request.is<BridgeRemoteControlRequest::Play>());
    const BridgeRemoteControlResponse accepted{BridgeRemoteControlResponse::Accepted{}};
    // The request id ties the answer to the waiting request; the node id alone would not tell two
    // requests of one asker apart.
    test::runTask(p.target->respondToRemoteControl(inbound->requestId, accepted));
    EXPECT_TRUE(test::runTask(std::move(asked), 120s).is<BridgeRemoteControlResponse::Accepted>());
}

TEST_F(PeerHostBridge, OneAppAsksAnotherThatAnswersOrStaysSilent) {
    HostPair p = connectedPair(relays(), 21, 22);
    ASSERT_FALSE(p.connection.isEmpty());
    auto control = p.target->remoteControlStream();
    auto sync = p.target->peerSyncStream();

    playIsAccepted(p, control);

    // The target reads the next command and never answers it.
    const BridgeRemoteControlRequest pause{BridgeRemoteControlRequest::Pause{}};
    auto unanswered = p.asker->sendRemoteControlRequest(p.targetId, pause);
    // Reading the command proves that it arrived, so the error expected below comes from the
    // missing answer and not from a failed delivery.
    ASSERT_TRUE(test::runTask(control.next(), 120s));
    try {
        test::runTask(std::move(unanswered), 120s);
        ADD_FAILURE() << "a silent target answered";
    } catch (const BridgeTextError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("remote control request failed: control request timed out")))
            << e.what();
    }

    // The time is larger than 32 bits can hold (about 4.29 thousand million), so the comparison on
    // the other side also shows that 64-bit values survive the trip.
    BridgeWireWatchRecord watched{QStringLiteral("movie:1"), true, 5400, 5400, 1700000000000};
    const BridgePeerSyncRequest request{BridgePeerSyncRequest::Sync{QStringLiteral("proof"), std::nullopt, {}, 0, {watched}, {}}};
    auto syncing = p.asker->sendPeerSync(p.targetId, request);
    const auto inboundSync = test::runTask(sync.next(), 120s);
    ASSERT_TRUE(inboundSync);
    EXPECT_EQ(inboundSync->request.as<BridgePeerSyncRequest::Sync>()->watchRecords, QList<BridgeWireWatchRecord>{watched});
    // peerNowMs is one more than the time in the record, so a mix-up of the two fields would show.
    const BridgePeerSyncResponse ack{BridgePeerSyncResponse::SyncAck{{}, {watched}, {}, 1700000000001}};
    test::runTask(p.target->respondToPeerSync(inboundSync->requestId, ack));
    const BridgePeerSyncResponse got = test::runTask(std::move(syncing), 120s);
    ASSERT_TRUE(got.is<BridgePeerSyncResponse::SyncAck>());
    EXPECT_EQ(got.as<BridgePeerSyncResponse::SyncAck>()->peerNowMs, 1700000000001);

    // An answer to an id that no longer waits is still taken.
    test::runTask(p.target->respondToPeerSync(inboundSync->requestId, ack));
}

// A file of `size` seeded random bytes.
QByteArray writeRandomFile(const fs::path& path, qsizetype size) {
    // The bytes start out uninitialised and the loop writes only whole groups of eight, so `size`
    // has to be a multiple of 8; both callers pass whole mebibytes. The seed is the size, so a
    // given size yields the same content on each run.
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937_64 random(size);
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    QFile file(QString::fromStdString(path.string()));
    // A failed open or a short write gives an empty array, which the caller checks for.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) return {};
    return bytes;
}

QString base64Url(const QString& text) {
    // The URL alphabet without padding: "/big.bin" becomes "L2JpZy5iaW4", where plain Base64 would
    // add one "=".
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Reads a shared file of the target: streamed through a handle, whole in one
// answer, and a range; the target's App grants the read once.
void readSharedFile(HostPair& p, const fs::path& file, const QByteArray& expected) {
    const QList<QString> members{p.askerId};
    // The asker has to be on the member list before it asks; the end of this function shows that a
    // host outside it gets 403.
    test::runTask(p.target->setPeerFilesMembers(members));
    auto grants = p.target->peerFileGrantStream();
    const BridgeHlsRequest whole{QStringLiteral("peerfile:films"), base64Url(QStringLiteral("/big.bin")), std::nullopt,
                                 std::nullopt, std::nullopt};
    // Opening cannot finish until the target's App has answered the grant question, so the task is
    // held and awaited only after respondPeerFileGrant().
    auto opening = p.asker->openHlsStream(p.targetId, whole);
    const auto question = test::runTask(grants.next(), 120s);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->accountId, QStringLiteral("films"));
    EXPECT_EQ(question->path, QStringLiteral("/big.bin"));
    // The grant maps the requested path to a real file. The two names are independent: the asker
    // always asks for "/big.bin", even when the file on disk is relayed.bin.
    const BridgePeerFileGrant grant{QString::fromStdString(file.string()), {}};
    const BridgePeerFileGrantAnswer granted{BridgePeerFileGrantAnswer::Granted{grant}};
    test::runTask(p.target->respondPeerFileGrant(question->requestId, granted));

    const std::shared_ptr<HlsStreamHandle> handle = test::runTask(std::move(opening), 120s);
    const BridgeHlsResponseHeader header = handle->header();
    EXPECT_EQ(header.status, 200);
    EXPECT_EQ(header.contentLength, quint64(expected.size()));
    QByteArray streamed;
    int chunks = 0;
    // An empty optional ends the loop. More than one chunk shows that the body came in pieces.
    while (auto chunk = test::runTask(handle->nextChunk(), 120s)) {
        streamed += *chunk;
        ++chunks;
    }
    EXPECT_EQ(streamed.size(), expected.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of content.
    EXPECT_TRUE(streamed == expected);
    EXPECT_GT(chunks, 1);
    // Reading past the end stays harmless: it answers "no chunk" again instead of an error.
    EXPECT_FALSE(test::runTask(handle->nextChunk(), 120s));
    EXPECT_EQ(handle->header(), header);

    // The grant is kept: the whole answer and the range need no second question.
    const BridgeHlsResponse all = test::runTask(p.asker->sendHlsRequest(p.targetId, whole), 120s);
    EXPECT_EQ(all.header.status, 200);
    EXPECT_EQ(all.body.size(), expected.size());
    EXPECT_TRUE(all.body == expected);

    // Both ends of the range are included: 1000 to 1999 is 1000 bytes, which is why the check
    // takes mid(1000, 1000). For the 64 MiB file the header reads "bytes 1000-1999/67108864".
    const BridgeHlsRequest range{whole.sessionId, whole.path, quint64(1000), quint64(1999), std::nullopt};
    const BridgeHlsResponse part = test::runTask(p.asker->sendHlsRequest(p.targetId, range), 120s);
    EXPECT_EQ(part.header.status, 206);
    EXPECT_EQ(part.header.contentRange, QStringLiteral("bytes 1000-1999/%1").arg(expected.size()));
    EXPECT_TRUE(part.body == expected.mid(1000, 1000));

    // Outside the member list the read is refused.
    const QList<QString> nobody;
    // The earlier grant does not outlive membership: the same request that was just answered with
    // 200 is refused once the list is empty.
    test::runTask(p.target->setPeerFilesMembers(nobody));
    const BridgeHlsResponse refused = test::runTask(p.asker->sendHlsRequest(p.targetId, whole), 120s);
    EXPECT_EQ(refused.header.status, 403);
}

void readGeneratedFile(HostPair& p, const fs::path& file, qsizetype size) {
    const QByteArray expected = writeRandomFile(file, size);
    ASSERT_FALSE(expected.isEmpty());
    readSharedFile(p, file, expected);
    // Reached even when an ASSERT fails in readSharedFile(), since that only returns from the
    // helper.
    fs::remove(file);
}

TEST_F(PeerHostBridge, ASharedFileReadsEqualStreamedAndWhole) {
    HostPair p = connectedPair(relays(), 23, 24);
    ASSERT_FALSE(p.connection.isEmpty());
    readGeneratedFile(p, dir_ / "big.bin", 64 * 1024 * 1024);
}

// Both App hosts where direct UDP is dropped (the namespace run of this test
// sets TAVRO_TEST_RELAY_ONLY): everything travels through the relay.
TEST_F(PeerHostBridge, RelayOnly) {
    if (!std::getenv("TAVRO_TEST_RELAY_ONLY")) GTEST_SKIP() << "run in a namespace without direct UDP by peer_host_relay_only_test";
    // A failed connection leaves the text empty, which the suffix check below rejects as well.
    HostPair p = connectedPair(relays(), 25, 26);
    // The dialler names the relay path from the start.
    ASSERT_TRUE(p.connection.endsWith(QStringLiteral(":relay"))) << p.connection.toStdString();
    auto control = p.target->remoteControlStream();
    playIsAccepted(p, control);

    readGeneratedFile(p, dir_ / "relayed.bin", 8 * 1024 * 1024);
}

TEST(PeerHostPairingKeys, KeysRoundTripAndTheFiveRefusals) {
    // This test uses no fixture and needs no relay, so it has to start the library itself.
    startLibrary();
    const PairingKeys keys = PairingKeys::derive(QStringLiteral("ab-cd 12"));
    // Both spellings name one code: case, dashes and spaces do not count. What `keys` seals is
    // therefore opened with `same` below.
    const PairingKeys same = PairingKeys::derive(QStringLiteral("ABCD12"));
    const QString lookup = test::runTask(keys.lookupKey());
    EXPECT_EQ(lookup.size(), 64);
    EXPECT_EQ(test::runTask(same.lookupKey()), lookup);
    const BridgeSealedClaim sealed = test::runTask(keys.seal(QStringLiteral("{\"id\":\"x\"}"), QStringLiteral("inst")));
    EXPECT_EQ(sealed.lookupKey, lookup);
    const ClaimPayload opened = test::runTask(same.open(sealed.sealed));
    EXPECT_EQ(opened.nodeAddr, QStringLiteral("{\"id\":\"x\"}"));
    EXPECT_EQ(opened.instanceId, QStringLiteral("inst"));

    // Returns the error text of a task. The text for a task that succeeds matches none of the
    // expected prefixes, so a missing refusal fails the check.
    auto refusal = [](auto task) -> QString {
        try {
            test::runTask(std::move(task));
        } catch (const BridgeTextError& e) {
            return e.message();
        }
        return QStringLiteral("no refusal");
    };
    // Only separators, so nothing of the code is left. derive() runs outside the try block; the
    // refusal comes from the awaited lookupKey().
    EXPECT_TRUE(refusal(PairingKeys::derive(QStringLiteral(" - ")).lookupKey()).startsWith("claim code is empty"));
    // An intact claim under another code fails verification, whereas the damaged texts below are
    // rejected as malformed.
    EXPECT_TRUE(refusal(PairingKeys::derive(QStringLiteral("other")).open(sealed.sealed))
                    .startsWith("sealed claim failed verification"));
    EXPECT_TRUE(refusal(keys.open(sealed.sealed + '=')).startsWith("sealed claim is malformed"));
    EXPECT_TRUE(refusal(keys.open(QStringLiteral("AAAA"))).startsWith("sealed claim is malformed"));
    // A payload past the sealed size limit; key derivation failing (out of
    // memory) is the one text no input here can bring about.
    EXPECT_TRUE(refusal(keys.seal(QString(5000, QLatin1Char('a')), QStringLiteral("inst")))
                    .startsWith("could not encode pairing payload"));
}

}  // namespace
}  // namespace tavro
