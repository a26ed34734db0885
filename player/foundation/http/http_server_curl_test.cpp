// The server driven by curl: ranges checked against dd slices of a generated
// file, HEAD, a thousand requests in flight at once on kept-alive
// connections, and a 4 GiB sparse file served without memory growth.
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_server.h"

#include "tests/support/missing_tool.h"
#include "tests/support/resident_memory.h"
#include "tests/support/run_task.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::residentBytes;
using test::ToolRun;
using test::runTool;
using test::waitForProcesses;

using namespace std::chrono_literals;

// Returns count bytes of the file starting at offset first. dd reads the file itself, so a wrong
// offset or length in the server's file code cannot repeat itself in the expected bytes.
QByteArray ddSlice(const QString& path, qint64 first, qint64 count) {
    QProcess dd;
    // skip_bytes and count_bytes make skip and count plain byte numbers. Without them dd would
    // count in blocks of bs, and skip=100 would pass over 6,553,600 bytes instead of 100.
    dd.start(QStringLiteral("dd"), {"if=" + path, "iflag=skip_bytes,count_bytes", "bs=65536",
                                    "skip=" + QString::number(first), "count=" + QString::number(count), "status=none"});
    // Blocking this thread is fine here: dd reads from disk and needs no answer from the server.
    dd.waitForFinished(30000);
    return dd.readAllStandardOutput();
}

// Gives each test its own temporary directory and a server on a free loopback port. The server
// runs in the test's process, so curl is answered only while this process's event loop turns.
class HttpServerCurlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "curl is not installed";
        ASSERT_TRUE(dir.isValid());
        // As the app does at start: the default connection cap is a quarter
        // of the soft limit, which a desktop session leaves at 1,024.
        raiseDescriptorLimit();
        // Port 0 lets the system pick a free port, which url() then reads back, so test runs side
        // by side do not collide.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    }
    // The port is filled in before the path, so a path may carry a placeholder of its own:
    // "/gate?n=%1" comes back with its %1 intact for a later arg(). The path must begin with a
    // slash.
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    // Writes size pseudo-random bytes and returns the path. The fixed seed gives the same content
    // on every run, and unlike a file of zeros, a slice taken at the wrong offset does not match.
    QString makeFile(const QString& name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QRandomGenerator random(42);
        QByteArray block(64 * 1024, Qt::Uninitialized);
        // The last block is cut to what is left. For 1,048,699 bytes, sixteen blocks of 65,536
        // leave 123, of which 123 are written, and left then turns negative and ends the loop.
        for (qint64 left = size; left > 0; left -= block.size()) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block.constData(), std::min<qint64>(left, block.size()));
        }
        // The QFile goes out of scope here, which flushes and closes it, so the caller finds the
        // whole content on disk.
        return path;
    }
    // Declared before the server and so destroyed after it: the files outlive the server that
    // serves them.
    QTemporaryDir dir;
    HttpServer server;
};

// One Range header and what it must yield. Both ends of the slice are inclusive, as in
// Content-Range. The 200 rows keep the defaults 0 and -1, which mean the whole file, and the 416
// rows do not use them.
struct RangeCase {
    const char* name;
    QString range;  // "{S}" stands for the file size
    int status;
    qint64 first = 0;  // expected slice, for 200 and 206
    qint64 last = -1;  // -1: the last byte of the file
};

