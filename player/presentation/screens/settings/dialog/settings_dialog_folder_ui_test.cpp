// The settings dialog of an application with one folder source, added the
// way a person adds it: the lock sheet of "This device" opened in the
// dialog's Servers & devices pane, the question before a folder goes, About
// with its licences, the copied diagnostics, a sheet over a page full of
// text, whose own text must stand out while the text behind it must not,
// and every pane and the add-source chooser in every language at the
// smallest window, each label whole and apart from the others
// (pictures under <build>/ui-captures/settings-dialog-folder/).
#include "player/core/navigation/navigator.h"
#include "player/core/router/app_router.h"
#include "player/core/settings/setting_notifiers.h"
#include "player/core/startup/licences.h"
#include "player/l10n/locale.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/settings/dialog/settings_dialog_scope.h"
#include "player/presentation/screens/settings/dialog/settings_dialog_test_window.h"
#include "player/presentation/screens/settings/opening/settings_dialog_controller.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "tests/support/fresh_app.h"
#include "tests/support/label_fit.h"
#include "tests/support/qt_printers.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace tavro {
namespace {

using test::spinUntil;

QString q(const char* text) { return QString::fromUtf8(text); }

// The relative luminance of a colour and the contrast ratio of two, as the
// accessibility guidelines define them.
double luminance(QRgb colour) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// The strongest contrast against `backing` of the pixels of `area` that
// `skip` does not cover.
double strongestContrast(const QImage& image, const QRect& area, QRgb backing, const std::vector<QRect>& skip = {}) {
    double strongest = 1;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QPoint at(x, y);
            if (std::any_of(skip.begin(), skip.end(), [&](const QRect& r) { return r.contains(at); })) continue;
            strongest = std::max(strongest, contrast(image.pixel(at), backing));
        }
    return strongest;
}
// The commonest colour of `area`: what the text there is drawn on.
QRgb commonest(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

class SettingsDialogFolder : public ::testing::Test, protected test::SettingsDialogWindow {
protected:
    static void SetUpTestSuite() {
        // The licences the program's start adds for the about page.
        addLicenceCollector([] { return applicationLicences(); });
        test::FreshApp& app = test::FreshApp::start();
        ASSERT_TRUE(app.loaded);
        auto* window = qobject_cast<QQuickWindow*>(app.engine.rootObjects().value(0));
        ASSERT_NE(window, nullptr);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(spinUntil([&] { return test::findQuickItem(window->contentItem(), q("add-source-screen")) != nullptr; }));
        // The folder, added on its screen by its path.
        static QTemporaryDir library;
        QDir(library.path()).mkpath(q("Films/Alpha Film (2020)"));
        ProviderContainer* container = ProviderScope::of(window->contentItem());
        container->read(appRouterProvider)->go(q("/sources/add/folder"));
        QQuickItem* screen = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (screen = test::findQuickItem(window->contentItem(), q("add-folder-screen"))) != nullptr; }));
        auto* model = screen->property("model").value<QObject*>();
        ASSERT_NE(model, nullptr);
        QMetaObject::invokeMethod(model, "usePath", Q_ARG(QString, library.path()));
        ASSERT_TRUE(spinUntil([&] { return test::findQuickItem(window->contentItem(), q("app-shell")) != nullptr; }, std::chrono::seconds(20)));
    }

    void SetUp() override {
        window = qobject_cast<QQuickWindow*>(app.engine.rootObjects().value(0));
        container = ProviderScope::of(window->contentItem());
    }
    void TearDown() override {
        if (SettingsDialogScope* state = scope()) state->close();
        spinUntil([] { return SettingsSlots::openDialog() == nullptr; });
    }

    QQuickItem* namedStarting(const QString& prefix) const { return test::findShownQuickItemStartingWith(window->contentItem(), prefix); }
    // A click in the middle of `item`, once the scene has settled (the
    // dialog grows into its size as it opens).
    void click(QQuickItem* item) {
        test::settleScene(300);
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Scrolls the pane that holds `item` until it shows whole in the dialog.
    // Scrolled again while the rows above it still change (a pane's figures
    // arrive after it shows, and push what is under them down).
    bool scrollIntoView(QQuickItem* item) {
        QQuickItem* flickable = item->parentItem();
        while (flickable && !flickable->inherits("QQuickFlickable")) flickable = flickable->parentItem();
        if (!flickable) return false;
        return spinUntil([&] {
            // The dialog's frame once it has grown into its size.
            test::settleScene(300);
            QQuickItem* dialog = named(q("settings-dialog"));
            if (!dialog) return false;
            const QRectF frame = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
            const QRectF at = item->mapRectToItem(flickable, QRectF(0, 0, item->width(), item->height()));
            const qreal contentY = flickable->property("contentY").toReal();
            flickable->setProperty("contentY", contentY + at.bottom() - flickable->height() + 16);
            test::settleScene(200);
            return frame.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
        });
    }
    // The dialog on the page of "This device", from its card in Servers &
    // devices.
    void openThisDevice() {
        ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::connections));
        QQuickItem* card = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (card = namedStarting(q("connections-server-"))) != nullptr; }));
        ASSERT_TRUE(scrollIntoView(card));
        click(card);
        ASSERT_TRUE(spinUntil([&] { return namedStarting(q("manage-lock-")) != nullptr; }));
    }
    void keep(const QString& name) {
        test::settleScene(300);
        test::keepCapture(window->grabWindow(), q("settings-dialog-folder"), name);
    }

    QRect sceneRect(QQuickItem* item) const {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    }

    test::FreshApp& app = test::FreshApp::start();
};

