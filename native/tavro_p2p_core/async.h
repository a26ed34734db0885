#pragma once
// The asynchronous kit of the peer core, over Boost.Asio coroutines: a bounded
// channel (several senders, one receiver, waiting and non-waiting sends, a
// blocking send for pool threads), a one-shot channel, a latest-value flag,
// a counting semaphore and an asynchronous mutex.
//
// Every object is thread-safe. A waiting operation completes on the executor
// of the coroutine that waits. Dropping the last sender ends the receiver's
// stream once it is drained; dropping the receiver fails every send.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavro_p2p::core::async {

namespace asio = boost::asio;

// A stored completion: a coroutine's handler and the executor it resumes on,
// taken from the handler before its type is erased (the erased handler's
// executor cannot be asked for "never inline" on this Boost).
template <class... Args> class Handler {
public:
  template <class H> explicit Handler(H h) : ex_(asio::get_associated_executor(h)), h_(std::move(h)) {}

  // Queues the call straight into the handler's executor, never inline.
  // (Handing it to another thread that then dispatches kept a work count on
  // the handler's context from a thread nobody joins: a context stopped and
  // destroyed meanwhile, as a test's own io_context is, was touched after
  // its end.)
  void post(Args... args) && {
    auto ex = asio::require(ex_, asio::execution::blocking.never);
    ex.execute([h = std::move(h_), ... args = std::move(args)]() mutable { std::move(h)(std::move(args)...); });
  }

private:
  asio::any_io_executor ex_;
  asio::any_completion_handler<void(Args...)> h_;
};

template <class H> struct IsHandler : std::false_type {};
template <class... A> struct IsHandler<Handler<A...>> : std::true_type {};

// Runs a handler, stored or just handed to an initiation, on its own executor.
template <class H, class... Args> void complete(H h, Args... args) {
  if constexpr (IsHandler<H>::value) {
    std::move(h).post(std::move(args)...);
  } else {
    Handler<Args...>(std::move(h)).post(std::move(args)...);
  }
}

enum class TrySend { Sent, Full, Closed };

// A wake-up flag with one waiter: notify() from any thread; wait() completes
// at once when a notification came since the last wait, else at the next one.
// A loop that polls its sources, then waits, never misses an item.
class Signal {
public:
  void notify();
  asio::awaitable<void> wait();

private:
  std::mutex m_;
  bool pending_ = false;
  std::optional<Handler<>> waiter_;
};

namespace detail {

template <class T> struct ChannelState {
  std::mutex m;
  std::condition_variable space;
  std::deque<T> items;
  std::size_t capacity = 1;
  std::size_t senders = 0;
  bool receiver = true;
  bool closed = false;
  // A waiting send gets nothing back once its value is queued, or the value
  // itself when the channel refuses it.
  struct SendWaiter {
    T value;
    Handler<std::optional<T>> h;
  };
  std::deque<SendWaiter> send_waiters;
  std::optional<Handler<std::optional<T>>> recv_waiter;
  std::vector<Handler<>> drop_waiters;
  std::shared_ptr<Signal> notify;

  bool open_for_send() const { return receiver && !closed; }

  // With the lock held: hands an item to a waiting receiver, or ends it.
  void wake_receiver() {
    if (notify) notify->notify();
    if (!recv_waiter) return;
    if (!items.empty()) {
      auto h = std::move(*recv_waiter);
      recv_waiter.reset();
      std::optional<T> v(std::move(items.front()));
      items.pop_front();
      admit_waiting_sender();
      complete(std::move(h), std::move(v));
    } else if (senders == 0 || closed) {
      auto h = std::move(*recv_waiter);
      recv_waiter.reset();
      complete(std::move(h), std::optional<T>{});
    }
  }

  // With the lock held, after an item left: lets one waiting sender in.
  void admit_waiting_sender() {
    if (!send_waiters.empty() && items.size() < capacity) {
      auto w = std::move(send_waiters.front());
      send_waiters.pop_front();
      items.push_back(std::move(w.value));
      complete(std::move(w.h), std::optional<T>{});
    }
    space.notify_one();
  }

  void fail_senders() {
    for (auto& w : send_waiters) complete(std::move(w.h), std::optional<T>(std::move(w.value)));
    send_waiters.clear();
    space.notify_all();
  }
};

} // namespace detail

template <class T> class Receiver;
template <class T> class WeakSender;

