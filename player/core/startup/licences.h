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

// The texts of what the application draws with and is licensed under: the
// Inter font as the system's package installs it below `root` (normally
// "/usr/share"), the Outfit font's from the application's resources, then
// the Apache licence below `root`. A text that is missing or empty is left
// out with a log line.
std::vector<LicenceEntry> packagedLicences(const QString& root = QStringLiteral("/usr/share"));

}  // namespace tavro
