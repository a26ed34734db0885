/*
 * Drives the fake server over real loopback connections with Qt's network client, checking
 * scripted answers, request recording, hanging routes, delays and paced file bodies. Simple
 * exchanges run to completion through a small fetch coroutine; tests that must look at a reply in
 * flight hold it themselves and spin the event loop. Timing tests pass in a fake clock, wait until
 * the server has seen the request, and only then advance the time.
 */
#include "tests/fakes/fake_http_server.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/support/run_task.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <QCoro/QCoroNetworkReply>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

struct Answer {
    int status = 0;
    QByteArray body;
};

// The arguments are taken by value so they live in the coroutine across the wait; the network
// manager is only referenced and must outlive the task. If no HTTP answer arrives, the missing
// status attribute converts to 0.
QCoro::Task<Answer> fetch(QNetworkAccessManager& nam, QUrl url, QByteArray method = "GET", QByteArray body = {}) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Redirects are not followed, so a scripted 302 would come back as it is.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body));
    co_await reply.get();
    co_return Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

TEST(FakeHttpServerTest, AnswersAsScriptedAndRecordsRequests) {
    FakeHttpServer fake;
    ASSERT_TRUE(fake.start());
    fake.on("GET", "/items", FakeResponse::json({{"b", 1}, {"a", 2}}));
    // The empty method lets the DELETE below match this route.
    fake.on("", "/files/*", FakeResponse::text("file"));
    fake.onSequence("POST", "/login", {FakeResponse::text("busy", 503), FakeResponse::text("ok")});
    fake.on("GET", "/slow", [] {
        auto r = FakeResponse::text("late");
        r.delay = 50ms;
        return r;
    }());
    QNetworkAccessManager nam;

    const auto items = runTask(fetch(nam, fake.url("/items?x=1")));
    EXPECT_EQ(items.status, 200);
    EXPECT_EQ(items.body, R"({"b":1,"a":2})");
    EXPECT_EQ(runTask(fetch(nam, fake.url("/files/a/b"), "DELETE")).body, "file");
    EXPECT_EQ(runTask(fetch(nam, fake.url("/login"), "POST", R"({"u":"x"})")).status, 503);
    EXPECT_EQ(runTask(fetch(nam, fake.url("/login"), "POST")).status, 200);
    EXPECT_EQ(runTask(fetch(nam, fake.url("/login"), "POST")).status, 200);  // the last answer repeats
    EXPECT_EQ(runTask(fetch(nam, fake.url("/slow"))).body, "late");
    EXPECT_EQ(runTask(fetch(nam, fake.url("/unscripted"))).status, 404);

    // One request to /items, one DELETE, three logins, the slow one and the unscripted one, which
    // counts despite its 404.
    ASSERT_EQ(fake.requests().size(), 7);
    EXPECT_EQ(fake.requests().first().queryItems().queryItemValue("x"), "1");
    const auto logins = fake.requests("/login");
    ASSERT_EQ(logins.size(), 3);
    // Only the first login carried a body; parsing the empty ones would throw.
    EXPECT_EQ(logins.first().json()["u"], "x");
    EXPECT_EQ(logins.first().headers.value("content-type"), "application/json");
    EXPECT_EQ(fake.count("/unscripted"), 1);
}

TEST(FakeHttpServerTest, HangingRouteHoldsTheAnswerUntilTheClientGivesUp) {
    FakeHttpServer fake;
    ASSERT_TRUE(fake.start());
    fake.on("GET", "/hang", FakeResponse::hanging());
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(fake.url("/hang"))));
    // Waits for the request to arrive first, otherwise the check below could pass merely because
    // the server had not seen it yet.
    ASSERT_TRUE(spinUntil([&] { return fake.count("/hang") == 1; }));
    EXPECT_FALSE(spinUntil([&] { return reply->isFinished(); }, 200ms));
    reply->abort();
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

TEST(FakeHttpServerTest, DelaysRunOnTheInjectedClock) {
    FakeClock clock;
    FakeHttpServer fake(clock);
    ASSERT_TRUE(fake.start());
    auto late = FakeResponse::text("late");
    late.delay = 10s;
    fake.on("GET", "/late", late);
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(fake.url("/late"))));
    // The handler records the request and starts its sleep without suspending in between, so a
    // count of 1 means the ten seconds are already running. Advancing the clock earlier would
    // start them late, and the final millisecond would not complete them.
    ASSERT_TRUE(spinUntil([&] { return fake.count("/late") == 1; }));
    clock.advance(9999ms);
    EXPECT_FALSE(spinUntil([&] { return reply->isFinished(); }, 100ms));
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), "late");
}