template <class T> class Sender {
public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
    if (s_) {
      std::lock_guard lock(s_->m);
      ++s_->senders;
    }
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { reset(); }

  void reset() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->m);
      if (--s_->senders == 0) s_->wake_receiver();
    }
    s_.reset();
  }
  explicit operator bool() const { return s_ != nullptr; }

  // Waits while the channel is full; false once the receiver is gone.
  asio::awaitable<bool> send(T value) {
    auto op = send_or_return(std::move(value));
    auto refused = co_await std::move(op);
    co_return !refused.has_value();
  }

  // As send(), but a refused value comes back.
  asio::awaitable<std::optional<T>> send_or_return(T value) {
    auto init = [s = s_](auto h, T v) {
      std::lock_guard lock(s->m);
      if (!s->open_for_send()) return complete(std::move(h), std::optional<T>(std::move(v)));
      if (s->items.size() < s->capacity && s->send_waiters.empty()) {
        s->items.push_back(std::move(v));
        s->wake_receiver();
        return complete(std::move(h), std::optional<T>{});
      }
      s->send_waiters.push_back({std::move(v), Handler<std::optional<T>>(std::move(h))});
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(std::move(init), asio::use_awaitable,
                                                                                      std::move(value));
  }

  TrySend try_send(T value) {
    std::lock_guard lock(s_->m);
    if (!s_->open_for_send()) return TrySend::Closed;
    if (s_->items.size() >= s_->capacity || !s_->send_waiters.empty()) return TrySend::Full;
    s_->items.push_back(std::move(value));
    s_->wake_receiver();
    return TrySend::Sent;
  }

  // For threads outside the runtime (the blocking pool): waits for room.
  bool blocking_send(T value) {
    std::unique_lock lock(s_->m);
    s_->space.wait(lock, [&] { return !s_->open_for_send() || (s_->items.size() < s_->capacity && s_->send_waiters.empty()); });
    if (!s_->open_for_send()) return false;
    s_->items.push_back(std::move(value));
    s_->wake_receiver();
    return true;
  }

  // Completes once the receiver is gone.
  asio::awaitable<void> receiver_gone() {
    auto init = [s = s_](auto h) {
      std::lock_guard lock(s->m);
      if (!s->receiver) return complete(std::move(h));
      s->drop_waiters.push_back(Handler<>(std::move(h)));
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init), asio::use_awaitable);
  }

  // Ends the channel for everybody: later sends fail, the receiver takes
  // what is queued and then sees the end.
  void close() {
    std::lock_guard lock(s_->m);
    s_->closed = true;
    s_->fail_senders();
    s_->wake_receiver();
  }

  // Releases coroutines waiting in receiver_gone() (they complete as if the
  // receiver had gone).
  void release_waiters() {
    std::lock_guard lock(s_->m);
    for (auto& h : s_->drop_waiters) complete(std::move(h));
    s_->drop_waiters.clear();
  }

  bool is_closed() const {
    std::lock_guard lock(s_->m);
    return !s_->open_for_send();
  }

  // Whether a try_send now would be taken.
  bool has_room() const {
    std::lock_guard lock(s_->m);
    return s_->open_for_send() && s_->items.size() < s_->capacity && s_->send_waiters.empty();
  }

private:
  friend class WeakSender<T>;
  struct Adopt {};
  // Takes over a sender count already added under the lock.
  Sender(std::shared_ptr<detail::ChannelState<T>> s, Adopt) : s_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState<T>> s_;
};

// A handle on a channel that does not keep it open: upgrade() gives a sender
// while some other sender still exists.
template <class T> class WeakSender {
public:
  WeakSender() = default;
  explicit WeakSender(const Sender<T>& s) : s_(s.s_) {}
  std::optional<Sender<T>> upgrade() const {
    auto s = s_.lock();
    if (!s) return std::nullopt;
    std::lock_guard lock(s->m);
    if (s->senders == 0) return std::nullopt;
    ++s->senders;
    return Sender<T>(s, typename Sender<T>::Adopt{});
  }

private:
  std::weak_ptr<detail::ChannelState<T>> s_;
};

