#include "packages/beamlane/src/core/ts_dvb_stripper.h"

namespace beamlane {

namespace {

bool isServiceInformationPid(int pid) {
    return (pid >= 0x10 && pid <= 0x14) || pid == 0x1E || pid == 0x1F;
}

}  // namespace

QString TsDvbStripper::toString() const {
    return QStringLiteral("TsDvbStripper(kept=%1, dropped=%2)").arg(kept_).arg(dropped_);
}

QByteArray TsDvbStripper::process(QByteArrayView chunk) {
    if (chunk.isEmpty()) return {};
    QByteArray buffer = std::exchange(carry_, {});
    buffer.append(chunk);
    const auto* data = reinterpret_cast<const uchar*>(buffer.constData());
    const qsizetype length = buffer.size();
    QByteArray out;
    out.reserve(length);
    qsizetype p = 0;
    while (p + kPacketSize <= length) {
        if (data[p] != 0x47) {
            const qsizetype next = buffer.indexOf(char(0x47), p + 1);
            p = next < 0 ? length : next;
            continue;
        }
        const int pid = ((data[p + 1] & 0x1F) << 8) | data[p + 2];
        auto count = counts_.find(pid);
        if (count == counts_.end()) {
            if (firstSeen_.size() < kMaxListedPids) firstSeen_.append(pid);
            count = counts_.insert(pid, 0);
        }
        ++*count;
        if (data[p + 1] & 0x40) {
            if (pid == 0 || pmtPids_.contains(pid)) readProgramTable(buffer.constData() + p, pid);
        }
        if (isServiceInformationPid(pid) && !programPids_.contains(pid)) {
            ++dropped_;
        } else {
            ++kept_;
            out.append(buffer.constData() + p, kPacketSize);
        }
        p += kPacketSize;
    }
    // The carry starts at a sync byte: bytes of a lost sync are dropped here
    // as they would be with more data behind them, so the output does not
    // depend on where the chunks were cut.
    if (p < length && data[p] != 0x47) {
        const qsizetype next = buffer.indexOf(char(0x47), p + 1);
        p = next < 0 ? length : next;
    }
    carry_ = buffer.mid(p);
    return out;
}

QByteArray TsDvbStripper::flush() {
    return std::exchange(carry_, {});
}

void TsDvbStripper::readProgramTable(const char* packet, int pid) {
    const auto* b = reinterpret_cast<const uchar*>(packet);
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
            pmtPids_.insert(pmt);
            programPids_.insert(pmt);
        }
    } else if (tableId == 2 && s + 12 <= e) {
        programPids_.insert(((b[s + 8] & 0x1F) << 8) | b[s + 9]);
        const int programInfoLength = ((b[s + 10] & 0x0F) << 8) | b[s + 11];
        for (int i = s + 12 + programInfoLength; i + 5 <= e;) {
            programPids_.insert(((b[i + 1] & 0x1F) << 8) | b[i + 2]);
            i += 5 + (((b[i + 3] & 0x0F) << 8) | b[i + 4]);
        }
    }
}

}  // namespace beamlane
