#pragma once
// What one sender may cost the endpoint in attempts that open nothing: an
// Initial to an unknown connection id makes a connection (QUIC and TLS
// state) before it is known whether the packet decrypts. A sender whose
// attempts keep failing (garbage shaped as Initials, each with a new
// connection id) spends a budget that refills over time; once it is spent,
// its further Initials are dropped before any state is made. An attempt that
// opens a connection costs nothing, so honest dials never run it down, and
// senders are counted apart, so a flood from one address leaves the dials of
// every other one alone. Pure state: time comes in as arguments.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace tavro_p2p::detail {

class AttemptBudget {
public:
  using Clock = std::chrono::steady_clock;
  // Failed attempts a sender may make at once, and how many more a second.
  static constexpr double kBurst = 16;
  static constexpr double kPerSecond = 16;
  // Senders tracked at once; past this, the one idle longest is forgotten.
  static constexpr std::size_t kMaxSenders = 4096;

  // Whether an attempt from `sender` may make a connection now.
  bool allows(const std::string& sender, Clock::time_point now);
  // `sender`'s attempt opened nothing: one attempt less for it.
  void charge(const std::string& sender, Clock::time_point now);

  std::size_t senders() const { return buckets_.size(); }

private:
  struct Bucket {
    double left = kBurst;
    Clock::time_point at;
  };
  static void refill(Bucket& b, Clock::time_point now);
  void make_room(Clock::time_point now);

  std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace tavro_p2p::detail
