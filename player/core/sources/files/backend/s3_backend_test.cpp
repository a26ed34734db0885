// The S3 backend against a scripted server: listings and their pages,
// stat, probe, failure mapping, limits, and the credentials record.
#include "player/core/sources/files/backend/s3_backend.h"
#include "player/core/sources/files/backend/s3_errors.h"

#include "player/domain/json_fields.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/http/http_client.h"
#include "tests/fakes/fake_http_server.h"
#include "player/core/sources/files/backend/backend_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;
using test::failureOf;
using test::runTask;

// One object in a scripted listing. A null `size` or `modified` drops that element from the XML,
// while an unset `storageClass` is left out by default. `{key, QString(), QString()}` therefore
// makes an entry with nothing but a key.
struct Obj {
    QString key;
    QString size = QStringLiteral("10");
    QString modified = QStringLiteral("2024-01-02T03:04:05.678Z");
    QString storageClass;
};

// Builds a ListBucketResult answer as UTF-8. Object keys are HTML-escaped, but prefixes and the
// token are inserted as they stand, so a test that needs "&" or "<" in those must escape it first.
QByteArray page(const QList<Obj>& objects, const QStringList& prefixes, bool truncated = false,
                const QString& token = {}) {
    QString xml = QStringLiteral(
        R"(<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)");
    for (const Obj& o : objects) {
        xml += QStringLiteral("<Contents><Key>") + o.key.toHtmlEscaped() + QStringLiteral("</Key>");
        // The check is for null, not empty: an empty but non-null string would still write an
        // empty Size element.
        if (!o.size.isNull()) xml += QStringLiteral("<Size>") + o.size + QStringLiteral("</Size>");
        if (!o.modified.isNull()) xml += QStringLiteral("<LastModified>") + o.modified + QStringLiteral("</LastModified>");
        if (!o.storageClass.isEmpty()) xml += QStringLiteral("<StorageClass>") + o.storageClass + QStringLiteral("</StorageClass>");
        xml += QStringLiteral("</Contents>");
    }
    for (const QString& p : prefixes) xml += QStringLiteral("<CommonPrefixes><Prefix>") + p + QStringLiteral("</Prefix></CommonPrefixes>");
    xml += QStringLiteral("<IsTruncated>") + (truncated ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("</IsTruncated>");
    // Written independently of `truncated`, so a page can claim to be truncated and yet carry no
    // token, which the broken-chain rows rely on.
    if (!token.isEmpty()) xml += QStringLiteral("<NextContinuationToken>") + token + QStringLiteral("</NextContinuationToken>");
    return (xml + QStringLiteral("</ListBucketResult>")).toUtf8();
}

// The smallest error document `s3Failure` can read a code from. With a null `region` the element
// is missing, and the region hint then has to come from the response header.
QByteArray errorBody(const char* code, const char* region = nullptr) {
    QByteArray body = QByteArray("<Error><Code>") + code + "</Code>";
    if (region) body += QByteArray("<Region>") + region + "</Region>";
    return body + "</Error>";
}

class S3BackendTest : public ::testing::Test {
protected:
    // The fatal assertion keeps a test body from running against a server that did not start. The
    // helpers below read the server's origin and port, so they belong after this point.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    std::unique_ptr<S3Backend> backend(const QString& prefix = {}) {
        S3Location location{QUrl(server.origin()), QStringLiteral("bucket"), prefix, QStringLiteral("eu-1"),
                            S3Style::path};
        return std::make_unique<S3Backend>(QStringLiteral("AK"), std::make_shared<HttpClient>(), location,
                                           QStringLiteral("SECRET"));
    }
    // The host and port as `displayHost()` puts them into failure messages, used to assemble the
    // expected texts.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }

    FakeHttpServer server;
};

