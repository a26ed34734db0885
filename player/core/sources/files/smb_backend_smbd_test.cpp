// The SMB backends through the native library against private smbd servers:
// an account whose first address is dead, an NT1-only server, shares, and
// files streamed from the loopback URL.
#include "player/core/sources/files/smb_native.h"

#include "player/native_client/native_core.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/smbd_server.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>

namespace tavro {
namespace {

using test::runTask;

// The server helper gives std::string, while the SMB types take QString.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// One smbd server serves every test of the suite, while each test gets a bridge of its own in
// `native`. `server_` is created even when smbd cannot start, because SetUp() reads its running
// state and its error text.
class SmbdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Only on 127.0.0.2: the same port on 127.0.0.1 refuses.
        test::SmbdServer::Options options{{{"Media", "  valid users = daemon\n"}}, ""};
        options.address = "127.0.0.2";
        server_ = new test::SmbdServer(options);
        // An early return leaves `server_` set but not running. SetUp() then skips each test, and
        // no file is written to a share that nobody serves.
        if (!server_->running()) return;
        std::filesystem::create_directories(server_->share_path("Media") / "Films");
        // The size of 100000 is what the listing must report, and the single repeated letter lets
        // a byte range be checked without an offset.
        std::ofstream(server_->share_path("Media") / "Films" / "Heat (1995).mkv") << std::string(100000, 'h');
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server_->error();
        // A static local is initialised once per process, so init() runs before the first test
        // that gets here and is not repeated for later ones.
        static const bool started = [] {
            runTask(NativeCore::instance().init());
            return true;
        }();
        (void)started;
    }
    SmbCredentials credentials() const { return {qs(server_->user()), qs(server_->password()), std::nullopt}; }
    SmbTarget at(const char* host) const { return SmbTarget{QString::fromLatin1(host), server_->port(), QStringLiteral("Media")}; }

    static test::SmbdServer* server_;
    std::shared_ptr<BridgeSmbNative> native = std::make_shared<BridgeSmbNative>();
};

test::SmbdServer* SmbdTest::server_ = nullptr;

// The backend gets two addresses for the same share and must pass over the one that refuses. The
// test then checks the listing, the report through onReached, the new order of targets() and a
// ranged read of the file.
TEST_F(SmbdTest, TheAddressThatAnswersServesAndGoesFirst) {
    std::vector<SmbTarget> reached;
    LazySmbBackend::Settings settings;
    settings.native = native;
    settings.accountId = QStringLiteral("s00000000000000aa");
    settings.targets = {at("127.0.0.1"), at("127.0.0.2")};
    const QString token = credentials().toJson();
    settings.loadCredentials = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
    // `reached` is declared before `backend` and so is destroyed after it, which keeps this
    // reference valid for as long as the backend holds the callback.
    settings.onReached = [&reached](SmbTarget target, std::vector<SmbTarget>) -> QCoro::Task<void> {
        reached.push_back(target);
        co_return;
    };
    LazySmbBackend backend(std::move(settings));

    const QList<FileEntry> films = runTask(backend.list(QStringLiteral("/Films")));
    ASSERT_EQ(films.size(), 1);
    EXPECT_EQ(films[0].name, QStringLiteral("Heat (1995).mkv"));
    EXPECT_EQ(films[0].size, 100000);
    // The test waits for the callback and does not assume that it has run by the time list()
    // returns.
    ASSERT_TRUE(test::spinUntil([&] { return reached.size() == 1; }));
    EXPECT_EQ(reached[0].host, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(backend.targets()[0].host, QStringLiteral("127.0.0.2"));

    const PlayableFile file = runTask(backend.playable(films[0].path));
    // curl is given nothing but the URL, so the file must be readable without extra headers.
    EXPECT_TRUE(file.headers.isEmpty());
    QProcess curl;
    // Both ends of an HTTP byte range count, so "0-99" asks for 100 bytes.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-r"), QStringLiteral("0-99"), file.url});
    ASSERT_TRUE(test::spinUntil([&] { return curl.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    EXPECT_EQ(curl.readAllStandardOutput(), QByteArray(100, 'h'));
    runTask(native->closeAccount(QStringLiteral("s00000000000000aa")));
}

TEST_F(SmbdTest, SharesAtTheFirstReachableHostAndRefusals) {
    const SmbShares shares =
        runTask(listSharesAtFirstReachable(native, {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, server_->port(),
                                           credentials()));
    EXPECT_EQ(shares.host, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(shares.names, QStringList{QStringLiteral("Media")});

    SmbCredentials wrong = credentials();
    wrong.password = QStringLiteral("nope");
    try {
        runTask(native->probe(at("127.0.0.2"), wrong));
        // This line is reached only when the wrong password is accepted. An exception of another
        // type is not caught here and fails the test too.
        ADD_FAILURE() << "accepted";
    } catch (const BackendFailure& failure) {
        EXPECT_EQ(failure.kind(), BackendFailureKind::unauthorized);
    }
    try {
        // The credentials are right and only the folder is missing, so the failure has to be
        // notFound and not unauthorized.
        runTask(native->list(at("127.0.0.2"), credentials(), QStringLiteral("/None")));
        ADD_FAILURE() << "listed";
    } catch (const BackendFailure& failure) {
        EXPECT_EQ(failure.kind(), BackendFailureKind::notFound);
    }
}

TEST_F(SmbdTest, AServerThatOnlySpeaksSmb1) {
    // With both the lowest and the highest protocol set to NT1, the server has no newer dialect to
    // offer. It is a second server, so the shared one keeps its settings.
    test::SmbdServer old({{{"Media", "  valid users = daemon\n"}}, "  server min protocol = NT1\n  server max protocol = NT1\n"});
    if (!old.running()) TAVRO_SKIP_MISSING_TOOL() << old.error();
    try {
        runTask(native->listShares(QStringLiteral("127.0.0.1"), old.port(), credentials()));
        ADD_FAILURE() << "listed";
    } catch (const BackendFailure& failure) {
        EXPECT_TRUE(isSmb1Only(failure)) << failure.toString().toStdString();
    }
}

}  // namespace
}  // namespace tavro
