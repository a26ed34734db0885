#pragma once

#include <QtGlobal>

namespace tavro {

// How the app reaches its active source, in this order; `localFiles`: the
// source is a folder on this device, reached over no network.
enum class ConnectionKind { server, direct, relay, mixed, reconnecting, connecting, localFiles };
enum class ConnectionTone { good, caution, pending };

struct ConnectionSummary {
    ConnectionKind kind = ConnectionKind::server;
    ConnectionTone tone = ConnectionTone::good;
    friend bool operator==(const ConnectionSummary&, const ConnectionSummary&) = default;
};

// Opaque ARGB colour of a tone.
constexpr quint32 connectionToneColor(ConnectionTone tone)
{
    switch (tone) {
    case ConnectionTone::good: return 0xFF12C68Bu;
    case ConnectionTone::caution: return 0xFFE8722Cu;
    case ConnectionTone::pending: return 0xFF5B9BFFu;
    }
    return 0xFF12C68Bu;
}

}  // namespace tavro
