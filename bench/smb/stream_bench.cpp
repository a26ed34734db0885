// Sequential read of a 1 GiB file from a private smbd: through the loopback
// stream server with curl, and with `smbclient -c get` of the same file, in
// the same run. Prints both rates, their ratio (goal: at least 0.9) and the CPU
// time per GiB of each client side: our process (the stream server, which
// holds the SMB client) and smbclient. The two alternate for a few rounds
// (default 3), taking turns at going first, so that a burst of load elsewhere
// on the machine shows as one odd round; the last line gives the median of
// each figure.
//
// Usage: smb_stream_bench [bytes [rounds]]
#include "player/corelib/tavro_smb/runtime.h"
#include "player/corelib/tavro_smb/stream.h"
#include "tests/support/smbd_server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

using namespace tavro_p2p::smb;
using tavro::test::run_program;
using tavro::test::SmbdServer;

namespace {

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds_of(const std::vector<std::string>& argv) {
    auto start = std::chrono::steady_clock::now();
    std::string output;
    int code = run_program(argv, "", &output);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0) std::fprintf(stderr, "%s failed (%d): %s\n", argv[0].c_str(), code, output.c_str());
    return code == 0 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t size = argc > 1 ? std::stoull(argv[1]) : (1ull << 30);
    const int rounds = std::max(1, argc > 2 ? std::stoi(argv[2]) : 3);
    SmbdServer server({{{"Media", "  valid users = daemon\n"}}, ""});
    if (!server.running()) {
        std::fprintf(stderr, "smbd cannot start: %s\n", server.error().c_str());
        return 1;
    }
    auto file = server.share_path("Media") / "big.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
        for (uint64_t written = 0; written < size; written += block.size()) {
            block[0] = static_cast<char>(written >> 20);
            out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), size - written)));
        }
    }
    ::chown(file.c_str(), 1, 1);
    // Warm the page cache so both readers see the same server-side cost.
    run_program({"cat", file.string()}, "", nullptr);

    auto client = SmbClient::create(Runtime::instance().io(), Runtime::instance().blocking());
    boost::system::error_code error;
    auto stream = StreamServer::start(client, Runtime::instance().io(), Runtime::instance().blocking(), error);
    auto url = stream->open("bench", {"127.0.0.1", server.port(), "Media"},
                            {server.user(), server.password(), std::nullopt}, "big.bin");

    char auth_path[] = "/tmp/tavro-bench-auth-XXXXXX";
    int fd = ::mkstemp(auth_path);
    std::string auth = "username = " + server.user() + "\npassword = " + server.password() + "\n";
    ::write(fd, auth.data(), auth.size());
    ::close(fd);

    double mib = static_cast<double>(size) / (1 << 20);
    double gib = mib / 1024;
    std::printf("file: %.0f MiB, %d rounds\n", mib, rounds);
    struct Round {
        double ours_rate, ours_cpu, reference_rate, reference_cpu, ratio;
    };
    std::vector<Round> measured;
    for (int round = 0; round < rounds; ++round) {
        // Ours first in odd rounds, smbclient first in even ones.
        double ours = 0, ours_cpu = 0, reference = 0, reference_cpu = 0;
        const auto run_ours = [&] {
            const double self_before = cpu_seconds(RUSAGE_SELF);
            ours = seconds_of({"curl", "-s", "-o", "/dev/null", url.value()});
            ours_cpu = cpu_seconds(RUSAGE_SELF) - self_before;
        };
        const auto run_reference = [&] {
            const double children_before = cpu_seconds(RUSAGE_CHILDREN);
            reference = seconds_of({"smbclient", "-s", server.config_path().string(), "-p",
                                    std::to_string(server.port()), "-A", auth_path, "//127.0.0.1/Media", "-c",
                                    "get big.bin /dev/null"});
            reference_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
        };
        if (round % 2 == 0) {
            run_ours();
            run_reference();
        } else {
            run_reference();
            run_ours();
        }
        if (ours <= 0 || reference <= 0) {
            ::unlink(auth_path);
            return 1;
        }
        Round r{mib / ours, ours_cpu / gib, mib / reference, reference_cpu / gib, reference / ours};
        measured.push_back(r);
        std::printf("round %d: loopback server + curl %.1f MiB/s, server CPU %.2f s/GiB; "
                    "smbclient get %.1f MiB/s, smbclient CPU %.2f s/GiB; ratio %.2f\n",
                    round + 1, r.ours_rate, r.ours_cpu, r.reference_rate, r.reference_cpu, r.ratio);
        std::fflush(stdout);
    }
    ::unlink(auth_path);
    auto median = [&measured](double Round::*field) {
        std::vector<double> values;
        for (const Round& r : measured) values.push_back(r.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("loopback server + curl: %.1f MiB/s, server CPU %.2f s/GiB (median)\n", median(&Round::ours_rate),
                median(&Round::ours_cpu));
    std::printf("smbclient get:          %.1f MiB/s, smbclient CPU %.2f s/GiB (median)\n",
                median(&Round::reference_rate), median(&Round::reference_cpu));
    std::printf("ratio: %.2f (median; goal >= 0.90)\n", median(&Round::ratio));
    return 0;
}