TEST_F(HttpServerCurlTest, RangesMatchDdSlicesOfTheFile) {
    // Not a multiple of the block size. The numbers in the rows below are written for this size,
    // whose last byte is at 1048698, so they must change along with it.
    constexpr qint64 size = 1024 * 1024 + 123;
    const QString path = makeFile(QStringLiteral("media.bin"), size);
    server.route("/media", [path](HttpResponderPtr r) -> QCoro::Task<void> {
        co_await serveFile(r, path, "video/mp4");
    });
    // Three outcomes: a range that overlaps the file gets 206, clipped to its end; one that holds
    // no byte of it gets 416; a header that is malformed, overflows or names several ranges is
    // ignored and gets the whole file. The borders are tested on both sides: 1048698 is the last
    // byte and 1048699 one too far, while 2^64 - 1 is a valid end and 2^64 is an overflow.
    const RangeCase cases[] = {
        {"bounded", "bytes=100-1099", 206, 100, 1099},
        {"first byte", "bytes=0-0", 206, 0, 0},
        {"end past the file is clipped", "bytes=1048570-9999999", 206, 1048570},
        {"open ended", "bytes=1000-", 206, 1000},
        {"last byte", "bytes=1048698-", 206, 1048698},
        {"suffix", "bytes=-500", 206, size - 500},
        {"suffix longer than the file", "bytes=-5000000", 206, 0},
        {"whitespace", "bytes= 10 - 20 ", 206, 10, 20},
        {"largest end", "bytes=0-18446744073709551615", 206, 0},
        {"start past the end", "bytes=1048699-", 416},
        {"zero suffix", "bytes=-0", 416},
        {"malformed", "bytes=abc", 200},
        {"two ranges", "bytes=0-1,5-6", 200},
        {"end before start", "bytes=5-3", 200},
        {"other unit", "items=0-5", 200},
        {"overflowing start", "bytes=18446744073709551616-", 200},
        {"overflowing suffix", "bytes=-99999999999999999999", 200},
        {"capital unit", "Bytes=0-5", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString headersFile = dir.filePath(QStringLiteral("h.txt"));
        const QString bodyFile = dir.filePath(QStringLiteral("b.bin"));
        // curl may leave no output file when the body is empty, and the previous row's body would
        // then be taken for this one's. A missing file is read as an empty body below.
        QFile::remove(bodyFile);
        // With the head going to one file and the body to another, standard output holds the
        // status code alone and can be parsed as a number.
        const ToolRun curl = runTool(QStringLiteral("curl"), {"-sS", "-D", headersFile, "-o", bodyFile, "-H", "Range: " + c.range,
                                                      "-w", "%{http_code}", url("/media")});
        ASSERT_EQ(curl.exitCode, 0) << curl.err.constData();
        EXPECT_EQ(curl.out.toInt(), c.status);
        QFile headers(headersFile);
        ASSERT_TRUE(headers.open(QIODevice::ReadOnly));
        // Header names are case-insensitive, so the head is lowered once and the expected strings
        // are written in lower case.
        const QByteArray head = headers.readAll().toLower();
        QFile body(bodyFile);
        const QByteArray bytes = body.open(QIODevice::ReadOnly) ? body.readAll() : QByteArray();
        if (c.status == 416) {
            EXPECT_TRUE(head.contains("content-range: bytes */1048699\r\n")) << head.constData();
            EXPECT_TRUE(bytes.isEmpty());
            continue;
        }
        // Resolves -1 to the last byte. The "suffix" row thus expects 1048199 to 1048698, which is
        // 500 bytes.
        const qint64 last = c.last < 0 ? size - 1 : c.last;
        if (c.status == 206) {
            EXPECT_TRUE(head.contains(QStringLiteral("content-range: bytes %1-%2/%3\r\n").arg(c.first).arg(last).arg(size).toLatin1()))
                << head.constData();
        } else {
            EXPECT_FALSE(head.contains("content-range"));
        }
        // Both ends count, hence the + 1: 100-1099 is 1000 bytes.
        EXPECT_TRUE(head.contains(QStringLiteral("content-length: %1\r\n").arg(last - c.first + 1).toLatin1()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data.
        EXPECT_TRUE(bytes == ddSlice(path, c.first, last - c.first + 1)) << "body differs from the dd slice";
    }

    // HEAD: the head of the matching GET, no body.
    const ToolRun head = runTool(QStringLiteral("curl"), {"-sS", "-I", "-H", "Range: bytes=-500", "-w", "|%{size_download}", url("/media")});
    ASSERT_EQ(head.exitCode, 0) << head.err.constData();
    const QByteArray text = head.out.toLower();
    EXPECT_TRUE(text.startsWith("http/1.1 206 partial content\r\n"));
    EXPECT_TRUE(text.contains("content-range: bytes 1048199-1048698/1048699\r\n"));
    EXPECT_TRUE(text.contains("content-length: 500\r\n"));
    // curl prints the number of body bytes it received after the bar, so "|0" shows that the
    // announced 500 bytes were not sent.
    EXPECT_TRUE(text.endsWith("|0"));
}

// A download cut off half-way and taken up with "curl -C -", and If-Range:
// the rest for the version curl names, the whole file for any other.
TEST_F(HttpServerCurlTest, CurlResumesAndIfRangeNamesTheVersion) {
    constexpr qint64 size = 1024 * 1024 + 77;
    const QString path = makeFile(QStringLiteral("media.bin"), size);
    {
        QFile f(path);
        // ReadWrite, because WriteOnly alone would truncate the file that was just filled.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A Last-Modified date counts whole seconds, so it identifies a version reliably only if
        // the file has not changed just now. An hour of age lets the date row below expect 206.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    server.route("/media", [path](HttpResponderPtr r) -> QCoro::Task<void> { co_await serveFile(r, path, "video/mp4"); });
    const QByteArray whole = ddSlice(path, 0, size);

    const QString out = dir.filePath(QStringLiteral("partial.bin"));
    {
        QFile partial(out);
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        // The block closes the file before curl measures it. With "-C -" curl takes the offset
        // from the size of the output file, so it asks for the range from 300,000 on and appends
        // the remaining 748,653 bytes.
        partial.write(whole.left(300'000));
    }
    const ToolRun resumed = runTool(QStringLiteral("curl"), {"-sS", "-C", "-", "-o", out, "-w", "%{http_code}", url("/media")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.constData();
    EXPECT_EQ(resumed.out, "206");
    QFile done(out);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_TRUE(done.readAll() == whole) << "the resumed file differs";

    const ToolRun head = runTool(QStringLiteral("curl"), {"-sS", "-I", url("/media")});
    ASSERT_EQ(head.exitCode, 0) << head.err.constData();
    QByteArray etag, date;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes. 5
    // and 14 are the lengths of "etag:" and "last-modified:".
    for (const QByteArray& line : head.out.split('\n')) {
        if (line.toLower().startsWith("etag:")) etag = line.mid(5).trimmed();
        if (line.toLower().startsWith("last-modified:")) date = line.mid(14).trimmed();
    }
    ASSERT_FALSE(etag.isEmpty());
    ASSERT_FALSE(date.isEmpty());
    // The flag tells whether the range is honoured. If-Range asks for a strong comparison, so even
    // the right tag fails once it is marked weak with W/.
    const std::pair<QByteArray, bool> rows[] = {{etag, true}, {date, true}, {"\"older\"", false}, {"W/" + etag, false}};
    for (const auto& [ifRange, partial] : rows) {
        SCOPED_TRACE(ifRange.constData());
        const QString bodyFile = dir.filePath(QStringLiteral("b.bin"));
        const ToolRun curl = runTool(QStringLiteral("curl"), {"-sS", "-o", bodyFile, "-H", "Range: bytes=1000-1999", "-H",
                                                              "If-Range: " + QString::fromLatin1(ifRange), "-w",
                                                              "%{http_code}", url("/media")});
        ASSERT_EQ(curl.exitCode, 0) << curl.err.constData();
        EXPECT_EQ(curl.out, partial ? "206" : "200");
        QFile body(bodyFile);
        ASSERT_TRUE(body.open(QIODevice::ReadOnly));
        EXPECT_TRUE(body.readAll() == (partial ? whole.mid(1000, 1000) : whole));
    }
}

// The handler holds every request until 1000 are in flight together, so the peak can be reached
// only if the server carries all those connections at once. The second thousand then has to travel
// over connections already open.
TEST_F(HttpServerCurlTest, AThousandRequestsInFlightOnKeptAliveConnections) {
    constexpr int kClients = 4;
    constexpr int kParallel = 250;   // per curl process: 1000 at once
    constexpr int kPerClient = 500;  // so each connection serves two requests
    const QString path = makeFile(QStringLiteral("small.bin"), 4096);
    const QByteArray expected = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // State shared by all runs of the handler. Once open is set it stays set, so later requests
    // pass without waiting.
    struct Gate {
        int inFlight = 0;
        int peak = 0;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    // The first 1000 requests are held until all of them are in flight.
    server.route("/gate", [gate, path](HttpResponderPtr r) -> QCoro::Task<void> {
        gate->peak = std::max(gate->peak, ++gate->inFlight);
        if (gate->inFlight >= kClients * kParallel) gate->open = true;
        // Sleeping with co_await lets the loop take in the other requests meanwhile. The wait ends
        // after about 30 s, so if the thousand never gather the test fails on the peak instead of
        // hanging.
        for (int i = 0; i < 3000 && !gate->open; ++i) co_await QCoro::sleepFor(10ms);
        co_await serveFile(r, path);
        --gate->inFlight;
    });
    std::vector<std::unique_ptr<QProcess>> curls;
    for (int c = 0; c < kClients; ++c) {
        QFile config(dir.filePath(QStringLiteral("urls%1.txt").arg(c)));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        for (int i = 0; i < kPerClient; ++i)
            config.write("url = \"" + url("/gate?n=%1").arg(i).toLatin1() + "\"\noutput = \"" +
                         dir.filePath(QStringLiteral("out%1_%2")).arg(c).arg(i).toLatin1() + "\"\n");
        // Flushes the list to disk before curl opens it.
        config.close();
        auto curl = std::make_unique<QProcess>();
        // --parallel-immediate makes curl open new connections at once instead of waiting to see
        // whether a transfer can share one. The -w line is printed once per transfer.
        curl->start(QStringLiteral("curl"), {"-sS", "--parallel", "--parallel-immediate", "--parallel-max",
                                             QString::number(kParallel), "-K",
                                             config.fileName(), "-w", "%{http_code} %{size_download} %{num_connects}\n"});
        ASSERT_TRUE(curl->waitForStarted());
        curls.push_back(std::move(curl));
    }
    std::vector<QProcess*> running;
    for (const auto& c : curls) running.push_back(c.get());
    ASSERT_TRUE(waitForProcesses(running, 120s));
    EXPECT_EQ(gate->peak, kClients * kParallel);
    int ok = 0;
    int connects = 0;
    for (const auto& c : curls) {
        EXPECT_EQ(c->exitCode(), 0) << c->readAllStandardError().constData();
        for (const QByteArray& line : c->readAllStandardOutput().split('\n')) {
            // A line reads like "200 4096 0". The empty piece after the last newline does not have
            // three parts and is skipped.
            const auto parts = line.split(' ');
            if (parts.size() != 3) continue;
            if (parts[0] == "200" && parts[1] == "4096") ++ok;
            // A transfer over a reused connection reports 0 here. Without reuse the sum would be
            // 2000, well over the 1050 allowed below.
            connects += parts[2].toInt();
        }
    }
    EXPECT_EQ(ok, kClients * kPerClient);
    // Every connection carried more than one request.
    EXPECT_LE(connects, kClients * kParallel + 50);
    int same = 0;
    for (int c = 0; c < kClients; ++c)
        for (int i = 0; i < kPerClient; i += 97) {
            QFile out(dir.filePath(QStringLiteral("out%1_%2").arg(c).arg(i)));
            if (out.open(QIODevice::ReadOnly) && out.readAll() == expected) ++same;
        }
    // Steps of 97 below 500 pick the files 0, 97, 194, 291, 388 and 485, six for each client.
    EXPECT_EQ(same, kClients * 6);
}

TEST_F(HttpServerCurlTest, ServesA4GiBSparseFileWithFlatMemory) {
    // Exactly 2^32, so a length kept in 32 bits anywhere would come out as 0.
    constexpr qint64 size = 4LL * 1024 * 1024 * 1024;
    const QString path = dir.filePath(QStringLiteral("sparse.bin"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the file without writing leaves a hole, which takes up next to no disk space
        // where the file system supports sparse files. The four bytes written at the end mark the
        // last offsets.
        ASSERT_TRUE(f.resize(size));
        f.seek(size - 4);
        f.write("tail");
    }
    server.route("/big", [path](HttpResponderPtr r) -> QCoro::Task<void> { co_await serveFile(r, path); });
    const qint64 baseline = residentBytes();
    qint64 peak = baseline;
    QTimer sampler;
    // The timer fires from the same event loop that serves the file, so memory is sampled while
    // the transfer runs.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
    sampler.start(20);
    const ToolRun whole = runTool(QStringLiteral("curl"), {"-sS", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", url("/big")});
    sampler.stop();
    ASSERT_EQ(whole.exitCode, 0) << whole.err.constData();
    EXPECT_EQ(whole.out, "200 4294967296");
    // 64 MiB leaves room for buffers but is a small fraction of the 4 GiB sent, so a server that
    // held the file in memory would fail.
    EXPECT_LT(peak - baseline, 64 * 1024 * 1024) << "resident memory grew while serving";

    // "-D -" puts the head on standard output ahead of the body, so one string holds both. The
    // range starts four bytes before 2^32.
    const ToolRun tail = runTool(QStringLiteral("curl"), {"-sS", "-D", "-", "-H", "Range: bytes=4294967292-", url("/big")});
    ASSERT_EQ(tail.exitCode, 0);
    EXPECT_TRUE(tail.out.contains("Content-Range: bytes 4294967292-4294967295/4294967296\r\n"));
    EXPECT_TRUE(tail.out.endsWith("\r\n\r\ntail"));
}

}  // namespace
}  // namespace tavro
