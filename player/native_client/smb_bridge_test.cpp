// App's SMB and release-name calls through the real native library, against a
// private smbd: records, enums and errors as App decodes them.
#include "player/native_client/bridge_test_support.h"

#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/smbd_server.h"

#include <QCryptographicHash>

#include <cmath>
#include <fstream>

namespace tavro {
namespace {

using test::runTask;

// One private smbd serves the whole suite. server_ is kept even when smbd did not start, because
// SetUp() needs its error text for the skip message.
class SmbBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::SmbdServer({{{"Media", "  valid users = daemon\n"}}, ""});
        if (!server_->running()) return;
        std::filesystem::create_directories(server_->share_path("Media") / "Films");
        // The temporary stream closes at the end of the statement, so the ten bytes are in the
        // file before a test asks for its size or content.
        std::ofstream(server_->share_path("Media") / "Films" / "Heat (1995).mkv") << "0123456789";
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server_->error();
        // The process-wide core finds the library in the build tree, as App does.
        static const bool started = [] {
            runTask(NativeCore::instance().init());
            return true;
        }();
        (void)started;
    }
    BridgeSmbTarget target() const { return {QStringLiteral("127.0.0.1"), server_->port(), QStringLiteral("Media")}; }
    BridgeSmbCredentials credentials() const {
        return {QString::fromStdString(server_->user()), QString::fromStdString(server_->password()), std::nullopt};
    }
    static test::SmbdServer* server_;
};

test::SmbdServer* SmbBridge::server_ = nullptr;

TEST_F(SmbBridge, ListShares) {
    // The whole list is compared, so an extra entry such as IPC$ would fail the test.
    EXPECT_EQ(runTask(smbListShares(QStringLiteral("127.0.0.1"), server_->port(), credentials())),
              QList<QString>{QStringLiteral("Media")});
}

TEST_F(SmbBridge, ListStatAndOpen) {
    const QList<BridgeSmbEntry> entries = runTask(smbList(target(), credentials(), QStringLiteral("/Films")));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].path, QStringLiteral("/Films/Heat (1995).mkv"));
    EXPECT_EQ(entries[0].name, QStringLiteral("Heat (1995).mkv"));
    EXPECT_FALSE(entries[0].isDir);
    EXPECT_EQ(entries[0].size, 10);
    EXPECT_GT(entries[0].modifiedMs, 0);

    // A missing path is an empty answer for smbStat, not an error, whereas smbList throws notFound
    // for a missing folder.
    EXPECT_EQ(runTask(smbStat(target(), credentials(), QStringLiteral("/Films/none.mkv"))), std::nullopt);
    EXPECT_EQ(runTask(smbStat(target(), credentials(), QStringLiteral("/Films")))->isDir, true);
    // Gives no value back; success shows in that nothing is thrown.
    runTask(smbProbe(target(), credentials()));

    const QString url = runTask(smbOpen(QStringLiteral("acct"), target(), credentials(),
                                              QStringLiteral("/Films/Heat (1995).mkv")));
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:"))) << url.toStdString();
    std::string body;
    // curl reads the file over HTTP from the loopback address, so the content passes through the
    // library's listener, which fetches it from smbd.
    test::run_program({"curl", "-s", url.toStdString()}, "", &body);
    EXPECT_EQ(body, "0123456789");
    EXPECT_EQ(runTask(smbHealListener()), BridgeHeal::healthy);
    // Takes the same account id that smbOpen was given.
    runTask(smbCloseAccount(QStringLiteral("acct")));
}

TEST_F(SmbBridge, FailuresArriveAsSmbErrorsWithKinds) {
    // Only the password differs from the working set, so the refusal cannot come from the host,
    // port or share.
    BridgeSmbCredentials wrong = credentials();
    wrong.password = QStringLiteral("wrong");
    struct Row {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        BridgeSmbErrorKind kind;
        QString message;
    };
    // The lambdas are coroutines that reach their captures through the lambda object. They have to
    // live until their task is finished, which the array ensures by outlasting the loop.
    const Row rows[] = {
        {"wrong password", [&]() -> QCoro::Task<void> { co_await smbProbe(target(), wrong); co_return; },
         BridgeSmbErrorKind::unauthorized, QStringLiteral("unauthorized")},
        {"missing folder",
         [&]() -> QCoro::Task<void> { co_await smbList(target(), credentials(), QStringLiteral("/Nope")); },
         BridgeSmbErrorKind::notFound, QStringLiteral("not found")},
    };
    for (const Row& row : rows) {
        try {
            // The task is created inside the try block, so an error thrown at the call is caught
            // like one thrown while waiting.
            runTask(row.call());
            ADD_FAILURE() << row.name << " succeeded";
        } catch (const BridgeSmbError& error) {
            EXPECT_EQ(error.kind(), row.kind) << row.name;
            EXPECT_EQ(error.message(), row.message) << row.name;
        }
    }
}

TEST_F(SmbBridge, NameCallsAnswerAtOnce) {
    EXPECT_TRUE(parseBatch(QStringLiteral("TV"), {}, BridgeKind::mixed).isEmpty());
    // Two paths go in and one result comes out: for a series folder the name without season and
    // episode is left out, and S02E05 is read as 2 and 5.
    const QList<BridgeParsed> parsed = parseBatch(
        QStringLiteral("TV"), {QStringLiteral("TV/Heat.1995.mkv"), QStringLiteral("TV/Show.S02E05.mkv")},
        BridgeKind::series);
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed[0], (BridgeParsed{QStringLiteral("TV/Show.S02E05.mkv"), true, QStringLiteral("Show"), std::nullopt,
                                       2, 5, std::nullopt, QStringLiteral("tv:show|")}));
    // The title is equal and the year is one off (1995 against 1996), which still matches, with a
    // score of 0.9.
    const auto match = scoreCandidates(QStringLiteral("Heat"), 1995, false,
                                             {BridgeCandidate{7, QStringLiteral("Heat"), std::nullopt, 1996}});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->id, 7);
    EXPECT_NEAR(match->score, 0.9, 1e-12);
}

TEST(SmbBridgeRecords, WireFormsAndValueSemantics) {
    auto encode = [](auto write) {
        BridgeWriter w(BridgeAllocator::heap());
        write(w);
        return w.bytes();
    };
    const QByteArray credentials = encode([](BridgeWriter& w) {
        BridgeCodec<BridgeSmbCredentials>::write(w, {QStringLiteral("u"), QStringLiteral("p"), std::nullopt});
    });
    EXPECT_EQ(credentials.back(), '\0');  // absent domain: one presence byte 0
    const QByteArray target = encode([](BridgeWriter& w) {
        BridgeCodec<BridgeSmbTarget>::write(w, {QString(), 445, QString()});
    });
    // The host before the port takes four bytes here, so the port starts at offset 4. 445 is
    // 0x01BD, written low byte first as BD 01.
    EXPECT_EQ(target.mid(4, 2), QByteArray::fromHex("BD01"));

    const BridgeSmbEntry a{QStringLiteral("/a"), QStringLiteral("a"), false, 3, 4, false};
    EXPECT_EQ(a, BridgeSmbEntry(a));
    EXPECT_EQ(qHash(a), qHash(BridgeSmbEntry(a)));
    // Equality follows floating-point rules, so a record holding NaN differs even from itself.
    const BridgeMatch nan{1, std::nan("")};
    EXPECT_NE(nan, nan);
}

}  // namespace
}  // namespace tavro