TEST_F(S3BackendTest, ListsFoldersThenFilesBelowThePrefix) {
    // Seven objects and two prefixes go in, seven entries come out: the key equal to the requested
    // prefix and the prefix "media/" are dropped, which leaves six files and one folder.
    server.on("GET", "/bucket",
              FakeResponse::text(page({{QStringLiteral("media/films/")},
                                        {QStringLiteral("media/films/a.mkv")},
                                        {QStringLiteral("media/films/cold.mkv"), QStringLiteral("5"), {}, QStringLiteral("DEEP_ARCHIVE")},
                                        {QStringLiteral("media/films/std.mkv"), QStringLiteral("7"), {}, QStringLiteral("STANDARD_IA")},
                                        {QStringLiteral("media/films/bare.mkv"), QString(), QString()},
                                        {QStringLiteral("media/films/huge.mkv"), QStringLiteral("99999999999999999999")},
                                        {QStringLiteral("media/films/neg.mkv"), QStringLiteral("-4")}},
                                       {QStringLiteral("media/films/Extras/"), QStringLiteral("media/")})));
    // The configured prefix "media/" and the path "/films" combine to the key prefix
    // "media/films/". Entry paths come back without "media/", while `identity` keeps the full key.
    const auto entries = runTask(backend(QStringLiteral("media/"))->list(QStringLiteral("/films")));
    const auto request = server.requests("/bucket").first().queryItems();
    EXPECT_EQ(request.queryItemValue(QStringLiteral("prefix"), QUrl::FullyDecoded), QStringLiteral("media/films/"));
    EXPECT_EQ(request.queryItemValue(QStringLiteral("delimiter"), QUrl::FullyDecoded), QStringLiteral("/"));
    EXPECT_EQ(request.queryItemValue(QStringLiteral("max-keys")), QStringLiteral("1000"));

    // Fatal, because the lines below index into the list up to 6.
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[0].path, QStringLiteral("/films/Extras"));
    EXPECT_TRUE(entries[0].isDir);
    EXPECT_EQ(entries[0].identity, QStringLiteral("media/films/Extras/"));
    // S3 gives no time for a common prefix, so a folder gets the epoch as its modification time.
    EXPECT_EQ(entries[0].modified, fileEpoch());
    // The prefix "media/" itself yields nothing; the marker object neither.
    EXPECT_EQ(entries[1].path, QStringLiteral("/films/a.mkv"));
    EXPECT_EQ(entries[1].name, QStringLiteral("a.mkv"));
    EXPECT_EQ(entries[1].size, 10);
    // The fraction .678 has to survive parsing, hence the comparison in milliseconds.
    EXPECT_EQ(entries[1].modified, fileTimeFromMs(QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05.678Z"),
                                                                        Qt::ISODateWithMs).toMSecsSinceEpoch()));
    // The DEEP_ARCHIVE class marks the file unreadable but keeps it in the listing. STANDARD_IA,
    // the next entry, shows that a storage class other than the default is not enough for that.
    EXPECT_TRUE(entries[2].unreadable);
    EXPECT_FALSE(entries[3].unreadable);
    // Size and time are missing from this entry's XML. It is still listed, with 0 and the epoch in
    // their place.
    EXPECT_EQ(entries[4].size, 0);
    EXPECT_EQ(entries[4].modified, fileEpoch());
    EXPECT_EQ(entries[5].size, 0);  // past 64 bits: unknown
    EXPECT_EQ(entries[6].size, 0);  // negative: unknown
}

TEST_F(S3BackendTest, PagesFollowTheirTokensAndBrokenChainsFail) {
    struct Row {
        const char* name;
        QList<FakeResponse> pages;
        int entries;  // -1: the listing fails as incomplete
    };
    // Makes a page of `n` objects whose keys contain the page's own token, so keys differ between
    // pages: token "A" gives "kA-0" and "kA-1".
    auto p = [](int n, bool truncated, const char* token) {
        QList<Obj> objects;
        for (int i = 0; i < n; ++i) objects << Obj{QStringLiteral("k%1-%2").arg(token).arg(i)};
        return FakeResponse::text(page(objects, {}, truncated, QString::fromUtf8(token)));
    };
    // The first row adds up to 2 + 2 + 1 = 5 entries. The last row returns to "A" after "B", so
    // comparing a token with just the one before it would miss the loop; the backend has to
    // remember the earlier ones.
    const Row rows[] = {
        {"three pages", {p(2, true, "A"), p(2, true, "B"), p(1, false, "")}, 5},
        {"truncated without a token", {p(2, true, "")}, -1},
        {"the same token again", {p(2, true, "A"), p(2, true, "A")}, -1},
        {"a token seen before", {p(2, true, "A"), p(2, true, "B"), p(2, true, "A")}, -1},
    };
    for (const Row& row : rows) {
        // The request count and the indexes checked below must cover this row alone.
        server.clearRequests();
        server.onSequence("GET", "/bucket", row.pages);
        if (row.entries < 0) {
            // The pages before the break did hold entries, yet the whole listing fails. A partial
            // result would look like a folder from which files had vanished.
            EXPECT_EQ(failureOf(backend()->list(QStringLiteral("/"))).toString(),
                      QStringLiteral("BackendUnreachable: S3 at ") + host() + QStringLiteral(" sent an incomplete listing"))
                << row.name;
            continue;
        }
        EXPECT_EQ(runTask(backend()->list(QStringLiteral("/"))).size(), row.entries) << row.name;
        const auto requests = server.requests("/bucket");
        ASSERT_EQ(requests.size(), 3) << row.name;
        // The first request starts the chain without a token. The third one carries "B", the token
        // handed out by the second page, and not the "A" of the first.
        EXPECT_FALSE(requests[0].queryItems().hasQueryItem(QStringLiteral("continuation-token")));
        EXPECT_EQ(requests[2].queryItems().queryItemValue(QStringLiteral("continuation-token")), QStringLiteral("B"));
    }
}

