/*
 * Coroutine waits built on stored handlers. A wait either completes at once from state already
 * present or parks its handler under the object's mutex, and the call that later changes the state
 * takes the handler out and completes it. complete() just queues the handler on its own executor,
 * so calling it with the mutex held never runs the resumed coroutine inside the lock.
 */
#include "native/tavro_p2p_core/async.h"

namespace tavro_p2p::core::async {

void Signal::notify() {
  std::lock_guard lock(m_);
  if (waiter_) {
    auto h = std::move(*waiter_);
    waiter_.reset();
    complete(std::move(h));
  } else {
    // Notifications do not add up: three calls before a wait leave one pending wake-up, so the
    // woken loop must drain its sources.
    pending_ = true;
  }
}

asio::awaitable<void> Signal::wait() {
  auto init = [this](auto h) {
    std::lock_guard lock(m_);
    if (pending_) {
      pending_ = false;
      complete(std::move(h));
    } else {
      // One coroutine may wait at a time, since emplace replaces a handler already parked.
      waiter_.emplace(std::move(h));
    }
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init), asio::use_awaitable);
}

Watch::Sender::Sender(std::shared_ptr<State> s) : s_(std::move(s)) {
  std::lock_guard lock(s_->m);
  ++s_->senders;
}

Watch::Sender::~Sender() {
  std::lock_guard lock(s_->m);
  if (--s_->senders == 0) {
    // The value stays; waiters for a change that can no longer come are let go.
    for (auto& h : s_->waiters) complete(std::move(h), s_->value);
    s_->waiters.clear();
  }
}

void Watch::Sender::set(bool v) {
  std::lock_guard lock(s_->m);
  s_->value = v;
  // Setting false wakes nobody, because waiters are parked for true.
  if (!v) return;
  for (auto& h : s_->waiters) complete(std::move(h), true);
  s_->waiters.clear();
}

bool Watch::Receiver::value() const {
  std::lock_guard lock(s_->m);
  return s_->value;
}

asio::awaitable<bool> Watch::Receiver::wait_true() {
  // The initiation holds the state itself, so the wait does not need the Receiver to outlive it.
  auto init = [s = s_](auto h) {
    std::lock_guard lock(s->m);
    if (s->value) return complete(std::move(h), true);
    // Tested after the value: a true set before the last sender left still counts.
    if (s->senders == 0) return complete(std::move(h), false);
    s->waiters.push_back(Handler<bool>(std::move(h)));
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(init), asio::use_awaitable);
}

void Watch::Receiver::release() {
  std::lock_guard lock(s_->m);
  for (auto& h : s_->waiters) complete(std::move(h), false);
  s_->waiters.clear();
}

std::pair<Watch::Sender, Watch::Receiver> Watch::make(bool initial) {
  auto s = std::make_shared<State>();
  s->value = initial;
  // The pair copies the temporary Sender, so the count goes 1, 2, 1 and never touches zero here.
  return {Sender(s), Receiver(s)};
}

std::shared_ptr<Semaphore> Semaphore::create(std::size_t permits) {
  return std::shared_ptr<Semaphore>(new Semaphore(permits));
}

asio::awaitable<bool> Semaphore::acquire_raw() {
  auto init = [self = shared_from_this()](auto h) {
    std::lock_guard lock(self->m_);
    if (self->closed_) return complete(std::move(h), false);
    // A newcomer queues behind existing waiters even if a permit is free, which keeps grants in
    // arrival order.
    if (self->permits_ > 0 && self->waiters_.empty()) {
      --self->permits_;
      return complete(std::move(h), true);
    }
    self->waiters_.push_back(Handler<bool>(std::move(h)));
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(init), asio::use_awaitable);
}

asio::awaitable<Semaphore::Permit> Semaphore::acquire() {
  auto self = shared_from_this();
  auto op = acquire_raw();
  const bool granted = co_await std::move(op);
  Permit permit;
  if (granted) permit = Permit(self);
  co_return permit;
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
  std::lock_guard lock(m_);
  if (closed_ || permits_ == 0 || !waiters_.empty()) return std::nullopt;
  --permits_;
  return Permit(shared_from_this());
}

void Semaphore::close() {
  std::lock_guard lock(m_);
  closed_ = true;
  for (auto& h : waiters_) complete(std::move(h), false);
  waiters_.clear();
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(m_);
  return permits_;
}

void Semaphore::give_back() {
  std::lock_guard lock(m_);
  // permits_ stays unchanged on a hand-over: with one permit and one waiter it remains 0, so
  // try_acquire() cannot slip in between.
  if (!waiters_.empty() && !closed_) {
    // The permit passes straight to the next waiter.
    auto h = std::move(waiters_.front());
    waiters_.pop_front();
    complete(std::move(h), true);
    return;
  }
  ++permits_;
}

void Semaphore::Permit::release() {
  if (!s_) return;
  s_->give_back();
  s_.reset();
}

} // namespace tavro_p2p::core::async
