#include "player/core/startup/licences.h"

#include <QDebug>
#include <QFile>

namespace tavro {

namespace {

std::vector<LicenceCollector>& collectors() {
    static std::vector<LicenceCollector> list;
    return list;
}

}  // namespace

void addLicenceCollector(LicenceCollector collector) { collectors().push_back(std::move(collector)); }

std::vector<LicenceEntry> collectLicences() {
    std::vector<LicenceEntry> entries;
    for (const LicenceCollector& collector : collectors()) {
        for (LicenceEntry& entry : collector()) entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<LicenceEntry> packagedLicences(const QString& root) {
    struct Text {
        const char* package;
        const char* path;
    };
    // Outfit is built with the application: its text is among its resources.
    static const Text texts[] = {
        {"Inter", "/doc/fonts-inter/copyright"},
        {"Outfit", ":/tavro/fonts/Outfit-LICENSE.txt"},
        {"Apache-2.0", "/common-licenses/Apache-2.0"},
    };
    std::vector<LicenceEntry> entries;
    for (const Text& t : texts) {
        const QString path = QLatin1String(t.path);
        QFile file(path.startsWith(u':') ? path : root + path);
        if (!file.open(QIODevice::ReadOnly)) {
            qInfo().noquote() << QStringLiteral("[Licences] No licence text for %1 at %2")
                                     .arg(QLatin1String(t.package), file.fileName());
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        if (text.trimmed().isEmpty()) {
            qInfo().noquote() << QStringLiteral("[Licences] The licence text for %1 is empty").arg(QLatin1String(t.package));
            continue;
        }
        entries.push_back(LicenceEntry{{QString::fromLatin1(t.package)}, text});
    }
    return entries;
}

}  // namespace tavro
