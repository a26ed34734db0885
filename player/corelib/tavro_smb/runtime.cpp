#include "player/corelib/tavro_smb/runtime.h"

#include <boost/asio/thread_pool.hpp>

namespace tavro_p2p::smb {

namespace {

class ProcessRuntime final : public Runtime {
public:
    boost::asio::any_io_executor io() override { return io_.get_executor(); }
    boost::asio::any_io_executor blocking() override { return blocking_.get_executor(); }

private:
    boost::asio::thread_pool io_{2};
    // SMB calls block for up to the connection time-out; enough threads that
    // one dead server does not hold up the others.
    boost::asio::thread_pool blocking_{16};
};

}  // namespace

Runtime& Runtime::instance() {
    // Never destroyed: tasks may still run while the process exits.
    static Runtime* runtime = new ProcessRuntime();
    return *runtime;
}

}  // namespace tavro_p2p::smb
