// The application's clients over TLS against nginx on 127.0.0.1, run again
// inside tests/support/trusted_ca.sh, where the system trusts an authority
// made for the run: a certificate of that authority is refused when its
// subjectAltName leaves the host out, whatever its common name says, and a
// server that speaks only TLS older than 1.2, or only suites without
// forward secrecy, is refused too. Neither server sees a request.
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_socket_stream.h"
#include "player/foundation/http/http_tls_policy.h"

#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_task.h"
#include "tests/support/test_certificates.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// The filter names the inner fixture alone, so the second run does not start this test again and
// recurse.
TEST(HttpTls, AgainstAnAuthorityTheSystemTrusts) {
    if (auto missing = test::missingTrustedCaTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("trusted_ca.sh"), QStringLiteral("HttpTlsInside.*")), 0);
}

// What a client made of a request: its status, or its failure.
struct Outcome {
    // Stays 0 when the request fails before a status is assigned, which no HTTP answer has, so a
    // failed request cannot pass for an answered one.
    int status = 0;
    std::optional<HttpFailure> failure;
};
using Client = std::function<QCoro::Task<void>(HttpClientRequest, int&)>;

// The client writes its status through a reference into the local `outcome`, so the task must have
// finished before this returns. Only an HttpFailure becomes part of the outcome; any other
// exception passes through to the test framework.
Outcome outcomeOf(const Client& client, HttpClientRequest request) {
    Outcome outcome;
    try {
        runTask(client(std::move(request), outcome.status));
    } catch (const HttpFailure& f) {
        outcome.failure = f;
    }
    return outcome;
}

// Holds what the inner tests share: the authority, a directory for issued certificates, the served
// directory and the three ways of making a request. Each test gets a new fixture, and so a new
// HttpClient with no connection left from another test.
class HttpTlsInside : public ::testing::Test {
protected:
    // Without the trusted authority the tests skip rather than fail, so running the whole binary
    // outside the script is harmless. The file is created empty and closed at the end of the
    // statement; the tests look at status codes, not at a body.
    void SetUp() override {
        ca = test::TestCa::trusted();
        if (!ca) GTEST_SKIP() << "runs inside trusted_ca.sh (HttpTls.*)";
        ASSERT_TRUE(QFile(root.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly));
    }
    // Returns a value, so it cannot use the ASSERT macros, which need a void function. It records
    // failures with EXPECT and carries on, and callers must check HasFailure() before they use the
    // server.
    std::unique_ptr<test::NginxServer> serve(const std::optional<test::CertificateFiles>& certificate,
                                             test::NginxOptions options = {}) {
        EXPECT_TRUE(certificate) << "openssl could not make the certificate";
        options.tls = certificate;
        options.loggedHeader = QStringLiteral("Authorization");
        auto server = std::make_unique<test::NginxServer>(options);
        EXPECT_TRUE(server->running()) << server->error().toStdString();
        EXPECT_TRUE(server->addFiles(root.path()));
        return server;
    }

    std::optional<test::TestCa> ca;
    QTemporaryDir certificates;
    QTemporaryDir root;
    HttpClient http;
    // The lambdas are coroutines that reach `http` through `this`, so their closures have to live
    // as long as a request runs; as fixture members they do. The request is taken by value and
    // thus lives in the coroutine's own frame across each suspension.
    const std::pair<const char*, Client> clients[3] = {
        {"send", [this](HttpClientRequest r, int& status) -> QCoro::Task<void> {
             status = (co_await http.send(r)).status;
         }},
        {"stream", [this](HttpClientRequest r, int& status) -> QCoro::Task<void> {
             status = (co_await http.stream(r))->status();
         }},
        {"socket stream", [](HttpClientRequest r, int& status) -> QCoro::Task<void> {
             status = (co_await HttpSocketStream::open(r))->status();
         }},
    };
};