TEST_F(S3BackendTest, StatOfRootFilesFoldersAndNothing) {
    auto s3 = backend();
    // The root is answered without asking the server, so a stat of "/" says nothing about whether
    // the bucket can be reached; `probe()` does send a request.
    const auto root = runTask(s3->stat(QStringLiteral("/")));
    EXPECT_EQ(root->identity, QStringLiteral("/"));
    EXPECT_TRUE(server.requests().isEmpty());

    // A HEAD that succeeds settles the question: the path is a file, and its time comes from the
    // Last-Modified header, read as UTC.
    server.on("HEAD", "/bucket/films/a.mkv",
              FakeResponse{200, {{"Content-Length", "1234"}, {"Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT"}}, {}});
    const auto file = runTask(s3->stat(QStringLiteral("/films/a.mkv")));
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isDir);
    EXPECT_EQ(file->modified, QDateTime(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC));

    // S3 has no folder objects as such. When HEAD answers 404, the backend lists below "films/",
    // and one key found there makes the path a folder.
    server.on("HEAD", "/bucket/films", FakeResponse{404, {}, {}});
    server.on("GET", "/bucket", FakeResponse::text(page({{QStringLiteral("films/a.mkv")}}, {})));
    const auto folder = runTask(s3->stat(QStringLiteral("/films")));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDir);
    EXPECT_EQ(folder->identity, QStringLiteral("films/"));
    const auto listing = server.requests("/bucket").last().queryItems();
    // Without a delimiter a key at any depth counts, and one key is proof enough, so the request
    // asks for a single result.
    EXPECT_FALSE(listing.hasQueryItem(QStringLiteral("delimiter")));
    EXPECT_EQ(listing.queryItemValue(QStringLiteral("max-keys")), QStringLiteral("1"));

    // Neither an object nor a key below it: stat returns no value instead of failing. The GET
    // script registered here takes the place of the earlier one, which still listed a film.
    server.on("HEAD", "/bucket/none", FakeResponse{404, {}, {}});
    server.on("GET", "/bucket", FakeResponse::text(page({}, {})));
    EXPECT_EQ(runTask(s3->stat(QStringLiteral("/none"))), std::nullopt);
}

