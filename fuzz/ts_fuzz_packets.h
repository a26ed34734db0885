#pragma once

// Transport-stream packets for the seeds of the cast proxy's TS targets.
#include <string>

namespace tavro::fuzz {

// One 188-byte packet of `pid` carrying `body`, padded with 0xFF.
inline std::string tsPacket(int pid, bool unitStart, const std::string& body) {
    std::string p = {'\x47', char((unitStart ? 0x40 : 0) | (pid >> 8)), char(pid & 0xFF), '\x10'};
    p += body;
    p.resize(188, '\xff');
    return p;
}

}  // namespace tavro::fuzz
