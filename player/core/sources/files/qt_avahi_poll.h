#pragma once

// An AvahiPoll over the Qt event loop: avahi-client's watches become socket
// notifiers and its timeouts single-shot timers, so the client runs on the
// thread that made the poll.
#include <avahi-common/watch.h>

#include <memory>

namespace tavro {

class QtAvahiPoll {
public:
    QtAvahiPoll();
    ~QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll&) = delete;
    QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

    const AvahiPoll* api() const { return &api_; }

private:
    AvahiPoll api_{};
};

}  // namespace tavro