TEST_F(SettingsDialogFolder, TheLockSheetOfThisDeviceOpensWholeWithTheKeyboardInIt) {
    ASSERT_NO_FATAL_FAILURE(openThisDevice());
    QQuickItem* lock = namedStarting(q("manage-lock-"));
    ASSERT_NE(lock, nullptr);
    click(lock);
    QQuickItem* sheet = nullptr;
    const bool opened = spinUntil([&] { return (sheet = named(q("lock-sheet"))) && test::isShownOnScreen(sheet); });
    keep(q("lock-sheet"));
    ASSERT_TRUE(opened) << (sheet ? "the sheet is hidden" : "no sheet");
    const QRectF onScreen = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()));
    EXPECT_GT(onScreen.height(), 120) << "the sheet shows " << onScreen.height() << " px";
    EXPECT_LE(onScreen.bottom(), window->height() + 1);
    EXPECT_GE(onScreen.top(), 0);
    // The keyboard is in the sheet's popup (and so not on the dialog under it).
    QQuickItem* popup = sheet;
    while (popup && !popup->inherits("QQuickPopupItem")) popup = popup->parentItem();
    ASSERT_NE(popup, nullptr);
    QQuickItem* focus = window->activeFocusItem();
    bool inSheet = false;
    for (QQuickItem* p = focus; p; p = p->parentItem()) inSheet = inSheet || p == popup;
    EXPECT_TRUE(inSheet) << "the keyboard is on " << (focus ? focus->metaObject()->className() : "nothing") << " "
                         << (focus ? focus->objectName().toStdString() : "");
}

// Removing one folder asks first, in the dialog that removing the whole
// account (of any kind) shows; Cancel keeps the folder.
TEST_F(SettingsDialogFolder, RemovingAFolderAsksInTheAccountsRemovalDialog) {
    ASSERT_NO_FATAL_FAILURE(openThisDevice());
    const auto ask = [&](const QString& button, const QString& title) {
        QQuickItem* remove = namedStarting(button);
        ASSERT_NE(remove, nullptr) << button.toStdString();
        click(remove);
        // The removal dialog: its Cancel and the question it asks.
        ASSERT_TRUE(spinUntil([&] { return shown(q("manage-remove-cancel")); })) << button.toStdString();
        test::settleScene(300);
        const QStringList texts = test::shownTexts(window->contentItem());
        EXPECT_TRUE(texts.contains(title)) << texts.join(u'|').toStdString();
        keep(button);
        click(named(q("manage-remove-cancel")));
        ASSERT_TRUE(spinUntil([&] { return !shown(q("manage-remove-cancel")); }));
    };
    ask(q("manage-remove-root-"), q("Remove this folder?"));
    EXPECT_NE(namedStarting(q("manage-remove-root-")), nullptr) << "Cancel kept the folder";
    ask(q("manage-remove-flocal"), q("Remove this account?"));
}

