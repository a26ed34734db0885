// Integration tests of the loopback stream server: a private smbd behind it,
// curl, dd, ffprobe and mpv in front of it.
#include "player/corelib/tavro_smb/stream.h"

#include "player/corelib/tavro_smb/smbd_suite.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/missing_tool.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace tavro_p2p::smb {
namespace {

using tavro::test::run_program;
using tavro::test::SmbdServer;

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so a curl run
// that wrote nothing shows as empty headers and body.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The defaults describe a run that got no answer: status stays 0 when no status line could be
// read.
struct CurlResult {
    int exit_code = -1;
    int status = 0;
    std::string headers;
    std::string body;
};

// The smbd and its files are made once for the suite, the stream server anew for each test. Ports
// and tokens therefore do not carry over, which the token counts below depend on.
class StreamServerTest : public SmbdSuite {
protected:
    // 2020-01-02 03:04:05.678 UTC.
    static constexpr time_t kTenTime = 1577934245;
    // The fraction of a second, 678 ms, enters the entity tag in full but is dropped from the
    // Last-Modified date, which has whole seconds.
    static constexpr long kTenNanos = 678000000;
    // 41947361 bytes. The odd 4321 at the end leaves a last piece that fills no power-of-two
    // chunk.
    static constexpr uint64_t kLongSize = 40 * 1024 * 1024 + 4321;

    static void SetUpTestSuite() {
        start_server({{{"Media", "  valid users = daemon\n"}}, ""});
        // Without a server there is no share directory to fill, and work_ stays empty.
        if (!server_->running()) return;
        work_ = server_->share_path("Media");
        // The fixed seed gives the same bytes on every run. One generator feeds the files in turn,
        // so their contents differ, and noise makes a swapped or shifted chunk visible where zeros
        // would hide it.
        std::mt19937 generator(7);
        // 3158073 bytes. RangesMatchDdSlicesByteForByte repeats this sum as its `size`, so the two
        // must change together.
        std::string big(3 * 1024 * 1024 + 12345, '\0');
        for (char& c : big) c = static_cast<char>(generator());
        std::ofstream(work_ / "big.bin", std::ios::binary) << big;
        // The temporary stream is flushed and closed at the end of this statement. That has to
        // come before utimensat, as a later write would set the modification time to the present.
        std::ofstream(work_ / "ten.bin", std::ios::binary) << "0123456789";
        // A fixed time long past: a known entity tag, and a strong date.
        const timespec times[2] = {{kTenTime, kTenNanos}, {kTenTime, kTenNanos}};
        ::utimensat(AT_FDCWD, (work_ / "ten.bin").c_str(), times, 0);
        // Tests that fetch huge.bin repeat this length of 16 MiB.
        std::string huge(16 * 1024 * 1024, '\0');
        for (char& c : huge) c = static_cast<char>(generator());
        std::ofstream(work_ / "huge.bin", std::ios::binary) << huge;
        // Long enough for bodies to reach full-size chunks read two ahead.
        std::string long_file(kLongSize, '\0');
        for (char& c : long_file) c = static_cast<char>(generator());
        std::ofstream(work_ / "long.bin", std::ios::binary) << long_file;
        // Opening the stream is enough to create a file of no bytes.
        std::ofstream(work_ / "empty.bin", std::ios::binary);
        std::string output;
        // Four seconds at 25 frames each with a key frame every 25, so the later seek to second 2
        // has one to land on. A failure is only remembered here: the playback test alone needs the
        // clip.
        ffmpeg_ok_ = run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=4:size=320x240:rate=25",
                                  "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "mpeg4", "-g", "25",
                                  "-c:a", "aac", "-shortest", "-y", (work_ / "clip.mkv").string()},
                                 "", &output) == 0;
        // This runs last so that it covers every file, the clip included. Changing the owner
        // leaves the modification time alone, so the one set on ten.bin survives.
        for (auto& entry : std::filesystem::directory_iterator(work_)) ::chown(entry.path().c_str(), 1, 1);
    }
    void SetUp() override {
        SmbdSuite::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be looked for
        // before a server is started.
        if (IsSkipped()) return;
        boost::system::error_code error;
        stream_ = StreamServer::start(client_, Runtime::instance().io(), Runtime::instance().blocking(), error);
        ASSERT_TRUE(stream_) << error.message();
    }

    // The URL ends in a 32-character token, which the tests cut off by length. Paths are passed
    // both with and without a leading slash.
    std::string open(const std::string& path, const std::string& account = "acct") {
        auto url = stream_->open(account, target(), credentials(), path);
        EXPECT_TRUE(url);
        return url.value();
    }

    // Runs curl to its end and blocks the caller. Each call has its own directory, so several
    // threads may call it at once, as the read-ahead test does.
    CurlResult curl(const std::vector<std::string>& extra, const std::string& url) {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/tavro-curl-XXXXXX";
        ::mkdtemp(dir);
        std::filesystem::path headers = std::filesystem::path(dir) / "h", body = std::filesystem::path(dir) / "b";
        // Head and body go to separate files, so a binary body cannot mix with the header text.
        std::vector<std::string> argv = {"curl", "-s", "-D", headers.string(), "-o", body.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        CurlResult result;
        result.exit_code = run_program(argv);
        result.headers = read_text(headers);
        result.body = read_text(body);
        // Takes the number after the first space: "HTTP/1.1 206 Partial Content" gives 206. With
        // empty headers, find returns npos, npos + 1 wraps to 0, and there is nothing to parse, so
        // status stays 0.
        std::istringstream(result.headers.substr(result.headers.find(' ') + 1)) >> result.status;
        std::filesystem::remove_all(dir);
        return result;
    }

    // Reads the expected bytes straight from the disk, past both smbd and the stream server. The
    // two iflag values make skip and count mean bytes; without them they would count blocks of
    // 65536.
    static std::string dd_slice(const std::string& file, uint64_t skip, uint64_t count) {
        std::string output;
        run_program({"dd", "if=" + (work_ / file).string(), "bs=65536", "iflag=skip_bytes,count_bytes",
                     "skip=" + std::to_string(skip), "count=" + std::to_string(count), "status=none"},
                    "", &output);
        return output;
    }

    // Static because SetUpTestSuite, itself static, fills them once for all tests.
    static inline std::filesystem::path work_;
    static inline bool ffmpeg_ok_ = false;
    std::shared_ptr<StreamServer> stream_;
};

