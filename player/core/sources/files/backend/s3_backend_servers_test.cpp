// The S3 backend against the S3 stores that run here. s3rver, which checks
// access keys: listing in pages, stat, probe, a refused key, and presigned
// URLs that curl reads. Then s3rver and fauxqs alike: a small library listed,
// stat and read through presigned URLs in ranges.
#include "player/core/sources/files/backend/s3_backend.h"

#include "player/foundation/http/http_client.h"
#include "player/core/sources/files/backend/backend_test_support.h"
#include "tests/support/child_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavro {
namespace {

using test::runTask;

// With --fail an HTTP error yields no body, so a refused URL shows up as empty bytes in the
// comparison and not as an error page. The extra options go before the URL, and curl gets at most
// a minute.
QByteArray curlBytes(const QString& url, const QStringList& extra = {}) {
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--fail")} + extra + QStringList{url});
    process.waitForFinished(60'000);
    return process.readAllStandardOutput();
}

// One server and one filled bucket serve the whole suite, so the tests may read but must not
// change what is stored. A test that needs other content has to use keys outside the folders that
// are listed and counted here.
class S3rverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::S3rver({QStringLiteral("media")});
        // Without a server nothing is stored and movie_ stays null. SetUp then skips the tests
        // before any of them reads it.
        if (!server_->running()) return;
        // Four digits with leading zeros make the order of the keys the order of the numbers. The
        // content is the number as text, so f0007.mkv has 1 byte and f1234.mkv has 4.
        for (int i = 0; i < 2500; ++i)
            server_->putObject(QStringLiteral("media"), QStringLiteral("library/many/f%1.mkv").arg(i, 4, 10, QChar(u'0')),
                               QByteArray::number(i));
        QByteArray movie;
        // The values run through all of 0 to 252 before they repeat, so a range read from a
        // slightly wrong offset gives different bytes.
        for (int i = 0; i < 300000; ++i) movie.append(char(i * 31 % 253));
        // An accented letter, a space, parentheses and a plus sign: the signed path and the
        // requested URL must escape them in the same way, or the store cannot find the object.
        server_->putObject(QStringLiteral("media"), QStringLiteral("library/Films/Caf\u00e9 (2010)/a b+c.mkv"), movie);
        // (s3rver 3.7 fails on keys with "%": the unit tests cover their signing.)
        server_->putObject(QStringLiteral("media"), QStringLiteral("library/Films/x~y=z.mkv"), "x");
        server_->putObject(QStringLiteral("media"), QStringLiteral("library/top.mkv"), "top");
        // Kept for the tests, which compare sizes and bytes with it.
        movie_ = new QByteArray(movie);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete movie_;
        server_ = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies may use server_ and
        // movie_ freely.
        if (!server_->running()) TAVRO_SKIP_MISSING_TOOL() << server_->error().toStdString();
    }
    // Takes another access key so that a test can be refused; the secret stays the right one.
    static std::unique_ptr<S3Backend> backend(const QString& accessKey = QString::fromLatin1(test::S3rver::accessKey)) {
        // Path style puts the bucket into the URL's path. A server on this machine has no host
        // name per bucket.
        S3Location location{QUrl(server_->endpoint()), QStringLiteral("media"), QStringLiteral("library/"),
                            QStringLiteral("us-east-1"), S3Style::path};
        return std::make_unique<S3Backend>(accessKey, std::make_shared<HttpClient>(), location,
                                           QString::fromLatin1(test::S3rver::secretKey));
    }

    static test::S3rver* server_;
    static QByteArray* movie_;
};

// Static, because the suite's set-up and tear-down run without a fixture object.
test::S3rver* S3rverTest::server_ = nullptr;
QByteArray* S3rverTest::movie_ = nullptr;