// About in a build that follows no update feed: no empty "Updates" heading
// but a line that says so, and the licences the start-up gathers, each
// opening its text.
TEST_F(SettingsDialogFolder, AboutShowsItsLicencesAndNoEmptyUpdates) {
    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::about));
    ASSERT_TRUE(spinUntil([&] { return shown(q("about-app-name")); }));
    test::settleScene(300);
    keep(q("about"));
    EXPECT_FALSE(shown(q("updates-section")));
    EXPECT_TRUE(shown(q("about-no-update-feed")));
    QStringList titles;
    for (int i = 0; QQuickItem* row = named(q("about-licence-%1").arg(i)); ++i) titles << row->property("title").toString();
    // What the player ships first, then every system package it links or
    // loads: the toolkit, the engine and its codecs, TLS and crypto, SQLite.
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(titles.mid(0, 3), (QStringList{q("Inter"), q("Outfit"), q("Apache-2.0")}));
    for (const char* linked : {"qt6-base", "qt6-declarative", "mpv", "ffmpeg", "gnutls28", "openssl", "libsodium",
                               "sqlite3", "ngtcp2", "samba", "avahi", "protobuf", "icu", "zlib"})
        EXPECT_TRUE(titles.contains(q(linked))) << linked << " is not listed: " << titles.join(u',').toStdString();

    const auto openText = [&](int row, const QString& expected, const QString& shot) {
        QQuickItem* item = named(q("about-licence-%1").arg(row));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(scrollIntoView(item));
        click(item);
        QQuickItem* text = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (text = named(q("about-licence-text"))) && test::isShownOnScreen(text); }));
        test::settleScene(400);
        keep(shot);
        EXPECT_TRUE(test::shownTexts(text).join(u' ').contains(expected)) << shot.toStdString();
        EXPECT_GT(sceneRect(text).height(), 200);
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !named(q("about-licence-text")); }));
    };
    openText(2, q("Apache License"), q("licence"));
    // The engine's text, as its package installed it.
    ASSERT_NO_FATAL_FAILURE(openText(int(titles.indexOf(q("mpv"))), q("mpv"), q("licence-engine")));
    // The largest text, two megabytes: it opens at its top.
    if (titles.contains(q("boost1.81")))
        ASSERT_NO_FATAL_FAILURE(openText(int(titles.indexOf(q("boost1.81"))), q("Upstream-Name: Boost"), q("licence-large")));
}

// The report for support names the folder on this device as what the
// application is connected to.
TEST_F(SettingsDialogFolder, CopiedDiagnosticsNameTheFolderOnThisDevice) {
    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::diagnostics));
    QQuickItem* copy = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (copy = named(q("copy-diagnostics"))) && test::isShownOnScreen(copy); }));
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(scrollIntoView(copy));
    click(copy);
    ASSERT_TRUE(spinUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    const QString report = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(report.contains(q("Transport: Files on this device"))) << report.toStdString();
    EXPECT_FALSE(report.contains(q("Connected to server"))) << report.toStdString();
}

TEST_F(SettingsDialogFolder, ASheetOverAPageFullOfTextShowsOnlyItsOwnText) {
    // A page of bright titles over the whole window, the lock sheet over it.
    QQmlComponent busy(&app.engine);
    busy.setData(R"(import QtQuick
        import Tavro.App
        import Tavro.Theme
        import Vitreon
        Rectangle {
            id: page
            function openSheet() { return GlassSheets.show(page, body, {}) }
            Component {
                id: body
                ServerLockSheet {
                    current: "none"
                    choices: [{ lock: "none", title: "Not locked", body: "Anyone can open it.", key: "lock-none" },
                              { lock: "locked", title: "Locked", body: "Opening it asks for your PIN.", key: "lock-locked" }]
                }
            }
            color: Theme.palette.background
            Grid {
                columns: 8
                spacing: 4
                Repeater {
                    model: 800
                    Text { text: "Recently Added"; color: Theme.palette.textPrimary; font.pixelSize: 17; font.bold: true }
                }
            }
        })", QUrl(q("qrc:/busy-page.qml")));
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(busy.create(qmlContext(window->contentItem()))));
    ASSERT_TRUE(page) << busy.errorString().toStdString();
    page->setParentItem(window->contentItem());
    page->setSize(window->contentItem()->size());
    page->setZ(1000);
    QVariant made;
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "openSheet", Q_RETURN_ARG(QVariant, made)));
    QObject* sheetPopup = made.value<QObject*>();
    ASSERT_NE(sheetPopup, nullptr);
    QQuickItem* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = named(q("lock-sheet"))) && test::isShownOnScreen(sheet); }));
    ASSERT_TRUE(spinUntil([&] { return sheetPopup->property("position").toReal() >= 1; }));
    test::settleScene(300);
    sheet = named(q("lock-sheet"));
    ASSERT_NE(sheet, nullptr);
    const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    test::keepCapture(image, q("settings-dialog-folder"), q("sheet-over-text"));

    const QRect area = sceneRect(sheet);
    const QRgb backing = commonest(image, area);
    // Its own titles and lines (with their radio buttons), each a little larger.
    std::vector<QRect> own;
    std::vector<QRect> titles;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!test::isShownOnScreen(item)) return;
        if (item->inherits("QQuickText") || item->inherits("QQuickRadioButton")) {
            own.push_back(sceneRect(item).adjusted(-4, -4, 4, 4));
            if (item->property("text").toString() == q("Not locked")) titles.push_back(sceneRect(item));
        }
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(sheet);
    ASSERT_FALSE(titles.empty());
    // Outside the sheet's rounded top corners and on its edge the page
    // shows as it is.
    own.push_back(QRect(area.topLeft(), QSize(40, 40)));
    own.push_back(QRect(area.topRight() - QPoint(39, 0), QSize(40, 40)));
    own.push_back(QRect(area.topLeft(), QSize(area.width(), 3)));
    // The sheet's text reads clearly on it; what shows through from the page
    // behind stays close to the sheet's own colour.
    EXPECT_GE(strongestContrast(image, titles.front(), backing), 7.0);
    EXPECT_LE(strongestContrast(image, area, backing, own), 1.3);
    QMetaObject::invokeMethod(sheetPopup, "close", Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(spinUntil([&] { return !named(q("lock-sheet")); }));
}

