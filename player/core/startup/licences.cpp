/*
 * Collects licence texts for the application and the libraries it uses. Registered collectors are
 * run by collectLicences, while applicationLicences joins the fixed list of packagedLicences with
 * the libraries named in an index file. A text that cannot be read or is blank is logged and left
 * out, so one gap does not cost the other entries.
 */
#include "player/core/startup/licences.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <optional>

namespace tavro {

namespace {

// Built on first use, so a collector can be added even while other static objects are still being
// initialised.
std::vector<LicenceCollector>& collectors() {
    static std::vector<LicenceCollector> list;
    return list;
}

}  // namespace

void addLicenceCollector(LicenceCollector collector) { collectors().push_back(std::move(collector)); }

std::vector<LicenceEntry> collectLicences() {
    std::vector<LicenceEntry> entries;
    for (const LicenceCollector& collector : collectors()) {
        // The returned vector lives until the loop ends, so its entries can be moved out. The
        // collectors run anew on each call.
        for (LicenceEntry& entry : collector()) entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// The text of `path`, or none (with a log line naming `package`).
std::optional<QString> licenceText(const QString& package, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo().noquote() << QStringLiteral("[Licences] No licence text for %1 at %2").arg(package, file.fileName());
        return std::nullopt;
    }
    QString text = QString::fromUtf8(file.readAll());
    // Trimming serves only this test; the text is returned with its blanks intact.
    if (text.trimmed().isEmpty()) {
        qInfo().noquote() << QStringLiteral("[Licences] The licence text for %1 is empty").arg(package);
        return std::nullopt;
    }
    return text;
}

}  // namespace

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
        const QString package = QString::fromLatin1(t.package);
        // A leading ":" marks a Qt resource, which QFile opens like a file and which must not get
        // the root in front. The other paths bring their own "/".
        if (std::optional<QString> text = licenceText(package, path.startsWith(u':') ? path : root + path))
            entries.push_back(LicenceEntry{{package}, std::move(*text)});
    }
    return entries;
}

std::vector<LicenceEntry> linkedLibraryLicences(const QString& index, const QString& root) {
    QFile file(index);
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo().noquote() << QStringLiteral("[Licences] No list of the linked libraries at ") + index;
        return {};
    }
    std::vector<LicenceEntry> entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // A line is a package name, a tab and a path. The empty piece after a final line break has
        // one field and is skipped here.
        if (fields.size() != 2 || fields[0].isEmpty()) continue;
        const QString package = QString::fromUtf8(fields[0]);
        // The check below compares whole parts between slashes: "x/../y" is skipped, "a..b/y" is
        // kept.
        const QString relative = QString::fromUtf8(fields[1]);
        // Only a file below the root: the index names no other place.
        if (relative.isEmpty() || relative.startsWith(u'/') || relative.split(u'/').contains(QStringLiteral(".."))) continue;
        if (std::optional<QString> text = licenceText(package, root + u'/' + relative))
            entries.push_back(LicenceEntry{{package}, std::move(*text)});
    }
    return entries;
}

QString linkedLibraryLicenceIndex() {
    // With the program in /opt/t/bin this gives /opt/t/share/tavro_player/licences.tsv, whatever
    // the working directory is.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tavro_player/licences.tsv"));
}

std::vector<LicenceEntry> applicationLicences() {
    std::vector<LicenceEntry> entries = packagedLicences();
    // Packaged texts come first; a package named in both lists appears twice.
    for (LicenceEntry& entry : linkedLibraryLicences(linkedLibraryLicenceIndex())) entries.push_back(std::move(entry));
    return entries;
}

}  // namespace tavro
