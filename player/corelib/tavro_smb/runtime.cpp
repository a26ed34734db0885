#include "player/corelib/tavro_smb/runtime.h"

#include "native/tavro_p2p_core/runtime.h"

namespace tavro_p2p::smb {

namespace {

class ProcessRuntime final : public Runtime {
public:
    // The library's one runtime: its workers for sockets, timers and the
    // stream server's tasks, its blocking pool (sized for SMB calls that block
    // up to the connection time-out) for the SMB library.
    boost::asio::any_io_executor io() override { return core::runtime::imp::executor(); }
    boost::asio::any_io_executor blocking() override { return core::runtime::imp::blocking_executor(); }
};

}  // namespace

Runtime& Runtime::instance() {
    // Never destroyed: tasks may still run while the process exits.
    static Runtime* runtime = new ProcessRuntime();
    return *runtime;
}

}  // namespace tavro_p2p::smb