bool has_header(const std::string& headers, const std::string& line) {
    // The line end is part of the search, so "Content-Length: 1" does not match "Content-Length:
    // 10". Letter case and spacing must match as well.
    return headers.find(line + "\r\n") != std::string::npos;
}

// Sends `bytes` on a fresh connection to 127.0.0.1:port and returns all that
// comes back until the server closes (or `wait` passes).
std::string raw_exchange(uint16_t port, const std::string& bytes,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
    const int fd = tavro::test::connectLoopback(port);
    // A failed connection gives the same empty string as a server that closes without a word.
    if (fd < 0) return {};
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The limit
    // applies to each recv, not to the exchange as a whole.
    timeval timeout{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // With MSG_NOSIGNAL, a peer that has already closed causes an error here instead of a SIGPIPE
    // that would end the test program. Empty `bytes` makes a connection that stays silent.
    if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is the server's close, a negative value an error or the time-out; what came before
        // is returned either way.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Without a line end, find gives npos and the whole text is returned, so an empty response stays
// empty.
std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

TEST_F(StreamServerTest, RangesMatchDdSlicesByteForByte) {
    std::string url = open("/big.bin");
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(stream_->port()) + "/smb/", 0), 0u);
    const uint64_t size = 3 * 1024 * 1024 + 12345;
    struct Row {
        const char* range;  // nullptr: no Range header
        int status;
        uint64_t first, count;
    };
    // Range ends are inclusive: 1048570-2097160 is 2097160 - 1048570 + 1 = 1048591 bytes and
    // crosses two 1 MiB boundaries. An end past the file is cut to its last byte, and a suffix
    // longer than the file means all of it, still as a 206.
    const Row rows[] = {
        {nullptr, 200, 0, size},
        {"bytes=0-0", 206, 0, 1},
        {"bytes=0-1048575", 206, 0, 1048576},
        {"bytes=1048570-2097160", 206, 1048570, 1048591},
        {"bytes=3000000-", 206, 3000000, size - 3000000},
        {"bytes=-100", 206, size - 100, 100},
        {"bytes=-99999999", 206, 0, size},
        {"bytes=100-99999999999", 206, 100, size - 100},
        {"bytes=0-1,4-5", 200, 0, size},   // several ranges: ignored
        {"bytes=3-1", 200, 0, size},       // end before start: ignored
        {"bytes=99999999999999999999-", 200, 0, size},  // past 64 bits: ignored
    };
    for (const Row& row : rows) {
        std::vector<std::string> extra;
        if (row.range) extra = {"-H", std::string("Range: ") + row.range};
        CurlResult result = curl(extra, url);
        SCOPED_TRACE(row.range ? row.range : "no range");
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.status, row.status);
        EXPECT_TRUE(has_header(result.headers, "Content-Length: " + std::to_string(row.count)));
        EXPECT_TRUE(has_header(result.headers, "Accept-Ranges: bytes"));
        EXPECT_TRUE(has_header(result.headers, "Content-Type: application/octet-stream"));
        // The last position is inclusive, hence the minus one: first 0 and count 1 read "bytes
        // 0-0/3158073".
        if (row.status == 206) {
            EXPECT_TRUE(has_header(result.headers, "Content-Range: bytes " + std::to_string(row.first) + "-" +
                                                      std::to_string(row.first + row.count - 1) + "/" +
                                                      std::to_string(size)));
        }
        // Compared inside EXPECT_TRUE so that a failure prints a short note and not megabytes of
        // binary data.
        EXPECT_TRUE(result.body == dd_slice("big.bin", row.first, row.count)) << "body differs";
    }

    // Bodies of many chunks, starting on and off a chunk boundary, ending short
    // of the file or at its end.
    std::string huge_url = open("/huge.bin");
    const uint64_t huge_size = 16 * 1024 * 1024;
    // The second span starts one byte before a 1 MiB boundary and the last one starts one byte
    // before another; both run to the end of the file. The third covers bytes 5 to 9437191 and
    // stops well short of it.
    const std::pair<uint64_t, uint64_t> spans[] = {
        {0, huge_size}, {1048575, huge_size - 1048575}, {5, 9 * 1048576 + 3}, {huge_size - 5 * 1048576 - 1, 5 * 1048576 + 1}};
    for (auto [first, count] : spans) {
        SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(count));
        CurlResult result = curl({"-H", "Range: bytes=" + std::to_string(first) + "-" + std::to_string(first + count - 1)},
                                 huge_url);
        // The first span is the whole file, yet it was asked for as a range, so it too is answered
        // with 206.
        EXPECT_EQ(result.status, 206);
        EXPECT_EQ(result.body.size(), count);
        EXPECT_TRUE(result.body == dd_slice("huge.bin", first, count)) << "body differs";
    }

    // Offset `size` is one past the last byte, the smallest start that cannot be served. The
    // answer names the real size in place of a range.
    CurlResult unsatisfiable = curl({"-H", "Range: bytes=" + std::to_string(size) + "-"}, url);
    EXPECT_EQ(unsatisfiable.status, 416);
    EXPECT_TRUE(has_header(unsatisfiable.headers, "Content-Range: bytes */" + std::to_string(size)));
    EXPECT_TRUE(has_header(unsatisfiable.headers, "Content-Length: 0"));
}

