// The WebDAV backend against a scripted server: the PROPFIND it sends, the
// multistatus forms it reads, paths that do and do not decode, refused
// properties, failures and the credentials record.
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/backend/xml_tree.h"

#include "player/domain/json_fields.h"
#include "player/foundation/http/http_client.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "player/core/sources/files/backend/backend_test_support.h"
#include "tests/support/run_task.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;
using test::failureOf;
using test::runTask;

// Wraps ready-made <response> elements in a complete document. The prefix d is bound to "DAV:"
// here, so the fragments passed in may use it without declaring it; elements without a prefix end
// up in no namespace.
QByteArray multistatus(const QByteArray& responses) {
    return R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)" + responses + "</d:multistatus>";
}

// Builds one entry with a single propstat, whose status decides whether its properties count as
// granted. Folders get a length and a date too, which lets a test check that a folder's length is
// ignored. href goes in as it is, so it must already be percent-encoded.
QByteArray response(const QByteArray& href, bool collection, const QByteArray& extra = {},
                    const QByteArray& status = "HTTP/1.1 200 OK") {
    QByteArray props = collection ? "<d:resourcetype><d:collection/></d:resourcetype>" : "<d:resourcetype/>";
    props += "<d:getcontentlength>42</d:getcontentlength><d:getlastmodified>Tue, 15 Nov 1994 08:12:31 GMT</d:getlastmodified>";
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props + extra +
           "</d:prop><d:status>" + status + "</d:status></d:propstat></d:response>";
}

// Each test gets a new fixture and so a new server: scripted answers and recorded requests do not
// leak from one test into another. A failed ASSERT in SetUp keeps the test body from running.
class WebDavBackendTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    std::unique_ptr<WebDavBackend> backend(const QString& path = QStringLiteral("/dav")) {
        // The umlaut in the password makes the encoding of the credentials visible: it is the two
        // bytes c3 a4 in UTF-8 but the single byte e4 in Latin-1.
        return std::make_unique<WebDavBackend>(QUrl(server.origin() + path), std::make_shared<HttpClient>(),
                                               QStringLiteral("p\u00e4ss"), QStringLiteral("u"));
    }
    FakeHttpServer server;
};

TEST_F(WebDavBackendTest, ListsChildrenWithTheExactRequest) {
    // The answer is scripted for the path with a final "/", while the test asks for "/dav/films":
    // the backend adds the slash to a folder it lists.
    server.on("PROPFIND", "/dav/films/",
              FakeResponse{207, {}, multistatus(response("/dav/films/", true) + response("/dav/films/a.mkv", false) +
                                                response("/dav/films/Extras/", true))});
    test::LogCapture log;
    const auto entries = runTask(backend()->list(QStringLiteral("/dav/films")));
    // Three responses give two entries, because the one for the folder itself is dropped.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].path, QStringLiteral("/dav/films/a.mkv"));
    EXPECT_EQ(entries[0].size, 42);
    EXPECT_EQ(entries[0].modified, QDateTime(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC));
    // A folder's path keeps its final "/", while its name does not.
    EXPECT_EQ(entries[1].path, QStringLiteral("/dav/films/Extras/"));
    EXPECT_EQ(entries[1].name, QStringLiteral("Extras"));
    EXPECT_TRUE(entries[1].isDir);
    EXPECT_EQ(entries[1].size, 0);  // a folder's length is not a size

    const auto request = server.requests().first();
    EXPECT_EQ(request.headers.valueOr("Depth"), "1");
    EXPECT_EQ(request.headers.valueOr("Authorization"), "Basic " + QByteArray("u:p\xc3\xa4ss").toBase64());
    EXPECT_EQ(request.headers.valueOr("Content-Type"), "application/xml; charset=utf-8");
    // Compared as a whole, so a change of spacing, order or prefix in the request body fails here.
    EXPECT_EQ(request.body,
              R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>)");
    const QString text = log.joined();
    EXPECT_TRUE(text.contains(QStringLiteral("[WebDavBackend] PROPFIND /dav/films: ")));
    // The log counts responses, not results: the folder itself is among the 3 entries and the 2
    // folders, although list returns only 2 entries.
    EXPECT_TRUE(text.contains(QStringLiteral(" chars, 3 entries, 2 folders, 1 sized files, 0 unreadable, 0 absolute hrefs")))
        << text.toStdString();
}

