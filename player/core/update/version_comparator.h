#pragma once

// Compares the release core (major.minor.patch) of two version texts.
#include <QString>

#include <optional>

namespace tavro {

struct VersionCore {
    int major = 0;
    int minor = 0;
    int patch = 0;
    friend auto operator<=>(const VersionCore&, const VersionCore&) = default;
};

class VersionComparator {
public:
    // Trims, drops one leading "v"/"V", cuts at the first "*", then "-", then
    // "+"; needs two or three integer parts (a missing patch is 0).
    static std::optional<VersionCore> parseCore(const QString& text);
    // -1, 0 or 1 as `a` is older than, equal to or newer than `b`; none when
    // either does not parse.
    static std::optional<int> compareCore(const QString& a, const QString& b);
};

}  // namespace tavro