TEST_F(StreamServerTest, SmallAndEmptyFiles) {
    std::string ten = open("ten.bin");
    struct Row {
        const char* range;
        int status;
        const char* content_range;
        const char* body;
    };
    // For ten bytes the suffix -3 starts at 10 - 3 = 7, and -20 is cut to the whole file. A start
    // of 10 is already past the last position, 9.
    for (Row row : {Row{"bytes=0-0", 206, "bytes 0-0/10", "0"}, Row{"bytes=5-", 206, "bytes 5-9/10", "56789"},
                    Row{"bytes=-3", 206, "bytes 7-9/10", "789"}, Row{"bytes=-20", 206, "bytes 0-9/10", "0123456789"},
                    Row{"bytes=10-", 416, "bytes */10", ""}}) {
        CurlResult result = curl({"-H", std::string("Range: ") + row.range}, ten);
        EXPECT_EQ(result.status, row.status) << row.range;
        EXPECT_TRUE(has_header(result.headers, std::string("Content-Range: ") + row.content_range)) << row.range;
        EXPECT_EQ(result.body, row.body) << row.range;
    }

    std::string empty = open("empty.bin");
    CurlResult whole = curl({}, empty);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(has_header(whole.headers, "Content-Length: 0"));
    // An empty file has no byte 0, so even "0-" cannot be met, while the same file without a Range
    // is a plain 200 of length 0.
    CurlResult ranged = curl({"-H", "Range: bytes=0-"}, empty);
    EXPECT_EQ(ranged.status, 416);
    EXPECT_TRUE(has_header(ranged.headers, "Content-Range: bytes */0"));
}