TEST_F(WebDavBackendTest, OddMultistatusForms) {
    const QByteArray absolute = server.origin().toUtf8() + "/dav/a/";
    // Seven responses, of which the one without an href is dropped, leave 6 entries. None of them
    // is /dav/a/ itself, and one lies outside it, which sets off both log lines checked below.
    server.on("PROPFIND", "/dav/a/",
              FakeResponse{207, {}, multistatus(response(absolute + "x.mkv", false) +      // absolute href
                                                response("/dav/a/%41b%20c", false) +      // decodes
                                                response("/dav/a/%FFbad", false) +        // not UTF-8: kept
                                                response("/dav/a/100%25", false) +        // a literal "%"
                                                response("/dav/a/denied.mkv", false, {}, "HTTP/1.1 403 Forbidden") +
                                                "<d:response><d:propstat><d:prop/></d:propstat></d:response>" +
                                                response("/elsewhere/z.mkv", false))});
    // The same backend is used for both listings of this test, because it is the object that
    // remembers which lines it has logged.
    auto dav = backend();
    QList<FileEntry> entries;
    QString text;
    {
        // The capture ends with this block, so the later one sees only the second listing.
        test::LogCapture log;
        entries = runTask(dav->list(QStringLiteral("/dav/a/")));
        text = log.joined();
    }
    QStringList paths;
    for (const auto& entry : entries) paths << entry.path;
    // Document order is kept, and the entry outside the folder is returned like the rest: it is
    // logged but not filtered out.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/dav/a/x.mkv"), QStringLiteral("/dav/a/Ab c"), QStringLiteral("/dav/a/%FFbad"),
                                  QStringLiteral("/dav/a/100%"), QStringLiteral("/dav/a/denied.mkv"),
                                  QStringLiteral("/elsewhere/z.mkv")}));
    // A refused entry stays in the list with a mark, so the caller can still show that it exists.
    EXPECT_TRUE(entries[4].unreadable);
    EXPECT_TRUE(text.contains(QStringLiteral("[WebDavBackend] /dav/a/denied.mkv refused; listed as unreadable")));
    EXPECT_TRUE(text.contains(QStringLiteral("[WebDavBackend] dropped 1 responses without an href")));
    EXPECT_TRUE(text.contains(QStringLiteral("[WebDavBackend] /dav/a/: no entry for the folder itself among 6")));
    EXPECT_TRUE(text.contains(QStringLiteral("[WebDavBackend] /dav/a/: 1 of 6 entries outside the folder asked for")));
    EXPECT_TRUE(text.contains(QStringLiteral("1 absolute hrefs")));

    // Paths from the listing reach the server with the bytes it sent.
    EXPECT_EQ(dav->_url(entries[1].path).toString(QUrl::FullyEncoded), server.origin() + QStringLiteral("/dav/a/Ab%20c"));
    // "%FFbad" did not decode and was kept, so it must go out as it stands; encoding its "%" would
    // ask for "%25FFbad", another file.
    EXPECT_EQ(dav->_url(entries[2].path).toString(QUrl::FullyEncoded), server.origin() + QStringLiteral("/dav/a/%FFbad"));
    // Here the "%" is a decoded character followed by no hex digits, so it has to become "%25"
    // again.
    EXPECT_EQ(dav->_url(entries[3].path).toString(QUrl::FullyEncoded), server.origin() + QStringLiteral("/dav/a/100%25"));
    server.on("PROPFIND", "/dav/a/%FFbad", FakeResponse{207, {}, multistatus(response("/dav/a/%FFbad", false))});
    ASSERT_TRUE(runTask(dav->stat(entries[2].path)));
    // The recorded request target shows the same for a real request, past any rewriting that QUrl
    // or the client might do.
    EXPECT_EQ(server.requests().last().target, "/dav/a/%FFbad");

    // The one-time lines stay one-time.
    test::LogCapture again;
    runTask(dav->list(QStringLiteral("/dav/a/")));
    EXPECT_FALSE(again.joined().contains(QStringLiteral("no entry for the folder itself")));
    // The summary line, which starts with PROPFIND, is also written for the first listing only.
    EXPECT_FALSE(again.joined().contains(QStringLiteral("PROPFIND")));
}

