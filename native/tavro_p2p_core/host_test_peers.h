#pragma once
// Test fixture for peer hosts: a real tavro-relay on 127.0.0.1 trusted
// through SSL_CERT_FILE, and hosts whose events a reader collects.

#include "native/peer_endpoint/test_relay_process.h"
#include "native/tavro_p2p_core/host.h"
#include "native/tavro_p2p_core/runtime.h"
#include "tests/support/missing_tool.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace tavro_p2p::core::testing_hosts {

namespace fs = std::filesystem;

// Every event of one host, as they arrive.
class EventLog {
public:
  void add(Event e) {
    {
      std::lock_guard lock(m_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  // Waits (generously) until `pred` holds for the events so far.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                std::chrono::seconds limit = std::chrono::seconds(90)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return pred(events_); });
  }
  template <class T> std::vector<T> all() {
    std::lock_guard lock(m_);
    std::vector<T> out;
    for (const auto& e : events_)
      if (auto* v = std::get_if<T>(&e.value)) out.push_back(*v);
    return out;
  }
  template <class T> bool wait_count(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(90)) {
    return wait_for(
        [&](const std::vector<Event>& events) {
          std::size_t k = 0;
          for (const auto& e : events) k += std::holds_alternative<T>(e.value);
          return k >= n;
        },
        limit);
  }
  bool wait_log(const std::string& part, std::chrono::seconds limit = std::chrono::seconds(90)) {
    return wait_for(
        [&](const std::vector<Event>& events) {
          for (const auto& e : events)
            if (auto* l = std::get_if<Event::Log>(&e.value); l && l->message.find(part) != std::string::npos) return true;
          return false;
        },
        limit);
  }
  // Log lines arrive as events, after whatever they precede: waits for the
  // first one, then counts.
  std::size_t count_log(const std::string& part) {
    if (!wait_log(part)) return 0;
    std::lock_guard lock(m_);
    std::size_t k = 0;
    for (const auto& e : events_)
      if (auto* l = std::get_if<Event::Log>(&e.value); l && l->message.find(part) != std::string::npos) ++k;
    return k;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

inline asio::awaitable<void> read_events(std::shared_ptr<EventReceiver> events, std::shared_ptr<EventLog> log) {
  auto lock = events->mutex.lock();
  auto permit = co_await std::move(lock);
  for (;;) {
    auto op = events->receiver.receive();
    auto event = co_await std::move(op);
    if (!event) co_return;
    log->add(std::move(*event));
  }
}

// A host and the events it reported; `read` false leaves the events unread.
struct TestHost {
  std::shared_ptr<Host> host;
  std::shared_ptr<EventLog> events = std::make_shared<EventLog>();

  TestHost(HostConfig config, HostTimings timings, bool read = true) : host(Host::create(std::move(config), timings)) {
    if (read) start_reading();
  }
  void start_reading() {
    auto reader = read_events(host->events(), events);
    asio::co_spawn(runtime::imp::executor(), std::move(reader), asio::detached);
  }
  std::string ready_json() {
    EXPECT_TRUE(events->wait_count<Event::Ready>(1));
    auto r = events->all<Event::Ready>();
    return r.empty() ? std::string() : r.front().addr_json;
  }
};

// A tavro-relay on 127.0.0.1 with a certificate trusted through SSL_CERT_FILE.
class RelayFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("tavro-host-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    if (!test::make_test_certificate(dir_, "127.0.0.1")) return;
    setenv("SSL_CERT_FILE", (dir_ / "cert.pem").c_str(), 1);
    relay_ = new test::RelayProcess(dir_);
  }
  static void TearDownTestSuite() {
    delete relay_;
    relay_ = nullptr;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    if (!relay_) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
  }
  static std::string relay_url() { return "https://127.0.0.1:" + std::to_string(relay_->tcp_port()); }
  static HostConfig config() {
    HostConfig c;
    c.relay_urls = {relay_url()};
    return c;
  }

  static inline fs::path dir_;
  static inline test::RelayProcess* relay_ = nullptr;
};

template <class T> T run(asio::awaitable<T> work) { return runtime::imp::block_on(std::move(work)); }

} // namespace tavro_p2p::core::testing_hosts