TEST_F(StreamServerTest, MethodsPathsAndTokens) {
    std::string url = open("ten.bin");
    // Splits the URL into the token and everything before it, so that `base` ends in "/smb/".
    std::string token = url.substr(url.size() - 32);
    std::string base = url.substr(0, url.size() - 32);

    CurlResult head = curl({"-I"}, url);
    CurlResult get = curl({}, url);
    EXPECT_EQ(head.status, 200);
    // Compares the whole header text, order included. A header whose value changes from one
    // request to the next would break this.
    EXPECT_EQ(head.headers, get.headers);
    EXPECT_EQ(curl({"-X", "POST", "-d", "x"}, url).status, 405);

    std::string upper = token;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // In turn: one character too few, one too many, the wrong letter case, a token of the right
    // length that was not issued, and the real token below another path, where the final "smb/" of
    // `base` is replaced.
    for (const std::string& bad : {base + token.substr(1), base + token + "0", base + upper,
                                   base + std::string(32, '0'), base.substr(0, base.size() - 4) + "xyz/" + token}) {
        CurlResult result = curl({}, bad);
        EXPECT_EQ(result.status, 404) << bad;
        EXPECT_TRUE(has_header(result.headers, "Content-Length: 0"));
    }
    // A query string is not part of the path.
    EXPECT_EQ(curl({}, url + "?t=1").status, 200);

    // Opening a path that does not exist still yields a URL; the miss shows only when it is
    // fetched.
    std::string missing = open("/no/such/file.mkv");
    EXPECT_EQ(curl({}, missing).status, 404);

    // Each open issues a new token; closing the account forgets all of them.
    std::string again = open("ten.bin");
    EXPECT_NE(again, url);
    // The same file under a second account name. Closing "acct" drops the tokens of `url`,
    // `missing` and `again`, and this one is left as the single token counted at the end.
    std::string other = open("ten.bin", "other");
    stream_->close_account("acct");
    EXPECT_EQ(curl({}, url).status, 404);
    EXPECT_EQ(curl({}, again).status, 404);
    EXPECT_EQ(curl({}, other).status, 200);
    EXPECT_EQ(stream_->token_count(), 1u);
}

// A GET of `url` on a connection whose small receive buffer keeps the server
// from writing far ahead of the reader. Returns the socket once the head has
// arrived; `received` holds what came so far.
int slow_get(uint16_t port, const std::string& url, std::string& received) {
    // The socket is returned open and belongs to the caller, who hands it to rest_of_body to be
    // closed.
    const int fd = tavro::test::connectLoopback(port, 32 * 1024);
    if (fd < 0) return -1;
    // The ten seconds stay set on the socket, so they also bound each later recv of the caller.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The request line carries only the path, so the scheme, host and port are cut off.
    std::string request = "GET " + url.substr(url.find("/smb/")) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), 0);
    char buffer[16384];
    // Waits for the blank line and at least one body byte: with the blank line at 200, the size
    // must reach 205. Testing for npos first keeps npos + 5 from wrapping to a small number.
    while (received.find("\r\n\r\n") == std::string::npos || received.size() < received.find("\r\n\r\n") + 5) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return fd;
}

// Reads until the server closes, the body is complete, or nothing comes for
// the socket's time-out; returns the body.
std::string rest_of_body(int fd, std::string received, std::size_t length) {
    char buffer[16384];
    // The blank line must already be in `received`; without it npos + 4 would wrap to 3 and cut
    // the text in the wrong place.
    const std::size_t head_end = received.find("\r\n\r\n") + 4;
    // Stops at the full length because a kept-alive connection stays open after the body, and one
    // more recv would then only wait for the time-out.
    while (received.size() < head_end + length) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return received.substr(head_end);
}