TEST_F(S3BackendTest, FailuresByStatusAndCode) {
    const QString where = host() + QStringLiteral("/bucket");
    // `listing` selects the call that meets the answer: `probe()` when true, a stat of one object
    // when false. For the three optionals, `{}` expects no value at all, not an empty string.
    struct Row {
        const char* name;
        FakeResponse answer;
        bool listing;
        QString text;
        std::optional<QString> code;
        std::optional<QString> hint;
        std::optional<int> status;
    };
    // Several rows pair a code with a status that alone would mean something else:
    // SignatureDoesNotMatch with 400 must become BadKeys, not "answered 400". The two region rows
    // cover both sources of the hint, header and body. The last four answer successfully, so their
    // failures come from reading the listing and not from the status.
    const Row rows[] = {
        {"skew", FakeResponse{403, {}, errorBody("RequestTimeTooSkewed")}, true,
         QStringLiteral("BackendUnauthorized: S3 rejected the request time at ") + host() + QStringLiteral(" (clock skew)"),
         QStringLiteral("RequestTimeTooSkewed"), {}, {}},
        {"bad signature whatever the status", FakeResponse{400, {}, errorBody("SignatureDoesNotMatch")}, true,
         QStringLiteral("BackendUnauthorized: S3 rejected the access keys for ") + where, QStringLiteral("BadKeys"), {}, {}},
        {"listing denied", FakeResponse{403, {}, {}}, true,
         QStringLiteral("BackendUnauthorized: S3 denied listing bucket ") + where, QStringLiteral("CannotList"), {}, {}},
        {"object denied", FakeResponse{403, {}, {}}, false,
         QStringLiteral("BackendPermissionLost: S3 denied access to ") + where, {}, {}, {}},
        {"no bucket", FakeResponse{404, {}, errorBody("NoSuchBucket")}, true,
         QStringLiteral("BackendNotFound: Bucket bucket does not exist at ") + host(), QStringLiteral("NoSuchBucket"),
         QStringLiteral("bucket"), {}},
        {"moved, region in a header", FakeResponse{301, {{"x-amz-bucket-region", "eu-west-1"}}, {}}, true,
         QStringLiteral("BackendUnreachable: Bucket ") + where + QStringLiteral(" is in a different region"),
         QStringLiteral("WrongRegion"), QStringLiteral("eu-west-1"), 301},
        {"wrong region, region in the body", FakeResponse{400, {}, errorBody("AuthorizationHeaderMalformed", "us-west-2")},
         true, QStringLiteral("BackendUnreachable: Bucket ") + where + QStringLiteral(" is in a different region"),
         QStringLiteral("WrongRegion"), QStringLiteral("us-west-2"), 400},
        {"server error", FakeResponse{500, {}, "<<not xml"}, true,
         QStringLiteral("BackendUnreachable: S3 at ") + host() + QStringLiteral(" answered 500"), {}, {}, 500},
        {"redirect not followed", FakeResponse{307, {{"Location", "http://127.0.0.1:1/"}}, {}}, true,
         QStringLiteral("BackendUnreachable: S3 at ") + host() + QStringLiteral(" answered 307"), {}, {}, 307},
        {"not a listing", FakeResponse::text("<Error><Message>x</Message></Error>"), true,
         QStringLiteral("BackendUnreachable: S3 at ") + host() + QStringLiteral(" did not send a bucket listing"), {}, {}, {}},
        {"html", FakeResponse::text("<html><body>hi</body></html>"), true,
         QStringLiteral("BackendUnreachable: S3 at ") + host() + QStringLiteral(" did not send a bucket listing"), {}, {}, {}},
        {"malformed", FakeResponse::text("<ListBucketResult><Contents>"), true,
         QStringLiteral("BackendUnreachable: S3 at ") + host() + QStringLiteral(" sent a malformed listing"), {}, {}, {}},
        {"declares entities", FakeResponse::text(R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x "y">]><ListBucketResult/>)"),
         true, QStringLiteral("BackendUnreachable: S3 at ") + host() + QStringLiteral(" sent a malformed listing"), {}, {}, {}},
    };
    for (const Row& row : rows) {
        // The empty method and the wildcard let one script answer both the GET on the bucket and
        // the HEAD on the object, so a row need not know which call it serves.
        server.on("", "/bucket*", row.answer);
        auto s3 = backend();
        // A HEAD response carries no body, so an object failure usually has no error code to go by
        // and is classified by its status.
        const BackendFailure failure =
            row.listing ? failureOf(s3->probe()) : failureOf(s3->stat(QStringLiteral("/a.mkv")));
        // The text starts with the name of the failure kind, so this comparison checks the kind as
        // well as the message.
        EXPECT_EQ(failure.toString(), row.text) << row.name;
        EXPECT_EQ(failure.code(), row.code) << row.name;
        EXPECT_EQ(failure.hint(), row.hint) << row.name;
        EXPECT_EQ(failure.status(), row.status) << row.name;
    }
}

