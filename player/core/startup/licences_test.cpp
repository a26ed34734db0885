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