TEST_F(StreamServerTest, ClosingTheAccountMidBodyEndsTheResponseShort) {
    const std::size_t size = 16 * 1024 * 1024;
    std::string url = open("huge.bin");
    std::string received;
    int fd = slow_get(stream_->port(), url, received);
    ASSERT_GE(fd, 0);
    ASSERT_NE(received.find("\r\n\r\n"), std::string::npos);
    // Copied before the close, so the checks below see the head as it was sent while the account
    // was open.
    std::string head = received.substr(0, received.find("\r\n\r\n") + 4);
    // The small receive buffer matters here: it keeps most of the 16 MiB unsent, so the close
    // falls in the middle of the body.
    stream_->close_account("acct");
    std::string body = rest_of_body(fd, received, size);

    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_TRUE(has_header(head, "Content-Length: " + std::to_string(size)));
    EXPECT_LT(body.size(), size);  // ended short, never padded
    // What did arrive must be an exact prefix of the file, whatever its length.
    EXPECT_TRUE(body == dd_slice("huge.bin", 0, body.size()));
    EXPECT_EQ(curl({}, url).status, 404);
}

TEST_F(StreamServerTest, AReaderThatPausesGetsTheWholeBody) {
    // While the client does not read, the server's reading from the share
    // stops with the channel full; each pause must be followed by the rest.
    const std::size_t size = 16 * 1024 * 1024;
    std::string url = open("huge.bin");
    std::string received;
    int fd = slow_get(stream_->port(), url, received);
    ASSERT_GE(fd, 0);
    char buffer[16384];
    for (int pause = 0; pause < 3; ++pause) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Each round takes at least 3 MiB, so the three use some 9 of the 16 MiB and leave a good
        // part for rest_of_body.
        for (std::size_t taken = 0; taken < 3 * 1024 * 1024;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0);
            received.append(buffer, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
        }
    }
    std::string body = rest_of_body(fd, received, size);
    EXPECT_EQ(body.size(), size);
    EXPECT_TRUE(body == dd_slice("huge.bin", 0, size)) << "body differs";
}

TEST_F(StreamServerTest, LongBodiesReadAheadStayInOrderSideBySide) {
    // Several long responses of one file at once, each reading ahead of what
    // it writes, and one reader that stalls with the read-ahead full: every
    // body is its own slice of the file, whole and in order.
    const std::string url = open("long.bin");
    const uint64_t mib = 1024 * 1024;
    const std::pair<uint64_t, uint64_t> spans[] = {
        {0, kLongSize},                        // the whole file
        {7, 30 * mib + 11},                    // off a chunk boundary at both ends
        {kLongSize - 21 * mib - 1, 21 * mib + 1},  // to the end, from an odd offset
        {3 * mib + 5, 17 * mib},               // just into the long phase
    };
    // Sized before the threads start, so each writes to its own element and the vector never moves
    // under them.
    std::vector<CurlResult> results(std::size(spans));
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < std::size(spans); ++i) {
        // `i` is captured by value because the loop goes on changing it. Everything else is shared
        // by reference and must outlive the threads.
        readers.emplace_back([&, i] {
            const auto [first, count] = spans[i];
            results[i] = curl({"-H", "Range: bytes=" + std::to_string(first) + "-" + std::to_string(first + count - 1)},
                              url);
        });
    }

    std::string received;
    // A fifth reader, on the test's own thread, runs beside the four curls.
    const int fd = slow_get(stream_->port(), url, received);
    ASSERT_GE(fd, 0);
    char buffer[16384];
    // The marks count head and body together. The last pause, at 34 MiB, still leaves about 6 MiB
    // that must follow it.
    for (std::size_t pause : {18 * mib, 26 * mib, 34 * mib}) {
        while (received.size() < pause) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0);
            received.append(buffer, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string stalled = rest_of_body(fd, received, kLongSize);
    // The results may be read only after the join, which also makes the threads' writes visible
    // here.
    for (std::thread& reader : readers) reader.join();

    EXPECT_EQ(stalled.size(), kLongSize);
    EXPECT_TRUE(stalled == dd_slice("long.bin", 0, kLongSize)) << "stalled body differs";
    for (std::size_t i = 0; i < std::size(spans); ++i) {
        const auto [first, count] = spans[i];
        SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(count));
        EXPECT_EQ(results[i].status, 206);
        EXPECT_EQ(results[i].body.size(), count);
        EXPECT_TRUE(results[i].body == dd_slice("long.bin", first, count)) << "body differs";
    }
}

