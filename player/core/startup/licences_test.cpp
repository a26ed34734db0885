#include "player/core/startup/licences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The font's text comes first, then the Apache licence; a text the system
// does not have is left out instead of listed empty.
TEST(Licences, PackagedTextsInOrderAndMissingOnesLeftOut) {
    QTemporaryDir root;
    write(root.path() + QStringLiteral("/common-licenses/Apache-2.0"), "Apache License");
    auto entries = packagedLicences(root.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (LicenceEntry{{QStringLiteral("Apache-2.0")}, QStringLiteral("Apache License")}));

    write(root.path() + QStringLiteral("/doc/fonts-inter/copyright"), "SIL Open Font License");
    entries = packagedLicences(root.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].packages, QStringList{QStringLiteral("Inter")});
    EXPECT_EQ(entries[0].text, QStringLiteral("SIL Open Font License"));
    EXPECT_EQ(entries[1].packages, QStringList{QStringLiteral("Apache-2.0")});
}

// The linked libraries' texts come in the index's order, each read below the
// root; a text that is missing, a line that names a place outside the root
// and a line that is not two fields are left out.
TEST(Licences, LinkedLibrariesFollowTheIndex) {
    QTemporaryDir root;
    write(root.path() + QStringLiteral("/doc/libqt6core6/copyright"), "Qt licence");
    write(root.path() + QStringLiteral("/doc/libmpv2/copyright"), "mpv licence");
    write(root.path() + QStringLiteral("/elsewhere/copyright"), "not below doc");
    const QString index = root.path() + QStringLiteral("/licences.tsv");
    write(index, "qt6-base\tdoc/libqt6core6/copyright\n"
                 "missing\tdoc/nothing/copyright\n"
                 "outside\t/etc/passwd\n"
                 "upward\tdoc/../../etc/passwd\n"
                 "one field only\n"
                 "\n"
                 "mpv\tdoc/libmpv2/copyright\n");
    const auto entries = linkedLibraryLicences(index, root.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (LicenceEntry{{QStringLiteral("qt6-base")}, QStringLiteral("Qt licence")}));
    EXPECT_EQ(entries[1], (LicenceEntry{{QStringLiteral("mpv")}, QStringLiteral("mpv licence")}));
    EXPECT_TRUE(linkedLibraryLicences(root.path() + QStringLiteral("/none.tsv"), root.path()).empty());
}

TEST(Licences, CollectorsAnswerInTheOrderTheyWereAdded) {
    addLicenceCollector([] { return std::vector<LicenceEntry>{{{QStringLiteral("a")}, QStringLiteral("1")}}; });
    addLicenceCollector([] { return std::vector<LicenceEntry>{{{QStringLiteral("b")}, QStringLiteral("2")}}; });
    const auto entries = collectLicences();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].packages.first(), QStringLiteral("a"));
    EXPECT_EQ(entries[1].packages.first(), QStringLiteral("b"));
}

}  // namespace
}  // namespace tavro
