#pragma once

// Generation guard: superseded work is dropped, not cancelled.
//
// Each new load takes a ticket with next(); after every co_await the load
// checks its ticket and stops when a newer load has begun (or the owner went
// away):
//
//   auto ticket = loads_.next();
//   auto plan = co_await planFor(item);
//   if (!ticket.isCurrent()) co_return;     // a newer load took over
//   apply(plan);
//
// A ticket stays safe to check after its Generation is destroyed: it is then
// never current.
#include <cstdint>
#include <memory>

namespace tavro {

class Generation {
public:
    class Ticket {
    public:
        Ticket() = default;
        bool isCurrent() const {
            auto counter = counter_.lock();
            return counter && *counter == value_;
        }
        explicit operator bool() const { return isCurrent(); }
        std::uint64_t value() const { return value_; }

    private:
        friend class Generation;
        Ticket(std::weak_ptr<const std::uint64_t> counter, std::uint64_t value)
            : counter_(std::move(counter)), value_(value) {}
        std::weak_ptr<const std::uint64_t> counter_;
        std::uint64_t value_ = 0;
    };

    Generation() = default;
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    // Begins a new generation; every earlier ticket stops being current.
    Ticket next() {
        ++*counter_;
        return current();
    }
    // A ticket for the generation under way (does not supersede anything).
    Ticket current() const { return Ticket(counter_, *counter_); }
    // Supersedes every ticket handed out so far (on dispose, for example).
    void supersede() { ++*counter_; }
    std::uint64_t value() const { return *counter_; }

private:
    std::shared_ptr<std::uint64_t> counter_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace tavro