// Every label of every category (the hub, "Servers & devices", among them),
// and of the add-source chooser a server card's "Add" leads to, shows whole
// in each language at the smallest window (640 x 480, the smallest dialog
// beside its sidebar): none is elided, broken inside a word, runs past an
// edge that clips it or is drawn over another. Each pane is pictured at its
// top and scrolled to its end.
TEST_F(SettingsDialogFolder, EveryLabelShowsWholeInEveryLanguageAtTheSmallestSize) {
    window->resize(640, 480);
    auto locale = container->notifier(localeSettingProvider);
    QStringList faults;
    const auto read = [&](QQuickItem* root, const QString& name) {
        if (!root) faults << name + QStringLiteral(": not shown");
        for (const QString& text : test::cutLabels(root)) faults << name + QStringLiteral(": ") + text;
        for (const QString& both : test::overlappingLabels(root)) faults << name + QStringLiteral(": overlap ") + both;
    };
    // Pictures `root` as `where` at the top of its list and scrolled to its
    // end, reading its labels at both.
    const auto check = [&](QQuickItem* root, const QString& where) {
        const auto look = [&](const QString& name) {
            keep(name);
            read(root, name);
        };
        look(where);
        QQuickItem* list = test::findShownQuickItemOfType(root, "QQuickFlickable");
        const qreal end = list ? list->property("contentHeight").toReal() - list->height() : 0;
        if (end <= 0) return;
        list->setProperty("contentY", end);
        test::settleScene(300);
        look(where + QStringLiteral("-end"));
        list->setProperty("contentY", 0);
    };
    for (const char* tag : {"en", "es", "pt_BR", "sr", "cnr"}) {
        const QString language = QLatin1String(tag);
        test::runTask(locale->set(Locale::parse(language)));
        for (const SettingsCategory category : {SettingsCategory::connections, SettingsCategory::backup,
                                                SettingsCategory::playback, SettingsCategory::appearance,
                                                SettingsCategory::diagnostics, SettingsCategory::about}) {
            ASSERT_NO_FATAL_FAILURE(open(category));
            test::settleScene(500);
            check(named(q("settings-pane-") + toName(category)), language + u'-' + toName(category));
            // The sidebar beside it (in the picture), its category in bold.
            read(named(q("settings-sidebar")), language + QStringLiteral("-sidebar-") + toName(category));
        }
        if (SettingsDialogScope* state = scope()) state->close();
        ASSERT_TRUE(spinUntil([] { return SettingsSlots::openDialog() == nullptr; }));
        container->read(appRouterProvider)->push(q("/sources/add"));
        ASSERT_TRUE(spinUntil([&] { return shown(q("add-source-screen")); }));
        test::settleScene(500);
        check(named(q("add-source-screen")), language + QStringLiteral("-add-source"));
        container->read(appRouterProvider)->pop();
        ASSERT_TRUE(spinUntil([&] { return !named(q("add-source-screen")); }));
    }
    test::runTask(locale->set(std::nullopt));
    window->resize(1280, 800);
    EXPECT_EQ(faults, QStringList());
}

}  // namespace
}  // namespace tavro
