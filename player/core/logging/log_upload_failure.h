#pragma once

namespace tavro {

// Why a log upload failed.
enum class LogUploadFailure {
    relayBusy,
    relayRejected,
    relayNoCode,
    relayUnreachable,
    relayHttp,
    noLogs,
    unavailable,
};

}  // namespace tavro
