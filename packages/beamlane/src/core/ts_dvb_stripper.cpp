#include "packages/beamlane/src/core/ts_dvb_stripper.h"

#include <cstring>
#include <utility>

namespace beamlane {

namespace {

bool isServiceInformationPid(int pid) {
    return (pid >= 0x10 && pid <= 0x14) || pid == 0x1E || pid == 0x1F;
}

}  // namespace

QString TsDvbStripper::toString() const {
    return QStringLiteral("TsDvbStripper(kept=%1, dropped=%2)").arg(kept_).arg(dropped_);
}

bool TsDvbStripper::keeps(const uchar* packet) {
    const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
    qint64& count = counts_[std::size_t(pid)];
    if (count++ == 0 && firstSeen_.size() < kMaxListedPids) firstSeen_.append(pid);
    if ((packet[1] & 0x40) && (pid == 0 || pmtPids_.test(std::size_t(pid)))) readProgramTable(packet, pid);
    if (isServiceInformationPid(pid) && !programPids_.test(std::size_t(pid))) {
        ++dropped_;
        return false;
    }
    ++kept_;
    return true;
}

QByteArray TsDvbStripper::process(QByteArray chunk) {
    if (chunk.isEmpty()) return {};
    // A packet cut at the end of the last chunk goes in front of this one.
    if (!carry_.isEmpty()) chunk.prepend(std::exchange(carry_, {}));
    auto* data = reinterpret_cast<uchar*>(chunk.data());
    const qsizetype length = chunk.size();
    // Packets that go on are moved down over the ones dropped, in runs.
    qsizetype written = 0;
    qsizetype runStart = 0;
    qsizetype p = 0;
    const auto endRun = [&](qsizetype runEnd) {
        if (runEnd > runStart && runStart != written) std::memmove(data + written, data + runStart, size_t(runEnd - runStart));
        written += runEnd - runStart;
    };
    const auto nextSync = [&](qsizetype from) {
        const void* found = from < length ? std::memchr(data + from, 0x47, size_t(length - from)) : nullptr;
        return found ? qsizetype(static_cast<const uchar*>(found) - data) : length;
    };
    while (p + kPacketSize <= length) {
        if (data[p] != 0x47) {
            endRun(p);
            p = nextSync(p + 1);
            runStart = p;
            continue;
        }
        if (!keeps(data + p)) {
            endRun(p);
            runStart = p + kPacketSize;
        }
        p += kPacketSize;
    }
    endRun(p);
    // The carry starts at a sync byte: bytes of a lost sync are dropped here
    // as they would be with more data behind them, so the output does not
    // depend on where the chunks were cut.
    if (p < length && data[p] != 0x47) p = nextSync(p + 1);
    if (p < length) carry_ = QByteArray(reinterpret_cast<const char*>(data + p), length - p);
    chunk.truncate(written);
    return chunk;
}

QByteArray TsDvbStripper::flush() {
    return std::exchange(carry_, {});
}

void TsDvbStripper::readProgramTable(const uchar* packet, int pid) {
    const uchar* b = packet;
    const int end = kPacketSize;
    const int afc = (b[3] >> 4) & 3;
    if (afc == 0 || afc == 2) return;
    int q = 4;
    if (afc == 3) q = 5 + b[4];
    if (q >= end) return;
    const int s = q + 1 + b[q];
    if (s + 3 > end) return;
    const int tableId = b[s];
    const int sectionLength = ((b[s + 1] & 0x0F) << 8) | b[s + 2];
    const int e = s + sectionLength - 1;  // where the CRC begins
    if (e > end) return;
    if (pid == 0 && tableId == 0) {
        for (int i = s + 8; i + 4 <= e; i += 4) {
            const int program = (b[i] << 8) | b[i + 1];
            if (program == 0) continue;
            const int pmt = ((b[i + 2] & 0x1F) << 8) | b[i + 3];
            pmtPids_.set(std::size_t(pmt));
            programPids_.set(std::size_t(pmt));
        }
    } else if (tableId == 2 && s + 12 <= e) {
        programPids_.set(std::size_t(((b[s + 8] & 0x1F) << 8) | b[s + 9]));
        const int programInfoLength = ((b[s + 10] & 0x0F) << 8) | b[s + 11];
        for (int i = s + 12 + programInfoLength; i + 5 <= e;) {
            programPids_.set(std::size_t(((b[i + 1] & 0x1F) << 8) | b[i + 2]));
            i += 5 + (((b[i + 3] & 0x0F) << 8) | b[i + 4]);
        }
    }
}

}  // namespace beamlane
