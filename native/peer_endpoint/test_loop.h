#pragma once
// Test helper: an io_context run by a few threads, with a way to run a
// coroutine on it and wait for its result.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavro_p2p::test {

// The protocol the tests' endpoints offer and dial.
inline const std::string kAlpn = "/tavro/1.0.0";

class Loop {
public:
  explicit Loop(int threads = 3) : guard_(ioc_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~Loop() {
    guard_.reset();
    // Handles dropped before the loop close their endpoints on it; a stop
    // before that leaves endpoints and connections holding each other.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ioc_.stopped() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  boost::asio::io_context& ioc() { return ioc_; }

  // Runs `aw` on the loop and waits for its result (or its exception).
  template <class T>
  T run(boost::asio::awaitable<T> aw, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto f = boost::asio::co_spawn(ioc_, std::move(aw), boost::asio::use_future);
    if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out");
    return f.get();
  }
  template <class T> std::future<T> start(boost::asio::awaitable<T> aw) {
    return boost::asio::co_spawn(ioc_, std::move(aw), boost::asio::use_future);
  }

private:
  boost::asio::io_context ioc_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace tavro_p2p::test