TEST_F(WebDavBackendTest, WhichPropertiesCountAsGranted) {
    // In the first body the length is granted but the resourcetype is refused. Without it nobody
    // knows whether the entry is a file or a folder, so it counts as unreadable. A propstat
    // without a status, or no propstat at all, is no refusal.
    const QByteArray bodies[] = {
        // propstat with resourcetype refused
        "<d:response><d:href>/dav/r1</d:href><d:propstat><d:prop><d:resourcetype/></d:prop>"
        "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat><d:propstat><d:prop><d:getcontentlength>1"
        "</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>",
        // a propstat without any status
        "<d:response><d:href>/dav/r2</d:href><d:propstat><d:prop><d:resourcetype/></d:prop></d:propstat></d:response>",
        // no propstat at all, in no namespace
        "<response><href>/dav/r3</href></response>",
    };
    server.on("PROPFIND", "/dav/", FakeResponse{207, {}, multistatus(bodies[0] + bodies[1] + bodies[2])});
    const auto entries = runTask(backend()->list(QStringLiteral("/dav")));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0].unreadable);
    EXPECT_FALSE(entries[1].unreadable);
    EXPECT_FALSE(entries[2].unreadable);
    // This answer had no date, and fileEpoch() stands in for it.
    EXPECT_EQ(entries[1].modified, fileEpoch());
}

