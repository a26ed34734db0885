// Readers that ask the loopback stream server for a file and never read:
// resident memory of this process (which holds the stream server) before,
// with every reader stalled, and after the server cut them off. A private
// smbd serves a 64 MiB file.
//
// Usage: smb_slow_readers_bench [readers, default 200] [send timeout s, default 10]
#include "player/corelib/tavro_smb/runtime.h"
#include "player/corelib/tavro_smb/stream.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/smbd_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavro_p2p::smb;
using tavro::test::SmbdServer;

namespace {

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives this value in kB: "VmRSS: 51200 kB" becomes 50 MiB, as stod skips the
    // leading blanks and stops at the unit. Without such a line the answer is 0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both ends of an accepted connection live in this process, so each reader costs two
    // descriptors and the descriptor limit bounds this count.
    const int readers = argc > 1 ? std::stoi(argv[1]) : 200;
    const int timeoutSeconds = argc > 2 ? std::stoi(argv[2]) : 10;
    SmbdServer server({{{"Media", "  valid users = daemon\n"}}, ""});
    if (!server.running()) {
        std::fprintf(stderr, "smbd cannot start: %s\n", server.error().c_str());
        return 1;
    }
    const auto file = server.share_path("Media") / "film.bin";
    {
        // The inner scope closes the file, so all 64 blocks of 1 MiB are flushed before it is
        // served.
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) out.write(block.data(), std::streamsize(block.size()));
    }
    ::chown(file.c_str(), 1, 1);

    // Only the send timeout changes; the other timings keep the server's defaults.
    StreamTiming timing = StreamServer::kDefaultTiming;
    timing.send_timeout = std::chrono::seconds(timeoutSeconds);
    auto client = SmbClient::create(Runtime::instance().io(), Runtime::instance().blocking());
    boost::system::error_code error;
    auto stream = StreamServer::start(client, Runtime::instance().io(), Runtime::instance().blocking(), error, timing);
    const std::string url =
        stream->open("bench", {"127.0.0.1", server.port(), "Media"}, {server.user(), server.password(), std::nullopt},
                     "film.bin")
            .value();
    // The request line needs the path alone, so scheme, host and port are cut off. A URL without
    // /smb/ would make substr throw.
    const std::string request = "GET " + url.substr(url.find("/smb/")) + " HTTP/1.1\r\nHost: h\r\n\r\n";
    // Lets start-up work settle, so that it counts in the baseline and not as reader cost.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = residentMiB();

    std::vector<int> fds;
    for (int i = 0; i < readers; ++i) {
        const int fd = tavro::test::connectLoopback(stream->port(), 4096);
        if (fd < 0) continue;
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // The socket stays open and is never read, so its buffers fill and the server's sends stop
        // making progress.
        fds.push_back(fd);
    }
    // Samples halfway to the cut-off: 5 s for a timeout of 10. The minimum of 1 keeps a timeout of
    // 1 from giving no wait.
    std::this_thread::sleep_for(std::chrono::seconds(std::max(1, timeoutSeconds / 2)));
    const double stalled = residentMiB();
    // With the wait above this reaches 18 s for a timeout of 10, well past the cut-off.
    std::this_thread::sleep_for(std::chrono::seconds(timeoutSeconds + 3));
    const double after = residentMiB();
    // Closed only after the last sample; closing earlier would let the readers' leaving free the
    // memory instead of the timeout.
    for (int fd : fds) ::close(fd);
    // Divides by the connections made, not those asked for, and by at least 1 if none succeeded.
    // Growth from 40 to 90 MiB over 200 readers prints 0.25 MiB each.
    std::printf("%d readers that never read: RSS %.0f MiB before, %.0f MiB while stalled (%.2f MiB per reader), "
                "%.0f MiB after the %d s cut-off\n",
                int(fds.size()), before, stalled, (stalled - before) / std::max<std::size_t>(1, fds.size()), after,
                timeoutSeconds);
    return 0;
}