TEST_F(S3rverTest, ListsFoldersAndEveryKeyOfALargeFolder) {
    auto s3 = backend();
    runTask(s3->probe());
    const auto top = runTask(s3->list(QStringLiteral("/")));
    QStringList paths;
    // The added slash marks folders, so one comparison checks both the paths and the types.
    for (const auto& entry : top) paths << entry.path + (entry.isDir ? QStringLiteral("/") : QString());
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/Films/"), QStringLiteral("/many/"), QStringLiteral("/top.mkv")}));

    // Empties the log of the requests made so far, so that the count below covers just the listing
    // of /many.
    server_->takeLog();
    const auto many = runTask(s3->list(QStringLiteral("/many")));
    EXPECT_EQ(server_->takeLog().count("prefix=library%2Fmany%2F"), 3);  // 1000 + 1000 + 500
    // No key is lost or doubled where one page ends and the next begins.
    ASSERT_EQ(many.size(), 2500);
    // First and last entry show that the pages were joined in key order.
    EXPECT_EQ(many.first().path, QStringLiteral("/many/f0000.mkv"));
    EXPECT_EQ(many.last().path, QStringLiteral("/many/f2499.mkv"));
    // Index 1234 is f1234.mkv, whose content "1234" has 4 bytes.
    EXPECT_EQ(many[1234].size, 4);

    const auto films = runTask(s3->list(QStringLiteral("/Films")));
    QStringList names;
    for (const auto& entry : films) names << entry.name;
    EXPECT_TRUE(names.contains(QStringLiteral("Caf\u00e9 (2010)")));
    EXPECT_TRUE(names.contains(QStringLiteral("x~y=z.mkv")));
    const auto inner = runTask(s3->list(QStringLiteral("/Films/Caf\u00e9 (2010)")));
    ASSERT_EQ(inner.size(), 1);
    // The path comes back without "library/" and unescaped, ready to be passed to stat or
    // playable.
    EXPECT_EQ(inner[0].path, QStringLiteral("/Films/Caf\u00e9 (2010)/a b+c.mkv"));
    EXPECT_EQ(inner[0].size, movie_->size());
}

TEST_F(S3rverTest, StatOfFilesFoldersAndNothing) {
    auto s3 = backend();
    const auto file = runTask(s3->stat(QStringLiteral("/Films/Caf\u00e9 (2010)/a b+c.mkv")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, movie_->size());
    // A missing or unreadable date would fall back to fileEpoch(), so a later time shows that the
    // header was parsed.
    EXPECT_GT(file->modified.toMSecsSinceEpoch(), 0);
    // No object is stored under "library/Films", so this answer comes from the listing that stat
    // makes after the 404.
    const auto folder = runTask(s3->stat(QStringLiteral("/Films")));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDir);
    // Neither the HEAD request nor the listing finds a key, which is an empty answer and not a
    // failure.
    EXPECT_EQ(runTask(s3->stat(QStringLiteral("/nothing"))), std::nullopt);
}

TEST_F(S3rverTest, PresignedUrlsReadTheObject) {
    const PlayableFile file = runTask(backend()->playable(QStringLiteral("/Films/Caf\u00e9 (2010)/a b+c.mkv")));
    // The signature travels in the URL's query, so a player or curl needs no headers of its own.
    EXPECT_TRUE(file.headers.isEmpty());
    EXPECT_EQ(curlBytes(file.url), *movie_);
    // Both ends of an HTTP range are included: 1000-1099 is 100 bytes.
    EXPECT_EQ(curlBytes(file.url, {QStringLiteral("-r"), QStringLiteral("1000-1099")}), movie_->mid(1000, 100));
    EXPECT_EQ(curlBytes(runTask(backend()->playable(QStringLiteral("/Films/x~y=z.mkv"))).url), "x");
}

// s3rver checks the access key of Signature V4 requests, not the signature
// itself (the signer is checked against the published example and curl).
TEST_F(S3rverTest, AWrongKeyOrBucket) {
    try {
        // The probe lists one key, which is enough for the store to check the access key.
        runTask(backend(QStringLiteral("WRONGKEY"))->probe());
        ADD_FAILURE() << "accepted";
    } catch (const BackendFailure& failure) {
        EXPECT_EQ(failure.kind(), BackendFailureKind::unauthorized);
        EXPECT_EQ(failure.code(), QStringLiteral("BadKeys"));
        // The text of a failure may end up in logs or on screen, so the secret must not be part of
        // it.
        EXPECT_FALSE(failure.toString().contains(QString::fromLatin1(test::S3rver::secretKey)));
    }
    // The empty prefix makes the whole bucket the root, so the bucket's name is the one thing
    // wrong here.
    S3Location missing{QUrl(server_->endpoint()), QStringLiteral("nobucket"), {}, QStringLiteral("us-east-1"),
                       S3Style::path};
    // Passing no client also covers the constructor's branch that makes its own.
    S3Backend none(QString::fromLatin1(test::S3rver::accessKey), nullptr, missing,
                   QString::fromLatin1(test::S3rver::secretKey));
    try {
        runTask(none.probe());
        ADD_FAILURE() << "accepted";
    } catch (const BackendFailure& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("NoSuchBucket"));
        // The hint carries the bucket's name, so a message can say which one is missing.
        EXPECT_EQ(failure.hint(), QStringLiteral("nobucket"));
    }
}

