#pragma once

// The identifier of one usable source: "<account>:<profile>:<server>", or the
// single word "tavro" that older data uses for the own server.
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>

namespace tavro {

// Whether `text` is a valid account, profile or server id: one or more of
// A-Z, a-z, 0-9, "_" and "-", and nothing else (the whole text).
bool isValidSourceIdComponent(QStringView text);

struct SourceId {
    QString value;

    // The id of the own server from the single-server era.
    static SourceId legacyTavro() { return SourceId{QStringLiteral("tavro")}; }

    static SourceId of(const QString& accountId, const QString& profileId, const QString& serverId) {
        return SourceId{accountId + u':' + profileId + u':' + serverId};
    }

    // The account part: the text before the first ":" (the whole text when
    // there is none).
    QString accountId() const { return value.section(u':', 0, 0); }

    friend bool operator==(const SourceId&, const SourceId&) = default;
    friend auto operator<=>(const SourceId& a, const SourceId& b) { return a.value.compare(b.value) <=> 0; }
};

inline size_t qHash(const SourceId& id, size_t seed = 0) noexcept {
    return qHash(id.value, seed);
}

}  // namespace tavro

template <>
struct std::hash<tavro::SourceId> {
    std::size_t operator()(const tavro::SourceId& id) const noexcept { return qHash(id.value); }
};
