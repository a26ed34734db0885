#pragma once

// A private smbd for tests and benchmarks: generated smb.conf in a temporary
// folder (private, lock, state, cache and pid folders all inside it), a free
// port on 127.0.0.1, one user in its own passdb. Stopped and removed on
// destruction.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavro::test {

class SmbdServer {
public:
    struct Share {
        std::string name;
        std::string options;  // extra smb.conf lines, e.g. "printable = yes"
    };
    struct Options {
        std::vector<Share> shares;  // every share's path is <root>/<name>
        std::string global_options;  // extra [global] lines
        std::string address = "127.0.0.1";  // the loopback address smbd binds
    };

    // Starts smbd; on failure `error()` says why and nothing runs.
    explicit SmbdServer(Options options);
    ~SmbdServer();
    SmbdServer(const SmbdServer&) = delete;
    SmbdServer& operator=(const SmbdServer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    std::filesystem::path share_path(const std::string& share) const { return root_ / share; }
    std::filesystem::path config_path() const { return root_ / "smb.conf"; }

    // Processes smbd forked so far (one per client connection, plus helpers).
    std::set<pid_t> children() const;
    // Kills the given processes of this smbd (SIGKILL): drops their clients.
    void kill_processes(const std::set<pid_t>& pids) const;

    // The unix account the test user maps to.
    static const char* unix_user();
    // A port on 127.0.0.1 that nothing listens on right now.
    static uint16_t free_port();

private:
    // Writes the configuration for port_ and starts smbd; false when it
    // cannot be tried again (error_ says why). With pid_ at -1 and true,
    // smbd exited on its own, its output in error_.
    bool start(const Options& options);

    std::filesystem::path root_;
    uint16_t port_ = 0;
    std::string address_;
    pid_t pid_ = -1;
    std::string user_;
    std::string password_ = "tavro-secret";
    std::string error_;
};

// Runs a program (no shell) and waits; returns its exit status, or -1.
int run_program(const std::vector<std::string>& argv, const std::string& stdin_text = {},
                std::string* output = nullptr);

}  // namespace tavro::test