TEST_F(WebDavBackendTest, StatProbeAndFailures) {
    // The base URL comes already encoded. The probe further down must request "/dav/My%20Films/"
    // as it is, not "My%2520Films".
    auto dav = backend(QStringLiteral("/dav/My%20Films/"));
    server.on("PROPFIND", "/dav/none.mkv", FakeResponse{404, {}, {}});
    // Paths are absolute on the server and not relative to the base URL: this one lies outside
    // /dav/My%20Films/ and is requested unchanged.
    EXPECT_EQ(runTask(dav->stat(QStringLiteral("/dav/none.mkv"))), std::nullopt);
    EXPECT_EQ(server.requests().last().headers.valueOr("Depth"), "0");

    // The body would make list fail, but probe looks only at the status.
    server.on("PROPFIND", "/dav/My%20Films/", FakeResponse::text("not xml at all", 207));
    runTask(dav->probe());  // any 2xx passes

    // One scripted answer and the failure it must give. code and hint default to nullopt, so a row
    // that leaves them out demands that they are absent.
    struct Row {
        FakeResponse answer;
        QString text;
        std::optional<QString> code = std::nullopt;
        std::optional<QString> hint = std::nullopt;
    };
    const QString signInMethod(kWebDavSignInMethodCode);
    // The challenge rows test how schemes are found. Text inside quotes is no scheme: "Digest b"
    // and "Basic y" belong to realms. Parameters such as nonce, or realm with spaces around its
    // "=", are none either. Several header fields are read together, in order, giving "Negotiate,
    // Digest". The 301 is not followed, and the last row shows that the root element must be in
    // the DAV: namespace, whatever its local name.
    const Row rows[] = {
        {FakeResponse{401, {}, {}}, QStringLiteral("BackendUnauthorized: HTTP 401")},
        {FakeResponse{401, {{"WWW-Authenticate", R"(Basic realm="a, Digest b")"}}, {}},
         QStringLiteral("BackendUnauthorized: HTTP 401")},
        // Offered beside another scheme, Basic is still what we sign in with.
        {FakeResponse{401, {{"WWW-Authenticate", R"(Digest realm="x", qop="auth", Basic realm="x")"}}, {}},
         QStringLiteral("BackendUnauthorized: HTTP 401")},
        {FakeResponse{401, {{"WWW-Authenticate", R"(Digest realm="x, Basic y", nonce="n", algorithm=MD5, qop="auth")"}}, {}},
         QStringLiteral("BackendUnauthorized: HTTP 401"), signInMethod, QStringLiteral("Digest")},
        {FakeResponse{401, {{"WWW-Authenticate", "Negotiate"}, {"WWW-Authenticate", R"(Digest realm = "x")"}}, {}},
         QStringLiteral("BackendUnauthorized: HTTP 401"), signInMethod, QStringLiteral("Negotiate, Digest")},
        {FakeResponse{403, {}, {}}, QStringLiteral("BackendUnauthorized: HTTP 403")},
        {FakeResponse{404, {}, {}}, QStringLiteral("BackendNotFound: /dav/x/")},
        {FakeResponse{405, {}, {}}, QStringLiteral("BackendUnreachable: HTTP 405"), QString(kWebDavNotWebDavCode)},
        {FakeResponse{501, {}, {}}, QStringLiteral("BackendUnreachable: HTTP 501"), QString(kWebDavNotWebDavCode)},
        {FakeResponse{500, {}, {}}, QStringLiteral("BackendUnreachable: HTTP 500")},
        {FakeResponse{301, {{"Location", "/elsewhere/"}}, {}}, QStringLiteral("BackendUnreachable: HTTP 301")},
        {FakeResponse::text("<html/>", 207), QStringLiteral("BackendUnreachable: not a WebDAV multistatus response")},
        {FakeResponse::text(R"(<m:multistatus xmlns:m="urn:other"/>)", 207),
         QStringLiteral("BackendUnreachable: not a WebDAV multistatus response")},
    };
    for (const Row& row : rows) {
        // Several rows expect the same text, so the trace narrows a failure down without always
        // naming a single row.
        SCOPED_TRACE(row.text.toStdString());
        // Scripting the same path again replaces the previous answer.
        server.on("PROPFIND", "/dav/x/", row.answer);
        const BackendFailure failure = failureOf(dav->list(QStringLiteral("/dav/x")));
        EXPECT_EQ(failure.toString(), row.text);
        EXPECT_EQ(failure.code(), row.code);
        EXPECT_EQ(failure.hint(), row.hint);
    }
    server.on("PROPFIND", "/dav/x/", FakeResponse::text("<d:multistatus xmlns:d=\"DAV:\"><d:response>", 207));
    // Only the start is compared, since the rest is the XML parser's own wording. The root element
    // was right and the text broke off later, hence a different message from the one for a body
    // that is no multistatus.
    EXPECT_TRUE(failureOf(dav->list(QStringLiteral("/dav/x"))).toString().startsWith(
        QStringLiteral("BackendUnreachable: malformed multistatus: ")));
    server.on("PROPFIND", "/dav/s", FakeResponse{401, {}, {}});
    // Only a 404 makes stat return nothing; a refusal is thrown, so it cannot be taken for a
    // missing file.
    EXPECT_EQ(failureOf(dav->stat(QStringLiteral("/dav/s"))).toString(), QStringLiteral("BackendUnauthorized: HTTP 401"));
}

