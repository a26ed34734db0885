#pragma once

// Small records of the settings, devices and connections screens.
#include "player/domain/json_fields.h"

#include <QDateTime>
#include <QPointF>
#include <QString>

#include <optional>

namespace tavro {

// What the settings views show together: the own server's address and the
// account's user name (empty without an own server), and three playback
// defaults.
struct UserSettings {
    QString serverUrl;
    QString username;
    QString defaultQuality;  // a quality storage key
    bool autoSkipSegments = false;
    bool autoSkipCommercials = true;

    UserSettings copyWith(std::optional<QString> defaultQuality, std::optional<bool> autoSkipSegments = std::nullopt,
                          std::optional<bool> autoSkipCommercials = std::nullopt) const;

    // The five keys in order.
    Json toJson() const;
    // A null user name (as earlier versions wrote it) reads as empty.
    static UserSettings fromJson(const Json& json);

    friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

// A device registered at the own server.
struct RemoteDevice {
    QString id;
    QString deviceName;
    QString platform;
    std::optional<QDateTime> lastSeenAt;
    bool isRevoked = false;
    std::optional<QDateTime> createdAt;

    // Seen fewer than 24 whole hours before `now`.
    bool isRecentlyActive(const QDateTime& now) const;

    friend bool operator==(const RemoteDevice&, const RemoteDevice&) = default;
};

// A node of the connections diagram at its placed position. The node type
// belongs to the diagram.
template <typename Node>
struct PlacedNode {
    Node node;
    QPointF offset;

    friend bool operator==(const PlacedNode&, const PlacedNode&) = default;
};

}  // namespace tavro
