#pragma once

// The licences the about pages list. Collectors are added at program start
// and asked, in the order they were added, each time the list is read.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tavro {

struct LicenceEntry {
    QStringList packages;
    QString text;
    friend bool operator==(const LicenceEntry&, const LicenceEntry&) = default;
};

using LicenceCollector = std::function<std::vector<LicenceEntry>()>;

void addLicenceCollector(LicenceCollector collector);
std::vector<LicenceEntry> collectLicences();

// The texts of what the application draws with and is licensed under, as
// the system's packages install them below `root` (normally "/usr/share"):
// the Inter font, then the Apache licence. A text that is not installed is
// left out with a log line.
std::vector<LicenceEntry> packagedLicences(const QString& root = QStringLiteral("/usr/share"));

}  // namespace tavro
