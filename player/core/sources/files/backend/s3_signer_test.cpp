// S3 locations, their connection URIs and Signature Version 4 signing.
#include "player/core/sources/files/backend/s3_location.h"
#include "player/core/sources/files/backend/s3_signer.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrlQuery>

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

S3Location location(S3Style style, QString prefix = {}) {
    return S3Location{QUrl(QStringLiteral("https://s3.example.com")), QStringLiteral("bucket"), std::move(prefix),
                      QStringLiteral("eu-1"), style};
}

TEST(S3Location, ConnectionUriRoundTrip) {
    const auto parsed =
        S3Location::fromConnectionUri(QUrl(QStringLiteral("s3+https://h:9000/films/?region=eu-1&style=path")));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->endpoint, QUrl(QStringLiteral("https://h:9000")));
    EXPECT_EQ(parsed->bucket, QStringLiteral("films"));
    EXPECT_EQ(parsed->prefix, QString());
    EXPECT_EQ(parsed->region, QStringLiteral("eu-1"));
    EXPECT_EQ(parsed->style, S3Style::path);
    EXPECT_EQ(parsed->toConnectionUri().toString(QUrl::FullyEncoded),
              QStringLiteral("s3+https://h:9000/films/?region=eu-1&style=path"));
    EXPECT_EQ(parsed->displayHost(), QStringLiteral("h:9000"));

    const auto loose = S3Location::fromConnectionUri(QUrl(QStringLiteral("S3+HTTPS://h/b//x/y//?region=r&style=vhost")));
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->bucket, QStringLiteral("b"));
    EXPECT_EQ(loose->prefix, QStringLiteral("x/y/"));
    EXPECT_EQ(loose->endpoint.scheme(), QStringLiteral("https"));
    EXPECT_EQ(S3Location::fromConnectionUri(loose->toConnectionUri()), loose);

    const char* refused[] = {
        "s3+https://h/b/?style=path",           "s3+https://h/b/?region=&style=path",
        "s3+https://h/b/?region=r&style=Path",  "s3+https://h/?region=r&style=path",
        "https://h/b/?region=r&style=path",     "s3+https:///b/?region=r&style=path",
    };
    for (const char* text : refused)
        EXPECT_EQ(S3Location::fromConnectionUri(QUrl(QString::fromUtf8(text))), std::nullopt) << text;
}

TEST(S3Location, RequestUris) {
    const S3Query listing{{QStringLiteral("list-type"), QStringLiteral("2")}, {QStringLiteral("delimiter"), QStringLiteral("/")}};
    EXPECT_EQ(location(S3Style::path).bucketUri(listing).toString(QUrl::FullyEncoded),
              QStringLiteral("https://s3.example.com/bucket?list-type=2&delimiter=%2F"));
    EXPECT_EQ(location(S3Style::vhost).bucketUri(listing).toString(QUrl::FullyEncoded),
              QStringLiteral("https://bucket.s3.example.com/?list-type=2&delimiter=%2F"));
    EXPECT_TRUE(location(S3Style::path)
                    .objectUri(QStringLiteral("a b/c+d.mkv"))
                    .toString(QUrl::FullyEncoded)
                    .endsWith(QStringLiteral("/bucket/a%20b/c%2Bd.mkv")));
}

TEST(S3UriEncode, Bytes) {
    EXPECT_EQ(s3UriEncode(QStringLiteral("\u00e9"), true), QStringLiteral("%C3%A9"));
    EXPECT_EQ(s3UriEncode(QStringLiteral("~a-b_c.d"), true), QStringLiteral("~a-b_c.d"));
    EXPECT_EQ(s3UriEncode(QStringLiteral("x/y"), true), QStringLiteral("x%2Fy"));
    EXPECT_EQ(s3UriEncode(QStringLiteral("x/y"), false), QStringLiteral("x/y"));
}

QDateTime fixedTime() {
    return QDateTime(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC);
}

// The published example of a signed listing request.
TEST(S3Signer, SignsAListingAsThePublishedExample) {
    const S3Signer signer(QStringLiteral("AKIAIOSFODNN7EXAMPLE"), QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
                          QStringLiteral("us-east-1"), fixedTime);
    const auto headers = signer.sign(QStringLiteral("GET"),
                                     QUrl(QStringLiteral("https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J")));
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0], std::pair(QStringLiteral("host"), QStringLiteral("examplebucket.s3.amazonaws.com")));
    EXPECT_EQ(headers[1], std::pair(QStringLiteral("x-amz-date"), QStringLiteral("20130524T000000Z")));
    EXPECT_EQ(headers[2].second, QString::fromLatin1(kEmptyPayloadSha256));
    EXPECT_EQ(headers[3].second,
              QStringLiteral("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
                             "SignedHeaders=host;x-amz-content-sha256;x-amz-date,"
                             "Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"));
}

