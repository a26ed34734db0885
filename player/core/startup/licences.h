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

// The licences of the system packages whose libraries the player links or
// loads, as the build listed them in `index` (a line per package: its name, a
// tab, the path of its copyright file below `root`), each text read from the
// file the package installed. An index that is missing lists nothing; a text
// that is missing or empty is left out; both with a log line.
std::vector<LicenceEntry> linkedLibraryLicences(const QString& index, const QString& root = QStringLiteral("/usr/share"));

// The index the build writes beside the program (share/tavro_player/licences.tsv).
QString linkedLibraryLicenceIndex();

// Everything the about page lists: the packaged texts, then the linked
// libraries' in the index's order.
std::vector<LicenceEntry> applicationLicences();

}  // namespace tavro
