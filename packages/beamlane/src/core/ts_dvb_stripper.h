#pragma once

// Removes the DVB service-information packets (PIDs 0x10-0x14, 0x1E, 0x1F)
// from an MPEG transport stream as it flows, unless the stream's own PAT or
// PMT names such a PID as part of the program. One instance per stream; chunks
// may split packets anywhere.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace beamlane {

class TsDvbStripper {
public:
    static constexpr int kPacketSize = 188;
    static constexpr int kMaxListedPids = 4096;

    // The bytes to forward (whole packets only); the rest waits for the next
    // chunk.
    QByteArray process(QByteArrayView chunk);
    // The carried bytes (an incomplete last packet, from its sync byte), once
    // at the end.
    QByteArray flush();

    qint64 kept() const { return kept_; }
    qint64 dropped() const { return dropped_; }
    bool sawPat() const { return counts_.contains(0); }
    // PIDs in the order they first appeared (at most kMaxListedPids).
    const QList<int>& firstSeenPids() const { return firstSeen_; }
    qint64 packetsOn(int pid) const { return counts_.value(pid); }
    // "TsDvbStripper(kept=…, dropped=…)".
    QString toString() const;

private:
    void readProgramTable(const char* packet, int pid);

    QSet<int> programPids_;
    QSet<int> pmtPids_;
    QByteArray carry_;
    qint64 kept_ = 0;
    qint64 dropped_ = 0;
    QHash<int, qint64> counts_;
    QList<int> firstSeen_;
};

}  // namespace beamlane