TEST(FakeHttpServerTest, PacesFileBodiesOnTheInjectedClock) {
    FakeClock clock;
    FakeHttpServer fake(clock);
    ASSERT_TRUE(fake.start());
    QTemporaryDir dir;
    QByteArray content;
    // The letters repeat every 26 bytes, so a body sent from a wrong offset is likely to differ:
    // byte 500 is 'g', since 500 % 26 is 6.
    for (int i = 0; i < 1000; ++i) content += char('a' + i % 26);
    const QString path = dir.filePath(QStringLiteral("film.bin"));
    {
        // The inner scope closes the file, which flushes its content to disk before the server
        // reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The empty method lets both GET and HEAD reach the file.
    fake.onRaw("", "/file", [&fake, path](HttpResponderPtr r) { return fake.serveFile(std::move(r), path, "video/mp4"); });
    fake.limitRate(100);
    QNetworkAccessManager nam;
    // Turns the clock a tenth of a second at a time until the reply is in.
    const auto ticksUntilFinished = [&clock](QNetworkReply& reply, int limit) {
        int ticks = 0;
        while (!reply.isFinished() && ticks < limit) {
            clock.advance(100ms);
            // The fake clock only wakes the server; real time is still needed to carry the bytes
            // over the socket, so each tick spins the event loop briefly.
            spinUntil([&] { return reply.isFinished(); }, 20ms);
            ++ticks;
        }
        return ticks;
    };

    // 500 bytes of a range at 100 bytes a second: ten bytes a tick.
    QNetworkRequest ranged(fake.url("/file"));
    ranged.setRawHeader("Range", "bytes=500-");
    std::unique_ptr<QNetworkReply> partial(nam.get(ranged));
    const int ticks = ticksUntilFinished(*partial, 400);
    // 50 chunks have 49 pauses between them, and each needs a tick. Only the lower bound is exact,
    // since delivery may cost extra ticks.
    EXPECT_GE(ticks, 49);
    EXPECT_EQ(partial->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    EXPECT_EQ(partial->rawHeader("Content-Range"), "bytes 500-999/1000");
    EXPECT_EQ(partial->readAll(), content.mid(500));

    // Lifting the limit sends the rest of a transfer under way at once.
    std::unique_ptr<QNetworkReply> whole(nam.get(QNetworkRequest(fake.url("/file"))));
    // 1000 bytes need 99 pauses, so five ticks use up the limit given to the helper and leave the
    // reply unfinished.
    EXPECT_EQ(ticksUntilFinished(*whole, 5), 5);
    EXPECT_FALSE(whole->isFinished());
    fake.limitRate(std::nullopt);
    // The server may still be in the pause begun under the old limit, so it takes a tick to wake
    // up and see the change; the others are slack for delivery.
    EXPECT_LE(ticksUntilFinished(*whole, 400), 3);
    ASSERT_TRUE(whole->isFinished());
    EXPECT_EQ(whole->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(whole->readAll(), content);

    // Answers other than bodies are the application's own.
    fake.limitRate(100);
    QNetworkRequest beyond(fake.url("/file"));
    beyond.setRawHeader("Range", "bytes=5000-");
    // The clock is not advanced from here on, so these replies can finish only if they bypass the
    // pacing. The HEAD still reports the full length of 1000.
    std::unique_ptr<QNetworkReply> head(nam.head(QNetworkRequest(fake.url("/file"))));
    ASSERT_TRUE(spinUntil([&] { return head->isFinished(); }));
    EXPECT_EQ(head->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(head->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 1000);
    // Byte 5000 lies past the end of the 1000-byte file, so the range cannot be met and the answer
    // is 416 instead of a paced body.
    std::unique_ptr<QNetworkReply> unsatisfiable(nam.get(beyond));
    ASSERT_TRUE(spinUntil([&] { return unsatisfiable->isFinished(); }));
    EXPECT_EQ(unsatisfiable->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 416);
}

}  // namespace
}  // namespace tavro::test
