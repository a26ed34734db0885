#pragma once

// Which devices belong to the user. Each own server keeps the devices
// registered with it (RemoteRoster); other rosters (the peer group's) answer
// the same three questions.
#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

namespace tavro {

struct RemoteDeviceEntry {
    QString deviceName;
    QString nodeId;
    friend bool operator==(const RemoteDeviceEntry&, const RemoteDeviceEntry&) = default;
};

class DeviceRoster {
public:
    virtual ~DeviceRoster() = default;
    virtual QCoro::Task<std::vector<RemoteDeviceEntry>> entries() = 0;
    virtual QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() = 0;
    // Whether the node is one of the user's devices (exact node id).
    virtual QCoro::Task<bool> allows(QString nodeId) = 0;
    // The entries, when a roster that keeps a copy lacks the node (ignoring
    // case) read again unless its copy is only seconds old: a device that
    // registered a moment ago is found.
    virtual QCoro::Task<std::vector<RemoteDeviceEntry>> entriesListing(QString nodeId) {
        (void)nodeId;
        return entries();
    }
};

}  // namespace tavro