// A multistatus is read a <response> at a time: a listing of more elements
// than one tree may hold is listed whole, and only the bounds of one entry
// and of the number of entries refuse it.
TEST_F(WebDavBackendTest, ListingsAreReadOneResponseAtATime) {
    QByteArray many = response("/dav/big/", true);
    const int files = 20'000;  // a dozen elements each
    for (int i = 0; i < files; ++i) many += response("/dav/big/f" + QByteArray::number(i) + ".mkv", false);
    server.on("PROPFIND", "/dav/big/", FakeResponse{207, {}, multistatus(many)});
    auto dav = backend();
    const QList<FileEntry> entries = runTask(dav->list(QStringLiteral("/dav/big")));
    // 20,001 responses less the folder itself. The last path, f19999.mkv, shows that reading went
    // on to the end.
    ASSERT_EQ(entries.size(), files);
    EXPECT_EQ(entries.last().path, QStringLiteral("/dav/big/f%1.mkv").arg(files - 1));
    EXPECT_EQ(entries.last().size, 42);

    QByteArray tooMany;
    // The "<=" makes one entry more than the limit: with 200,000 allowed, the numbers run from 0
    // to 200,000. The entries have no properties, which keeps the body small.
    for (qsizetype i = 0; i <= WebDavBackend::maxListingEntries; ++i)
        tooMany += "<d:response><d:href>/dav/m/" + QByteArray::number(i) + "</d:href></d:response>";
    QByteArray heavy = "<d:response><d:href>/dav/h/x</d:href><d:propstat>";
    // The <prop> elements alone reach the limit, and the response, href and propstat around them
    // push this single entry over it. Splitting by response therefore does not lift the bound on
    // one entry.
    for (int i = 0; i < kMaxXmlElements; ++i) heavy += "<d:prop/>";
    heavy += "</d:propstat></d:response>";
    const std::pair<QByteArray, QString> refused[] = {
        {multistatus(tooMany), QStringLiteral("BackendUnreachable: more than %1 entries in one listing")
                                   .arg(WebDavBackend::maxListingEntries)},
        {multistatus(heavy), QStringLiteral("BackendUnreachable: malformed multistatus: more than %1 elements")
                                 .arg(kMaxXmlElements)},
    };
    for (const auto& [body, text] : refused) {
        SCOPED_TRACE(text.toStdString());
        server.on("PROPFIND", "/dav/x/", FakeResponse{207, {}, body});
        EXPECT_EQ(failureOf(dav->list(QStringLiteral("/dav/x"))).toString(), text);
    }
}

TEST_F(WebDavBackendTest, PlayableCarriesTheAuthorization) {
    // The path is given decoded. Each segment is encoded by itself, so the "/" between them
    // survives while the space and the "%" are escaped.
    const PlayableFile file = runTask(backend()->playable(QStringLiteral("/dav/a b/100%.mkv")));
    EXPECT_EQ(file.url, server.origin() + QStringLiteral("/dav/a%20b/100%25.mkv"));
    EXPECT_EQ(file.headers.value(QStringLiteral("Authorization")),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("u:p\xc3\xa4ss").toBase64()));
    // No answer was scripted, and none is needed: the URL and header are made from what the
    // backend already holds.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(WebDavPaths, DecodeAndEncodeSegments) {
    // "%41" and "%20" decode, but "+" is not turned into a space, as it would be in form data.
    EXPECT_EQ(webDavDecodePath(QStringLiteral("/a/%41b%20c/x+y")), QStringLiteral("/a/Ab c/x+y"));
    EXPECT_EQ(webDavDecodePath(QStringLiteral("/a/%FF")), QStringLiteral("/a/%FF"));
    EXPECT_EQ(WebDavBackend::_encodeSegment(QStringLiteral("100%")), QStringLiteral("100%25"));
    // The counterpart of the decoding above: "%FF" passes both ways unchanged. It looks like an
    // escape that could not be decoded, whereas the "%" in "100%" starts no escape and is encoded.
    EXPECT_EQ(WebDavBackend::_encodeSegment(QStringLiteral("%FF")), QStringLiteral("%FF"));
    EXPECT_EQ(WebDavBackend::_encodeSegment(QStringLiteral("caf\u00e9 (1)")), QStringLiteral("caf%C3%A9%20(1)"));
}

TEST(WebDavCredentials, JsonForms) {
    const WebDavCredentials credentials{QStringLiteral("u"), QStringLiteral("p")};
    // The text is compared exactly, with user before password. QJsonObject sorts its keys and
    // would write them the other way round.
    EXPECT_EQ(credentials.toJson(), QStringLiteral(R"({"user":"u","password":"p"})"));
    EXPECT_EQ(WebDavCredentials::fromJson(credentials.toJson()), credentials);
    try {
        // "[]" is valid JSON but not an object, so this reaches the check of the form and not just
        // a parse error.
        WebDavCredentials::fromJson(QStringLiteral("[]"));
        ADD_FAILURE();
    } catch (const JsonFormatError& error) {
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(error.what(), "Not WebDAV credentials");
    }
}

}  // namespace
}  // namespace tavro