TEST_F(StreamServerTest, ClientLeavingMidBodyReleasesTheResponse) {
    std::string url = open("big.bin");
    std::string token = url.substr(url.size() - 32);
    // The length announced in the head is far over 1000 bytes, so curl leaves while the server
    // still has a body to send.
    CurlResult partial = curl({"--max-filesize", "1000", "-r", "0-"}, url);  // curl gives up after the head
    (void)partial;
    // The token must go on serving others after one client has walked away.
    CurlResult first = curl({"-H", "Range: bytes=0-99"}, url);
    EXPECT_EQ(first.status, 206);
    bool released = false;
    // The server notices the lost client in its own time, so this asks up to 200 times, 10 ms
    // apart, about two seconds in all.
    for (int i = 0; i < 200 && !released; ++i) {
        // An answer without a value, as for an unknown token, does not equal 0 and so does not
        // pass for a release.
        released = stream_->active_responses(token) == 0u;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(released);
}

TEST_F(StreamServerTest, FfprobeAndMpvPlayTheUrlWithASeek) {
    if (!ffmpeg_ok_) TAVRO_SKIP_MISSING_TOOL() << "ffmpeg could not make the test clip";
    std::string url = open("clip.mkv");
    std::string output;
    // These options print the bare duration, with no section or key name, so that std::stod can
    // read it.
    ASSERT_EQ(run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", url}, "",
                          &output),
              0)
        << output;
    EXPECT_NEAR(std::stod(output), 4.0, 0.2);

    std::string log;
    // The null outputs need neither display nor sound device. Starting at second 2 makes mpv seek
    // over HTTP, and ten frames are enough to show that it decodes.
    int code = run_program({"mpv", "--no-config", "--vo=null", "--ao=null", "--frames=10", "--start=2",
                            "--msg-level=all=info", url},
                           "", &log);
    EXPECT_EQ(code, 0) << log;
    // The exit code alone is not relied on; the log must be free of failure messages too.
    EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
}

TEST_F(StreamServerTest, HealKeepsAWorkingListenerAndRebindsABrokenOne) {
    // Starts heal() on the runtime's io context and blocks this thread until it is done.
    auto run = [&] {
        return boost::asio::co_spawn(Runtime::instance().io(), stream_->heal(), boost::asio::use_future).get();
    };
    std::string url = open("ten.bin");
    uint16_t port = stream_->port();
    HealResult healthy = run();
    ASSERT_TRUE(healthy.outcome);
    EXPECT_EQ(*healthy.outcome, HealOutcome::healthy);

    // Stops the listener to stand for a broken one; the short sleep gives that time to take effect
    // before heal() looks.
    stream_->stop_accepting();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HealResult same = run();
    ASSERT_TRUE(same.outcome) << same.error;
    EXPECT_EQ(*same.outcome, HealOutcome::rebound_same_port);
    // Keeping the port is what keeps URLs already handed out working, as the fetch of the old
    // `url` shows.
    EXPECT_EQ(stream_->port(), port);
    EXPECT_EQ(curl({}, url).status, 200);

    // Someone else takes the port meanwhile: a new one is chosen.
    stream_->stop_accepting();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The bind succeeds only if the stopped listener has let go of its port. From here on heal()
    // cannot have it back.
    ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(squatter, 1);
    HealResult moved = run();
    ::close(squatter);
    ASSERT_TRUE(moved.outcome) << moved.error;
    EXPECT_EQ(*moved.outcome, HealOutcome::rebound_new_port);
    EXPECT_NE(stream_->port(), port);
    // The old URL names the lost port, but its token outlives the move, so the test joins it to
    // the new port.
    std::string token = url.substr(url.size() - 32);
    EXPECT_EQ(curl({}, "http://127.0.0.1:" + std::to_string(stream_->port()) + "/smb/" + token).status, 200);
    EXPECT_EQ(open("ten.bin").find(":" + std::to_string(stream_->port()) + "/"), std::string("http://127.0.0.1").size());
}

