#pragma once

// Where SMB work runs. Sockets, timers and the stream server's tasks run on
// the I/O pool; every blocking call into the SMB library runs on the
// blocking pool, so the I/O threads never wait on a server.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace tavro_p2p::smb {

class Runtime {
public:
    // The process-wide runtime, created on first use.
    static Runtime& instance();

    virtual ~Runtime() = default;
    virtual boost::asio::any_io_executor io() = 0;
    virtual boost::asio::any_io_executor blocking() = 0;
};

// Runs `work` on `blocking` and resumes the awaiting coroutine with its result.
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F>> offload(boost::asio::any_io_executor blocking, F work) {
    using R = std::invoke_result_t<F>;
    auto body = [work = std::move(work)]() mutable -> boost::asio::awaitable<R> { co_return work(); };
    co_return co_await boost::asio::co_spawn(blocking, std::move(body), boost::asio::use_awaitable);
}

}  // namespace tavro_p2p::smb
