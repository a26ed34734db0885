#pragma once

// Removes the DVB service-information packets (PIDs 0x10-0x14, 0x1E, 0x1F)
// from an MPEG transport stream as it flows, unless the stream's own PAT or
// PMT names such a PID as part of the program. One instance per stream; chunks
// may split packets anywhere.
//
// A chunk is filtered in place and handed back: a relay passing gigabytes
// copies nothing but the few packets it drops and the pieces of packets
// split between chunks (those go in front of the next chunk, without a copy
// of it when the chunk has room at its front, as HttpSocketStream's have).
#include <QByteArray>
#include <QList>
#include <QString>

#include <bitset>
#include <vector>

namespace beamlane {

class TsDvbStripper {
public:
    static constexpr int kPacketSize = 188;
    static constexpr int kMaxListedPids = 4096;
    // A stream that yields no packet over this many bytes is not a transport
    // stream (or has lost it for good): a relay stops there rather than read
    // on without end for nothing to send.
    static constexpr qint64 kMaxBytesWithoutPacket = 2 * 1024 * 1024;

    // The bytes to forward (whole packets only); the rest waits for the next
    // chunk.
    QByteArray process(QByteArray chunk);
    // The carried bytes (an incomplete last packet, from its sync byte), once
    // at the end.
    QByteArray flush();

    qint64 kept() const { return kept_; }
    qint64 dropped() const { return dropped_; }
    bool sawPat() const { return counts_[0] > 0; }
    // PIDs in the order they first appeared (at most kMaxListedPids).
    const QList<int>& firstSeenPids() const { return firstSeen_; }
    qint64 packetsOn(int pid) const { return pid >= 0 && pid < kPids ? counts_[std::size_t(pid)] : 0; }
    // "TsDvbStripper(kept=…, dropped=…)".
    QString toString() const;

private:
    static constexpr int kPids = 8192;  // 13 bits

    // Counts the packet and says whether it goes on.
    bool keeps(const uchar* packet);
    void readProgramTable(const uchar* packet, int pid);

    std::bitset<kPids> programPids_;
    std::bitset<kPids> pmtPids_;
    QByteArray carry_;
    qint64 kept_ = 0;
    qint64 dropped_ = 0;
    std::vector<qint64> counts_ = std::vector<qint64>(kPids, 0);
    QList<int> firstSeen_;
};

}  // namespace beamlane
