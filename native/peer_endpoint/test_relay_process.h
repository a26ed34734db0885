#pragma once
// Test helpers: run programs by argument list and a real tavro-relay
// process with a certificate made by the openssl tool.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavro_p2p::test {

namespace fs = std::filesystem;

// Runs a program (argument list, no shell) and returns its exit status.
inline int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class RelayProcess {
public:
  // `prefix` runs the relay through another program (e.g. ip netns exec).
  RelayProcess(const fs::path& dir, std::uint16_t tcp_port = 0, std::uint16_t udp_port = 0,
               const std::string& listen = "127.0.0.1", std::vector<std::string> prefix = {}) {
    std::string bin = std::string(std::getenv("TAVRO_BINARY_DIR")) + "/bin/tavro-relay";
    std::vector<std::string> args = prefix;
    for (std::string a : {bin, std::string("--listen"), listen, std::string("--cert"), (dir / "cert.pem").string(),
                          std::string("--key"), (dir / "key.pem").string(), std::string("--port"),
                          std::to_string(tcp_port), std::string("--udp-port"), std::to_string(udp_port)})
      args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    if (!std::fgets(line, sizeof line, f)) throw std::runtime_error("relay did not start");
    fclose(f);
    unsigned t = 0, u = 0;
    if (std::sscanf(line, "tavro-relay listening tcp=%u udp=%u", &t, &u) != 2) throw std::runtime_error(line);
    tcp_port_ = static_cast<std::uint16_t>(t);
    udp_port_ = static_cast<std::uint16_t>(u);
  }
  ~RelayProcess() { stop(); }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  std::uint16_t tcp_port() const { return tcp_port_; }
  std::uint16_t udp_port() const { return udp_port_; }

private:
  pid_t pid_ = -1;
  std::uint16_t tcp_port_ = 0, udp_port_ = 0;
};

// Makes cert.pem / key.pem in `dir` for the given IP address; false if the
// openssl tool is unavailable.
inline bool make_test_certificate(const fs::path& dir, const std::string& ip) {
  return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "1", "-subj",
              "/CN=" + ip, "-addext", "subjectAltName=IP:" + ip}) == 0;
}

// A relay on 127.0.0.1 in a fresh folder named after `name` and this
// process, with a certificate of its own that this process trusts through
// SSL_CERT_FILE. `process()` is null when the openssl tool is unavailable.
class TrustedTestRelay {
public:
  explicit TrustedTestRelay(const std::string& name)
      : dir_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    if (!make_test_certificate(dir_, "127.0.0.1")) return;
    setenv("SSL_CERT_FILE", (dir_ / "cert.pem").c_str(), 1);
    process_ = std::make_unique<RelayProcess>(dir_);
  }
  ~TrustedTestRelay() {
    process_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  TrustedTestRelay(const TrustedTestRelay&) = delete;
  TrustedTestRelay& operator=(const TrustedTestRelay&) = delete;

  RelayProcess* process() const { return process_.get(); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(process_->tcp_port()); }

private:
  fs::path dir_;
  std::unique_ptr<RelayProcess> process_;
};

} // namespace tavro_p2p::test