TEST_F(S3BackendTest, RequestsAreSignedForTheHostTheyGoTo) {
    server.on("GET", "/bucket", FakeResponse::text(page({}, {})));
    runTask(backend()->probe());
    const auto request = server.requests("/bucket").first();
    // Compares the full list of values, so a second Host header would fail too. The host is part
    // of what Signature Version 4 signs; if the port were missing on one side, the signature would
    // not match.
    EXPECT_EQ(request.headers.values("Host"), QList<QByteArray>{host().toUtf8()});
    EXPECT_TRUE(request.headers.valueOr("Authorization").startsWith("AWS4-HMAC-SHA256 Credential=AK/"));
    EXPECT_TRUE(request.headers.contains("x-amz-date"));
    // The payload hash is signed as well. It must be the hash of an empty payload because the
    // request has no body, which the next check confirms.
    EXPECT_EQ(request.headers.valueOr("x-amz-content-sha256"), QByteArray(kEmptyPayloadSha256));
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(S3BackendTest, TransportFailures) {
    // Declared before the client and the backend that receive it, so it is destroyed after them.
    // Both run on this clock, and the test need not wait in real time.
    FakeClock clock;
    S3Location location{QUrl(server.origin()), QStringLiteral("bucket"), {}, QStringLiteral("eu-1"), S3Style::path};
    S3Backend slow(QStringLiteral("AK"), std::make_shared<HttpClient>(nullptr, clock), location,
                   QStringLiteral("SECRET"), {}, clock);
    server.on("GET", "/bucket", FakeResponse::hanging());
    auto probe = test::startTask(slow.probe());
    // The request must have reached the server before time moves. If the clock advanced first, a
    // timer started later would count from the new time and the probe would hang.
    test::spinUntil([&] { return server.count("/bucket") == 1; });
    clock.advance(std::chrono::seconds(20));
    test::spinUntil([&] { return probe->done; });
    // Fatal, since the next line reads the stored error.
    ASSERT_TRUE(probe->failed());
    EXPECT_EQ(test::failureIn(probe->error).toString(), QStringLiteral("BackendUnreachable: Timed out talking to ") + host());

    S3Location nowhere = location;
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails at
    // once, with a text distinct from the time-out's.
    nowhere.endpoint = QUrl(QStringLiteral("http://127.0.0.1:1"));
    S3Backend closed(QStringLiteral("AK"), nullptr, nowhere, QStringLiteral("SECRET"));
    EXPECT_EQ(failureOf(closed.probe()).toString(), QStringLiteral("BackendUnreachable: Could not reach 127.0.0.1:1"));
}

TEST_F(S3BackendTest, PlayableIsPresignedWithoutARequest) {
    const PlayableFile file = runTask(backend()->playable(QStringLiteral("/films/a b.mkv")));
    // The space becomes %20 while the slashes in the key stay, and the signature parameters follow
    // in the query.
    EXPECT_TRUE(file.url.startsWith(server.origin() + QStringLiteral("/bucket/films/a%20b.mkv?X-Amz-Algorithm=")));
    // The URL itself carries the authorization, so a player can open it without extra headers.
    EXPECT_TRUE(file.headers.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    // Cutting the query removes the signature with it, leaving a text that still names the file.
    EXPECT_EQ(redactS3Url(file.url), server.origin() + QStringLiteral("/bucket/films/a%20b.mkv"));
}

TEST(S3Credentials, JsonForms) {
    const S3Credentials credentials{QStringLiteral("AK"), QStringLiteral("SECRET")};
    // Compares the exact text, so renaming or reordering the members breaks this test. Stored
    // records depend on the names.
    EXPECT_EQ(credentials.toJson(), QStringLiteral(R"({"accessKeyId":"AK","secretAccessKey":"SECRET"})"));
    EXPECT_EQ(S3Credentials::fromJson(credentials.toJson()), credentials);
    // The text form names the access key ID and leaves the secret out, so printing the credentials
    // does not reveal it.
    EXPECT_EQ(credentials.toString(), QStringLiteral("S3Credentials(accessKeyId: AK)"));
    // A member of the wrong type, a document that is not an object, and a missing member all end
    // in the same error.
    for (const char* text : {R"({"accessKeyId":"AK","secretAccessKey":5})", "[]", R"({"accessKeyId":"AK"})"}) {
        try {
            S3Credentials::fromJson(QString::fromUtf8(text));
            // Not fatal, so the remaining inputs still run if one is accepted.
            ADD_FAILURE() << text;
        } catch (const JsonFormatError& error) {
            EXPECT_STREQ(error.what(), "Not S3 credentials") << text;
        }
    }
    // Text that is not JSON at all must raise the same exception type; its message is left open
    // here.
    EXPECT_THROW(S3Credentials::fromJson(QStringLiteral("{")), JsonFormatError);
}

}  // namespace
}  // namespace tavro