TEST(S3Signer, CanonicalPieces) {
    EXPECT_EQ(S3Signer::_canonicalPath(QUrl(QStringLiteral("https://h/b/a%20b.mkv"))), QStringLiteral("/b/a%20b.mkv"));
    EXPECT_EQ(S3Signer::_canonicalPath(QUrl(QStringLiteral("https://h"))), QStringLiteral("/"));
    EXPECT_EQ(S3Signer::_canonicalPath(QUrl(QStringLiteral("https://h/b/100%zz"), QUrl::TolerantMode)),
              QStringLiteral("/b/100%25zz"));
    EXPECT_EQ(S3Signer::_canonicalQuery(QUrl(QStringLiteral("https://h/?prefix=a%2Fb&delimiter=/&list-type=2&x"))),
              QStringLiteral("delimiter=%2F&list-type=2&prefix=a%2Fb&x="));
    EXPECT_EQ(S3Signer::_hostHeader(QUrl(QStringLiteral("https://h:443/"))), QStringLiteral("h"));
    EXPECT_EQ(S3Signer::_hostHeader(QUrl(QStringLiteral("https://h:8443/"))), QStringLiteral("h:8443"));
    EXPECT_EQ(S3Signer::_hostHeader(QUrl(QStringLiteral("http://[::1]:9000/"))), QStringLiteral("[::1]:9000"));
    EXPECT_EQ(S3Signer::_amzDate(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC)),
              QStringLiteral("20240131T235959Z"));
}

TEST(S3Signer, Presign) {
    const S3Signer signer(QStringLiteral("AK"), QStringLiteral("SECRET"), QStringLiteral("eu-1"), fixedTime);
    const QUrl url = signer.presign(location(S3Style::path).objectUri(QStringLiteral("films/a b.mkv")));
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).startsWith(QStringLiteral("https://s3.example.com/bucket/films/a%20b.mkv?")));
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QStringList keys;
    for (const auto& item : items) keys << item.first;
    EXPECT_EQ(keys, (QStringList{QStringLiteral("X-Amz-Algorithm"), QStringLiteral("X-Amz-Credential"),
                                 QStringLiteral("X-Amz-Date"), QStringLiteral("X-Amz-Expires"),
                                 QStringLiteral("X-Amz-SignedHeaders"), QStringLiteral("X-Amz-Signature")}));
    EXPECT_EQ(items[1].second, QStringLiteral("AK/20130524/eu-1/s3/aws4_request"));
    EXPECT_EQ(items[3].second, QStringLiteral("43200"));
    EXPECT_EQ(items[4].second, QStringLiteral("host"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(items[5].second).hasMatch());
    EXPECT_FALSE(url.toString().contains(QStringLiteral("SECRET")));
}


// The same request signed by curl's own Signature V4 code and by ours, at the
// time curl chose, gives the same signature. (An encoded path; this curl signs
// query strings without sorting them, so they are left out.)
TEST(S3Signer, AgreesWithCurl) {
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.on("GET", "/bucket*", test::FakeResponse::text("ok"));
    const QString url = server.origin() + QStringLiteral("/bucket/a%20b/c%2Bd%C3%A9.mkv");
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:eu-1:s3"),
                                        QStringLiteral("--user"), QStringLiteral("AK:SECRET/+key"), QStringLiteral("-H"),
                                        QStringLiteral("x-amz-content-sha256: ") + QString::fromLatin1(kEmptyPayloadSha256), url});
    if (!curl.waitForStarted()) TAVRO_SKIP_MISSING_TOOL() << "curl is not installed";
    test::spinUntil([&] { return curl.state() == QProcess::NotRunning; });
    ASSERT_EQ(server.requests().size(), 1) << curl.readAllStandardError().toStdString();
    const auto request = server.requests().first();
    const QDateTime at =
        QDateTime::fromString(QString::fromLatin1(request.headers.valueOr("x-amz-date")), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const S3Signer signer(QStringLiteral("AK"), QStringLiteral("SECRET/+key"), QStringLiteral("eu-1"),
                          [at] { return QDateTime(at.date(), at.time(), Qt::UTC); });
    const auto headers = signer.sign(QStringLiteral("GET"), QUrl(url));
    auto signatureOf = [](const QByteArray& authorization) { return authorization.mid(authorization.indexOf("Signature=")); };
    EXPECT_EQ(signatureOf(headers[3].second.toLatin1()), signatureOf(request.headers.valueOr("Authorization")));
}

}  // namespace
}  // namespace tavro