TEST_F(StreamServerTest, RequestsThatAreNotCleanAreRefusedAndIfRangeSendsTheWholeFile) {
    const std::string url = open("ten.bin");
    const std::string path = url.substr(url.find("/smb/"));
    const std::string port = std::to_string(stream_->port());
    char hex[32];
    // The modification time in nanoseconds, in hex. The cast comes before the multiplication, so
    // the product of about 1.58e18 is formed in unsigned 64 bits, where it fits.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(kTenTime) * 1000000000ULL + kTenNanos);
    const std::string etag = "\"a-" + std::string(hex) + "\"";
    struct Row {
        const char* name;
        std::string request;
        std::string status;
    };
    // The HTTP/1.1 rows that expect a body send "Connection: close", so raw_exchange ends with the
    // server's close and not with its own time-out. If-Range keeps the range only when its tag or
    // date matches the file; otherwise the range is ignored and the whole file comes.
    const std::vector<Row> rows = {
        {"HTTP/1.1 without Host", "GET " + path + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"not a request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"bare CR inside a header value", "GET " + path + " HTTP/1.1\r\nHost: h\r\nX-A: a\rb\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"absolute-form target", "GET http://127.0.0.1:" + port + path + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK"},
        {"HTTP/1.0 needs no Host", "GET " + path + " HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK"},
        {"folded header line", "GET " + path + " HTTP/1.1\r\nHost: h\r\nX-A: a\r\n b\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"folded with a tab", "GET " + path + " HTTP/1.1\r\nHost: h\r\nX-A: a\r\n\tb\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"transfer coding not ending in chunked",
         "POST " + path + " HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"If-Range with another tag",
         "GET " + path + " HTTP/1.1\r\nHost: h\r\nRange: bytes=2-3\r\nIf-Range: \"x\"\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK"},
        {"If-Range with the tag",
         "GET " + path + " HTTP/1.1\r\nHost: h\r\nRange: bytes=2-3\r\nIf-Range: " + etag + "\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 206 Partial Content"},
        {"If-Range with the date",
         "GET " + path + " HTTP/1.1\r\nHost: h\r\nRange: bytes=2-3\r\nIf-Range: Thu, 02 Jan 2020 03:04:05 GMT\r\n"
         "Connection: close\r\n\r\n",
         "HTTP/1.1 206 Partial Content"},
        {"Range alone", "GET " + path + " HTTP/1.1\r\nHost: h\r\nRange: bytes=2-3\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 206 Partial Content"},
    };
    for (const Row& row : rows) {
        const std::string response = raw_exchange(stream_->port(), row.request);
        EXPECT_EQ(status_line(response), row.status) << row.name;
        // The spaces around the number tie the match to the status code. The body must directly
        // follow the blank line and end the response.
        if (row.status.find(" 200 ") != std::string::npos) {
            EXPECT_TRUE(response.ends_with("\r\n\r\n0123456789")) << row.name;
        }
        // Bytes 2 to 3 of "0123456789" are "23".
        if (row.status.find(" 206 ") != std::string::npos) EXPECT_TRUE(response.ends_with("\r\n\r\n23")) << row.name;
        // " 20" matches both 200 and 206, so whole and partial answers must carry the same tag and
        // date, while the refusals are passed over.
        if (row.status.find(" 20") != std::string::npos) {
            EXPECT_NE(response.find("ETag: " + etag + "\r\n"), std::string::npos) << row.name << response;
            EXPECT_NE(response.find("Last-Modified: Thu, 02 Jan 2020 03:04:05 GMT\r\n"), std::string::npos) << row.name;
        }
    }
}

// A reader that asks for a large file and never reads is cut off after the
// send timeout: its response ends and its chunks go back.
TEST_F(StreamServerTest, AReaderThatTakesNothingIsCutOff) {
    // Starts from the defaults so that only the send limit differs, on a server of its own beside
    // stream_.
    StreamServer::Timing timing = StreamServer::kDefaultTiming;
    timing.send_timeout = std::chrono::milliseconds(300);
    boost::system::error_code error;
    auto strict = StreamServer::start(client_, Runtime::instance().io(), Runtime::instance().blocking(), error, timing);
    ASSERT_TRUE(strict);
    const std::string url = strict->open("acct", target(), credentials(), "huge.bin").value();
    const std::string token = url.substr(url.size() - 32);
    // With a receive buffer this small the client's side fills almost at once, and the server's
    // writes soon have nowhere to go.
    const int fd = tavro::test::connectLoopback(strict->port(), 4096);
    ASSERT_GE(fd, 0);
    const std::string request = "GET " + url.substr(url.find("/smb/")) + " HTTP/1.1\r\nHost: h\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    // The response starts, then stalls on the full socket, then ends.
    bool started = false;
    // The start must be seen first: before the response begins the count is also 0 and would look
    // like its end. A missing count is read as 0, not yet started.
    for (int i = 0; i < 500 && !started; ++i) {
        started = strict->active_responses(token).value_or(0) > 0;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        // Here a missing count is read as 1, still running, so an unknown token cannot pass for an
        // ended response. The wait lasts up to about ten seconds.
        ended = strict->active_responses(token).value_or(1) == 0;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the response still runs for a reader that takes nothing";
    // What the reader gets is a cut body: far less than the file.
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::size_t got = 0;
    char buffer[65536];
    // The socket no longer blocks, so the loop takes what is buffered and stops at the close or
    // when nothing is left.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got += std::size_t(n);
    EXPECT_LT(got, std::size_t(16 * 1024 * 1024));
    ::close(fd);
}

TEST_F(StreamServerTest, SlowIdleAndSurplusConnectionsAreLetGo) {
    StreamServer::Timing timing = StreamServer::kDefaultTiming;
    // Far below the five seconds raw_exchange waits, so it is the server that ends these exchanges
    // and not the client's time-out.
    timing.header_timeout = std::chrono::milliseconds(300);
    timing.idle_timeout = std::chrono::milliseconds(300);
    timing.max_connections = 3;
    boost::system::error_code error;
    auto strict = StreamServer::start(client_, Runtime::instance().io(), Runtime::instance().blocking(), error, timing);
    ASSERT_TRUE(strict);
    const std::string url = strict->open("acct", target(), credentials(), "ten.bin").value();
    const std::string path = url.substr(url.find("/smb/"));

    // Half a request: 408 once the header time is up. Nothing at all: closed.
    EXPECT_EQ(status_line(raw_exchange(strict->port(), "GET " + path + " HTTP/1.1\r\nHost")),
              "HTTP/1.1 408 Request Timeout");
    // A connection that sent no byte gets no 408, just the close.
    EXPECT_EQ(raw_exchange(strict->port(), ""), "");
    // A keep-alive connection that asks nothing more is closed after the idle time.
    const std::string kept = raw_exchange(strict->port(), "GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(status_line(kept), "HTTP/1.1 200 OK");
    // Ending in the file's bytes shows that nothing was sent after the answer, not even an error,
    // before the idle close.
    EXPECT_TRUE(kept.ends_with("0123456789"));

    // Three silent connections hold every slot: a fourth is answered 503.
    StreamServer::Timing capped_timing = StreamServer::kDefaultTiming;
    // Default times here: with the 300 ms of `strict`, the silent holders could be closed before
    // the fourth connection comes.
    capped_timing.max_connections = 3;
    auto capped = StreamServer::start(client_, Runtime::instance().io(), Runtime::instance().blocking(), error,
                                      capped_timing);
    ASSERT_TRUE(capped);
    const std::string capped_url = capped->open("acct", target(), credentials(), "ten.bin").value();
    const std::string capped_path = capped_url.substr(capped_url.find("/smb/"));
    std::vector<int> holders;
    for (int i = 0; i < 3; ++i) {
        const int fd = tavro::test::connectLoopback(capped->port());
        ASSERT_GE(fd, 0);
        holders.push_back(fd);
    }
    EXPECT_EQ(status_line(raw_exchange(capped->port(), "GET " + capped_path + " HTTP/1.1\r\nHost: h\r\n\r\n")),
              "HTTP/1.1 503 Service Unavailable");
    for (int fd : holders) ::close(fd);
    // Their slots come back once the server has seen them go.
    std::string answer;
    // Until a slot is free the answer may still be 503, so it tries again up to 100 times.
    // HTTP/1.0 makes the server close after its answer, and each try returns quickly.
    for (int attempt = 0; attempt < 100 && status_line(answer) != "HTTP/1.0 200 OK"; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = raw_exchange(capped->port(), "GET " + capped_path + " HTTP/1.0\r\n\r\n");
    }
    EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK");
}

TEST_F(StreamServerTest, IdleTokensExpireAndIdleFilesAreReleased) {
    boost::system::error_code error;
    // The 300 ms sleep below is longer than the first two times and shorter than the third, 1500
    // ms; the 2500 ms sleep is longer than all three.
    auto quick = StreamServer::start(client_, Runtime::instance().io(), Runtime::instance().blocking(), error,
                                     {std::chrono::milliseconds(50), std::chrono::milliseconds(100),
                                      std::chrono::milliseconds(1500)});
    ASSERT_TRUE(quick);
    auto url = quick->open("acct", target(), credentials(), "ten.bin").value();
    EXPECT_EQ(curl({}, url).status, 200);
    // Once the cached file has been released its session may be swept; the
    // token still serves until it has been idle for its limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(curl({}, url).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(curl({}, url).status, 404);
    // An expired token is removed from the server's count, not merely refused.
    EXPECT_EQ(quick->token_count(), 0u);
}

}  // namespace
}  // namespace tavro_p2p::smb