template <class T> class Receiver {
public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() { reset(); }

  void reset() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->m);
      s_->receiver = false;
      s_->items.clear();
      s_->fail_senders();
      for (auto& h : s_->drop_waiters) complete(std::move(h));
      s_->drop_waiters.clear();
    }
    s_.reset();
  }
  explicit operator bool() const { return s_ != nullptr; }

  // The next item; nullopt once every sender is gone (or the channel was
  // closed) and nothing is left.
  asio::awaitable<std::optional<T>> receive() {
    auto init = [s = s_](auto h) {
      std::lock_guard lock(s->m);
      s->recv_waiter.emplace(std::move(h));
      s->wake_receiver();
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(std::move(init), asio::use_awaitable);
  }

  // Every later item, and the end of the channel, notify `signal`.
  void set_notify(std::shared_ptr<Signal> signal) {
    std::lock_guard lock(s_->m);
    s_->notify = std::move(signal);
    if (!s_->items.empty() || s_->senders == 0 || s_->closed) s_->notify->notify();
  }

  // Nothing queued and no sender left (or closed): receive() would end.
  bool ended() const {
    std::lock_guard lock(s_->m);
    return s_->items.empty() && (s_->senders == 0 || s_->closed);
  }

  // Refuses further sends; what is queued can still be taken.
  void close() {
    std::lock_guard lock(s_->m);
    s_->closed = true;
    s_->fail_senders();
  }

  std::optional<T> try_receive() {
    std::lock_guard lock(s_->m);
    if (s_->items.empty()) return std::nullopt;
    std::optional<T> v(std::move(s_->items.front()));
    s_->items.pop_front();
    s_->admit_waiting_sender();
    return v;
  }

private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  auto s = std::make_shared<detail::ChannelState<T>>();
  s->capacity = capacity;
  return {Sender<T>(s), Receiver<T>(s)};
}

// A one-shot channel: one value, or nothing when the sender is dropped.
template <class T> class OneShotSender {
public:
  OneShotSender() = default;
  explicit OneShotSender(Sender<T> s) : s_(std::move(s)) {}
  // False when the receiver is gone (the value is dropped).
  bool send(T value) {
    if (!s_) return false;
    const bool ok = s_.try_send(std::move(value)) == TrySend::Sent;
    s_.reset();
    return ok;
  }
  explicit operator bool() const { return static_cast<bool>(s_); }

private:
  Sender<T> s_;
};

template <class T> using OneShotReceiver = Receiver<T>;

template <class T> std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto [tx, rx] = channel<T>(1);
  return {OneShotSender<T>(std::move(tx)), std::move(rx)};
}

// A latest-value flag for `bool`: set from any thread, waited on by any
// number of receivers.
class Watch {
public:
  struct State {
    std::mutex m;
    bool value = false;
    std::size_t senders = 0;
    std::vector<Handler<bool>> waiters;
  };

  class Sender {
  public:
    explicit Sender(std::shared_ptr<State> s);
    Sender(const Sender& o) : Sender(o.s_) {}
    Sender& operator=(const Sender&) = delete;
    ~Sender();
    void set(bool v);

  private:
    std::shared_ptr<State> s_;
  };

  class Receiver {
  public:
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    bool value() const;
    // True once the value is true (at once if it is); false if every sender
    // went first, or release() was called.
    asio::awaitable<bool> wait_true();
    void release();

  private:
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make(bool initial);
};

// A counting semaphore with asynchronous acquisition. A permit is returned
// when its Permit goes.
class Semaphore : public std::enable_shared_from_this<Semaphore> {
public:
  class Permit {
  public:
    Permit() = default;
    explicit Permit(std::shared_ptr<Semaphore> s) : s_(std::move(s)) {}
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& o) noexcept {
      release();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Permit() { release(); }
    void release();
    explicit operator bool() const { return s_ != nullptr; }

  private:
    std::shared_ptr<Semaphore> s_;
  };

  static std::shared_ptr<Semaphore> create(std::size_t permits);
  // Waits for a permit; an empty Permit once the semaphore is closed.
  asio::awaitable<Permit> acquire();
  // Waits for a permit without taking ownership of it: true when granted.
  asio::awaitable<bool> acquire_raw();
  std::optional<Permit> try_acquire();
  void close();
  std::size_t available() const;

private:
  explicit Semaphore(std::size_t permits) : permits_(permits) {}
  void give_back();

  mutable std::mutex m_;
  std::size_t permits_;
  bool closed_ = false;
  std::deque<Handler<bool>> waiters_;
};

// An asynchronous mutex: lock() waits without blocking a thread; the lock is
// held while the returned guard lives.
class Mutex {
public:
  Mutex() : sem_(Semaphore::create(1)) {}
  asio::awaitable<Semaphore::Permit> lock() { return sem_->acquire(); }

private:
  std::shared_ptr<Semaphore> sem_;
};

} // namespace tavro_p2p::core::async