// One store of the table: its endpoint, and a way to put an object in.
struct S3Store {
    // The stores are destroyed through a pointer to this base, which is what stops the server held
    // by the derived type.
    virtual ~S3Store() = default;
    virtual bool running() const = 0;
    virtual QString error() const = 0;
    virtual QString endpoint() const = 0;
    virtual bool put(const QString& key, const QByteArray& bytes) = 0;
};

struct S3rverStore : S3Store {
    test::S3rver server{{QStringLiteral("media")}};
    bool running() const override { return server.running(); }
    QString error() const override { return server.error(); }
    QString endpoint() const override { return server.endpoint(); }
    // The true here says that the call was made; whether the object arrived is seen by the listing
    // and stat checks.
    bool put(const QString& key, const QByteArray& bytes) override {
        server.putObject(QStringLiteral("media"), key, bytes);
        return true;
    }
};

struct FauxqsStore : S3Store {
    test::Fauxqs server{{QStringLiteral("media")}};
    bool running() const override { return server.running(); }
    QString error() const override { return server.error(); }
    QString endpoint() const override { return server.endpoint(); }
    bool put(const QString& key, const QByteArray& bytes) override {
        return server.putObject(QStringLiteral("media"), key, bytes);
    }
};

struct StoreFamily {
    const char* name;
    // A function and not a ready store, so the table can be built at program start without
    // launching a server. The test launches its own when it runs.
    std::function<std::unique_ptr<S3Store>()> start;
};

const StoreFamily stores[] = {
    {"s3rver", [] { return std::make_unique<S3rverStore>(); }},
    {"fauxqs", [] { return std::make_unique<FauxqsStore>(); }},
};

class S3ServersTest : public ::testing::TestWithParam<StoreFamily> {};

TEST_P(S3ServersTest, ListsStatsAndReadsALibrary) {
    const auto store = GetParam().start();
    if (!store->running()) TAVRO_SKIP_MISSING_TOOL() << store->error().toStdString();
    QByteArray movie;
    // The pattern repeats after 249 bytes, so a range that is off by a few bytes does not compare
    // equal.
    for (int i = 0; i < 120000; ++i) movie.append(char(i * 7 % 249));
    ASSERT_TRUE(store->put(QStringLiteral("library/Films/Caf\u00e9 (2010)/a b+c.mkv"), movie));
    // s3rver finds a folder's common prefixes only where keys lie directly in it.
    ASSERT_TRUE(store->put(QStringLiteral("library/Films/x.mkv"), "x"));
    ASSERT_TRUE(store->put(QStringLiteral("library/Shows/e1.mkv"), "e1"));
    ASSERT_TRUE(store->put(QStringLiteral("library/top.mkv"), "top"));
    // Lies outside the prefix "library/" and must not turn up in the listing of the root.
    ASSERT_TRUE(store->put(QStringLiteral("elsewhere.mkv"), "no"));

    S3Location location{QUrl(store->endpoint()), QStringLiteral("media"), QStringLiteral("library/"),
                        QStringLiteral("us-east-1"), S3Style::path};
    // Both stores are addressed with the s3rver key pair, so a new store in the table has to
    // accept it as well.
    S3Backend s3(QString::fromLatin1(test::S3rver::accessKey), std::make_shared<HttpClient>(), location,
                 QString::fromLatin1(test::S3rver::secretKey));
    runTask(s3.probe());
    QStringList paths;
    for (const auto& entry : runTask(s3.list(QStringLiteral("/"))))
        paths << entry.path + (entry.isDir ? QStringLiteral("/") : QString());
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/Films/"), QStringLiteral("/Shows/"), QStringLiteral("/top.mkv")}));
    const auto inner = runTask(s3.list(QStringLiteral("/Films/Caf\u00e9 (2010)")));
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0].name, QStringLiteral("a b+c.mkv"));
    EXPECT_EQ(inner[0].size, movie.size());

    // stat gets the path just as the listing returned it, which shows that turning a key into a
    // path and back loses nothing.
    const auto file = runTask(s3.stat(inner[0].path));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, movie.size());
    const auto folder = runTask(s3.stat(QStringLiteral("/Shows")));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDir);
    EXPECT_EQ(runTask(s3.stat(QStringLiteral("/nothing.mkv"))), std::nullopt);

    const QString url = runTask(s3.playable(inner[0].path)).url;
    // The range is asked for first, then the whole object with the same URL: a presigned URL can
    // be used more than once, as seeking in a player needs.
    EXPECT_EQ(curlBytes(url, {QStringLiteral("-r"), QStringLiteral("5000-5099")}), movie.mid(5000, 100));
    EXPECT_EQ(curlBytes(url), movie);
}

// The store's name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Stores, S3ServersTest, ::testing::ValuesIn(stores),
                         [](const ::testing::TestParamInfo<StoreFamily>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavro
