// The folder dialog Qt shows when the desktop has none, open on the folder
// screen with a row selected: the path bar and the selected row read against
// what is drawn behind them. The picture is kept under
// <build>/ui-captures/sources/folder-dialog.png for a look.
#include "player/presentation/screens/sources/add_folder_screen_fixture.h"

#include "player/core/theme/tavro_palette.h"
#include "tests/support/quick_capture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace tavro {
namespace {

using test::FolderScreen;

// The shown text item under `root` that reads `text`.
QQuickItem* textItem(QQuickItem* root, const QString& text) {
    if (!root) return nullptr;
    if (root->inherits("QQuickText") && root->property("text").toString() == text && test::isShownOnScreen(root))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = textItem(child, text)) return found;
    return nullptr;
}

// The colour most of the text's box is drawn in: what the glyphs stand on
// (none when the box is not all in the picture).
std::optional<QRgb> groundUnder(const QImage& shot, QQuickItem* text) {
    const QRect box = text->mapRectToScene(text->boundingRect()).toAlignedRect();
    if (box.isEmpty() || !shot.rect().contains(box)) return std::nullopt;
    QMap<QRgb, int> seen;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) ++seen[shot.pixel(x, y) | 0xFF000000u];
    QRgb most = 0;
    int count = -1;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > count) std::tie(most, count) = std::pair{it.key(), it.value()};
    return most;
}

TEST_F(FolderScreen, TheDialogsPathBarAndSelectedRowReadAgainstTheirGround) {
    // A home with three folders, where the dialog opens.
    for (const char* name : {"Films", "Music", "Shows"}) ASSERT_TRUE(QDir(media.path()).mkdir(QString::fromLatin1(name)));
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(media.path()));
    QPointer<QObject> shown = openDialog();
    qputenv("HOME", home);
    ASSERT_TRUE(shown) << "the folder dialog did not show: " << problem().toStdString();

    QQuickItem* scene = view->contentItem();
    QQuickItem* list = test::findQuickItem(scene, QStringLiteral("folderDialogListView"));
    ASSERT_TRUE(list) << "not Qt's own dialog";
    ASSERT_TRUE(test::spinUntil([&] { return list->property("count").toInt() == 3; }));
    list->setProperty("currentIndex", 1);
    test::settleScene();
    const QImage shot = view->grabWindow();
    test::keepCapture(shot, QStringLiteral("sources"), QStringLiteral("folder-dialog"));

    struct Row {
        const char* what;
        QQuickItem* text;
    };
    const Row rows[] = {
        {"the selected row", textItem(list->property("currentItem").value<QQuickItem*>(), QStringLiteral("Music"))},
        {"a row", textItem(list, QStringLiteral("Shows"))},
        {"the path bar", textItem(scene, QFileInfo(media.path()).fileName())},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(row.text) << row.what << " shows no text";
        const QColor ink = row.text->property("color").value<QColor>();
        const std::optional<QRgb> ground = groundUnder(shot, row.text);
        ASSERT_TRUE(ground) << row.what << " is not all in the picture";
        EXPECT_GE(contrastRatio(ink.rgba(), *ground), 4.5)
            << row.what << ": " << ink.name().toStdString() << " on " << QColor(*ground).name().toStdString();
    }
    QMetaObject::invokeMethod(shown, "reject");
    ASSERT_TRUE(test::spinUntil([&] { return !shown; }));
}

}  // namespace
}  // namespace tavro