TEST_F(HttpTlsInside, ACertificateIsForTheNamesOfItsSubjectAltNameAlone) {
    struct Case {
        const char* name;
        QStringList names;
        std::optional<QString> commonName;
        bool accepted;
    };
    // The two cases swap the same two names between the common name and the subjectAltName.
    // Following the common name would give exactly the opposite results in both.
    const Case cases[] = {
        {"the host in the common name alone", {QStringLiteral("media.tavro.invalid")}, QStringLiteral("127.0.0.1"), false},
        {"the host in the subjectAltName", {QStringLiteral("127.0.0.1")}, QStringLiteral("media.tavro.invalid"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto server = serve(ca->issue(certificates.path(), QStringLiteral("names"), c.names, {.commonName = c.commonName}));
        // Covers failures recorded inside serve(), but also those of an earlier case: once one
        // case has failed, the next stops here.
        ASSERT_FALSE(HasFailure());
        for (const auto& [name, client] : clients) {
            SCOPED_TRACE(name);
            HttpClientRequest request;
            request.url = server->url(QStringLiteral("/a.txt"));
            request.headers.set("Authorization", "Basic ZGVlOnB3");
            const Outcome outcome = outcomeOf(client, request);
            if (c.accepted) {
                // The streamed message is evaluated only when the expectation fails, that is when
                // `failure` holds a value, so the dereference is never reached on an empty
                // optional.
                EXPECT_FALSE(outcome.failure) << outcome.failure->message().toStdString();
                EXPECT_EQ(outcome.status, 200);
            } else {
                ASSERT_TRUE(outcome.failure);
                EXPECT_EQ(outcome.failure->kind(), HttpFailureKind::untrustedCertificate);
                EXPECT_TRUE(outcome.failure->message().contains(
                    QStringLiteral("the certificate's subjectAltName does not name 127.0.0.1")))
                    << outcome.failure->message().toStdString();
            }
        }
        // Three lines are one request from each client. In the refused case that count should
        // never come, so the wait gives a late entry time to show up, and the size check still
        // catches one or two lines.
        const QStringList seen = server->accessLogOnce([](const QStringList& l) { return l.size() >= 3; }, 500ms);
        EXPECT_EQ(seen.size(), c.accepted ? 3 : 0) << seen.join(u'\n').toStdString();
    }
}

TEST_F(HttpTlsInside, RefusesServersWithoutModernTls) {
    struct Case {
        const char* name;
        QString protocols;
        QString ciphers;
    };
    // Each case isolates one reason. The first offers an ECDHE suite, so only the version is at
    // fault; OpenSSL needs security level 0 to speak TLS 1.0 at all. The second has an accepted
    // version, but its suites use plain RSA key exchange.
    const Case cases[] = {
        {"TLS 1.0 only", QStringLiteral("TLSv1"), QStringLiteral("ECDHE-RSA-AES128-SHA:AES128-SHA:@SECLEVEL=0")},
        {"TLS 1.2 without forward secrecy", QStringLiteral("TLSv1.2"),
         QStringLiteral("AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA256")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::NginxOptions options;
        options.tlsProtocols = c.protocols;
        options.tlsCiphers = c.ciphers;
        // An RSA key is needed because the suites of both cases authenticate the server with RSA;
        // with another key type the handshake would fail for lack of a usable suite.
        const auto server = serve(
            ca->issue(certificates.path(), QStringLiteral("old"), {QStringLiteral("127.0.0.1")}, {.rsa = true}), options);
        ASSERT_FALSE(HasFailure());
        for (const auto& [name, client] : clients) {
            SCOPED_TRACE(name);
            HttpClientRequest request;
            request.url = server->url(QStringLiteral("/a.txt"));
            const Outcome outcome = outcomeOf(client, request);
            ASSERT_TRUE(outcome.failure) << "fetched with status " << outcome.status;
            EXPECT_EQ(outcome.failure->kind(), HttpFailureKind::tls) << outcome.failure->message().toStdString();
        }
        // One line is already a failure, so the wait ends at the first instead of at three.
        const QStringList seen = server->accessLogOnce([](const QStringList& l) { return !l.isEmpty(); }, 300ms);
        EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
    }
}

}  // namespace
}  // namespace tavro
