// App's peer-host calls through the generated client and the real library:
// identity, readiness texts, dialing, the request streams and pairing keys.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/native_client/native_core.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <csignal>
#include <fstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QByteArray key(char fill) { return QByteArray(32, fill); }

// The library is started once per process.
void startLibrary() {
    static const bool started = [] {
        test::runTask(NativeCore::instance().init());
        return true;
    }();
    (void)started;
}

// Reads event texts until one starts with `prefix`; every text read is kept.
QString awaitEvent(BridgeStream<QString>& events, const QString& prefix, QStringList& seen) {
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
    PeerProcess(const fs::path& dir, const QString& relay) : out_(dir / ("peer-" + std::to_string(++count_) + ".out")) {
        const std::string bin = std::string(std::getenv("TAVRO_BINARY_DIR")) + "/bin/tavro-peer";
        int in[2];
        if (pipe(in) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            close(in[1]);
            std::FILE* f = std::fopen(out_.c_str(), "w");
            dup2(fileno(f), 1);
            const std::string r = relay.toStdString();
            execl(bin.c_str(), bin.c_str(), "--relay", r.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        in_ = in[1];
    }
    ~PeerProcess() {
        close(in_);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        (void)!write(in_, l.data(), l.size());
    }
    // Waits (generously) for an output line starting with `prefix`.
    std::string await(const std::string& prefix) {
        for (int i = 0; i < 1800; ++i) {
            std::ifstream f(out_);
            for (std::string line; std::getline(f, line);)
                if (line.rfind(prefix, 0) == 0) return line;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

private:
    static inline int count_ = 0;
    fs::path out_;
    pid_t pid_ = -1;
    int in_ = -1;
};

class PeerHostBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startLibrary();
        dir_ = fs::temp_directory_path() / ("tavro-bridge-host-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        if (!tavro_p2p::test::make_test_certificate(dir_, "127.0.0.1")) return;
        setenv("SSL_CERT_FILE", (dir_ / "cert.pem").c_str(), 1);
        relay_ = new tavro_p2p::test::RelayProcess(dir_);
    }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void SetUp() override {
        if (!relay_) GTEST_SKIP() << "the openssl tool is not available to make the relay's certificate";
    }
    static QList<QString> relays() { return {QStringLiteral("https://127.0.0.1:%1").arg(relay_->tcp_port())}; }

    static inline fs::path dir_;
    static inline tavro_p2p::test::RelayProcess* relay_ = nullptr;
};

TEST_F(PeerHostBridge, TheSameKeyGivesTheSameNodeIdAndAWrongLengthANewOne) {
    auto [first, firstId] = P2pHost::init({}, key(3));
    auto [second, secondId] = P2pHost::init({}, key(3));
    EXPECT_EQ(firstId, secondId);
    EXPECT_EQ(firstId.size(), 64);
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
    EXPECT_EQ(aReady.mid(6), test::runTask(a->getNodeAddr()));

    const QString bAddr = test::runTask(b->getNodeAddr());
    test::runTask(a->dial(bAddr));
    const QString connected = awaitEvent(aEvents, QStringLiteral("connected:") + bId + ':', aSeen);
    EXPECT_FALSE(connected.isEmpty());

    auto bEvents = b->eventStream();
    QStringList bSeen;
    const QString bConnected = awaitEvent(bEvents, QStringLiteral("connected:") + aId + ':', bSeen);
    ASSERT_FALSE(bConnected.isEmpty());
    const auto relayAt = bSeen.indexOf(QStringLiteral("relay_connected"));
    const auto readyAt = bSeen.indexOf(QRegularExpression(QStringLiteral("ready:.*")));
    EXPECT_GE(relayAt, 0);
    EXPECT_LT(relayAt, readyAt);
    EXPECT_LT(readyAt, bSeen.indexOf(bConnected));

    try {
        test::runTask(a->dial(QStringLiteral("not json")));
        ADD_FAILURE() << "dialled a text that is not an address";
    } catch (const BridgeTextError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("dial failed: Invalid EndpointAddr JSON: "))) << e.what();
    }
    const BridgeNetworkStats stats = test::runTask(a->getNetworkStats());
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
    peer.send("hint " + ready.mid(6).toStdString());
    ASSERT_EQ(peer.await("hint "), "hint ok");
    const std::string id = hostId.toStdString();
    peer.send("sync " + id + " 1");
    peer.send("files " + id + " 1");
    // Nobody reads the control stream yet: 32 wait, the 33rd is dropped.
    peer.send("control " + id + " 33");
    const QString warning = awaitEvent(events, QStringLiteral("log:"), seen);
    QString dropped;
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
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(test::runTask(control.next(), 120s)) << i;
}

TEST(PeerHostPairingKeys, KeysRoundTripAndTheFiveRefusals) {
    startLibrary();
    const PairingKeys keys = PairingKeys::derive(QStringLiteral("ab-cd 12"));
    const PairingKeys same = PairingKeys::derive(QStringLiteral("ABCD12"));
    const QString lookup = test::runTask(keys.lookupKey());
    EXPECT_EQ(lookup.size(), 64);
    EXPECT_EQ(test::runTask(same.lookupKey()), lookup);
    const BridgeSealedClaim sealed = test::runTask(keys.seal(QStringLiteral("{\"id\":\"x\"}"), QStringLiteral("inst")));
    EXPECT_EQ(sealed.lookupKey, lookup);
    const ClaimPayload opened = test::runTask(same.open(sealed.sealed));
    EXPECT_EQ(opened.nodeAddr, QStringLiteral("{\"id\":\"x\"}"));
    EXPECT_EQ(opened.instanceId, QStringLiteral("inst"));

    auto refusal = [](auto task) -> QString {
        try {
            test::runTask(std::move(task));
        } catch (const BridgeTextError& e) {
            return e.message();
        }
        return QStringLiteral("no refusal");
    };
    EXPECT_TRUE(refusal(PairingKeys::derive(QStringLiteral(" - ")).lookupKey()).startsWith("claim code is empty"));
    EXPECT_TRUE(refusal(PairingKeys::derive(QStringLiteral("other")).open(sealed.sealed))
                    .startsWith("sealed claim failed verification"));
    EXPECT_TRUE(refusal(keys.open(sealed.sealed + '=')).startsWith("sealed claim is malformed"));
    EXPECT_TRUE(refusal(keys.open(QStringLiteral("AAAA"))).startsWith("sealed claim is malformed"));
}

}  // namespace
}  // namespace tavro
