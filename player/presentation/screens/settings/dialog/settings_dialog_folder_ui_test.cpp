// The settings dialog of an application with one folder source, added the
// way a person adds it: the lock sheet of "This device" opened in the
// dialog's Servers & devices pane, the question before a folder goes, About
// with its licences, the copied diagnostics, the glass surfaces over a
// page full of text (in the frosted look, and in the liquid one on an X
// display), whose own text must stand out while the text behind must not,
// and every pane and the add-source chooser in every language at the
// smallest window, each label whole and apart from the others
// (pictures under <build>/ui-captures/settings-dialog-folder/).
#include "packages/vitreon/src/core/liquid_glass_support.h"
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
#include "tests/support/missing_tool.h"
#include "tests/support/xvfb_session.h"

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
        // On an X display the window draws as the application's does.
        if (test::insideXvfb()) QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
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
    void expectGlassHoldsBackThePage(const QString& look);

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

// A page of bright titles over the whole window and, over it, each glass
// surface that lies over text: the lock sheet, the lock's PIN dialog and the
// Google device-code sheet as the settings dialog's panes open them (glass
// there reads no backdrop), the source picker and the expanded rail. Each is
// pictured over the page with its titles and without them: what differs
// inside the surface is what reads through it, and stays close to the
// surface's own colour, while the surface's own title reads clearly on it.
void SettingsDialogFolder::expectGlassHoldsBackThePage(const QString& look) {
    QQmlComponent busy(&app.engine);
    busy.setData(R"(import QtQuick
        import QtQuick.Controls
        import Tavro.App
        import Tavro.GoogleSignIn
        import Tavro.Theme
        import Vitreon
        Rectangle {
            id: page
            property bool lettered: true
            property Item windowContent: null
            // The page is what glass over it reads, as the routed pages are.
            function borrowBackdrop() {
                page.windowContent = page.Backdrop.source
                page.Backdrop.setWindowContent(titles)
            }
            function giveBackBackdrop() { page.Backdrop.setWindowContent(page.windowContent) }
            function openSheet() { return GlassSheets.show(page, lockSheet, {}) }
            // As About opens a licence's text: from a pane of an opaque
            // dialog over the page, a layer that reads no backdrop.
            property bool dialogShown: false
            function openLicence() {
                page.dialogShown = true
                return GlassSheets.show(paneRow, licenceSheet, { isScrollControlled: true, origin: paneRow })
            }
            function openPicker() {
                const picker = pickerComponent.createObject(Overlay.overlay, { anchorRect: Qt.rect(16, 16, 48, 48) })
                picker.open()
                return picker
            }
            color: Theme.palette.background
            Item {
                id: titles
                anchors.fill: parent
                Rectangle { anchors.fill: parent; color: Theme.palette.background }
                Grid {
                    columns: 8
                    spacing: 4
                    Repeater {
                        model: 800
                        Text { text: "Recently Added"; color: Theme.palette.textPrimary; font.pixelSize: 17; font.bold: true; visible: page.lettered }
                    }
                }
            }
            Component {
                id: lockSheet
                ServerLockSheet {
                    current: "none"
                    choices: [{ lock: "none", title: "Not locked", body: "Anyone can open it.", key: "lock-none" },
                              { lock: "locked", title: "Locked", body: "Opening it asks for your PIN.", key: "lock-locked" }]
                }
            }
            Component { id: pickerComponent; SourcePicker { objectName: "test-picker" } }
            FloatingRail { objectName: "test-rail"; visible: false; backdrop: titles; location: "/" }
            Component {
                id: licenceSheet
                ListView {
                    objectName: "test-licence-text"
                    implicitHeight: Math.min(contentHeight, page.height * 0.8)
                    clip: true
                    topMargin: 24
                    bottomMargin: 24
                    spacing: 12
                    model: 60
                    delegate: Text {
                        required property int index
                        x: 24
                        width: ListView.view.width - 48
                        text: index === 0 ? "Licence terms" : "Permission is granted to use, copy and share this work."
                        wrapMode: Text.Wrap
                        font: Theme.text.bodySmall.font
                        color: Theme.palette.textPrimary
                    }
                }
            }
            // Where a pane of the settings dialog opens them: no backdrop.
            Item {
                anchors.fill: parent
                Backdrop.source: null
                Rectangle { anchors.fill: parent; visible: page.dialogShown; color: Theme.palette.surface }
                Item { id: paneRow; x: 200; y: 200; width: 300; height: 48 }
                PinSetupDialog { objectName: "test-pin" }
                GoogleDeviceCodeSheet { objectName: "test-device-code" }
            }
        })", QUrl(q("qrc:/busy-page.qml")));
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(busy.create(qmlContext(window->contentItem()))));
    ASSERT_TRUE(page) << busy.errorString().toStdString();
    page->setParentItem(window->contentItem());
    page->setSize(window->contentItem()->size());
    page->setZ(1000);
    QMetaObject::invokeMethod(page.get(), "borrowBackdrop");
    const auto popupItem = [&](const char* name) -> QQuickItem* {
        QObject* popup = test::findQuickObject(page.get(), QString::fromLatin1(name));
        if (!popup) popup = test::findQuickObject(window->contentItem(), QString::fromLatin1(name));
        auto* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? content->parentItem() : nullptr;
    };
    // The first shown text reading `text` under `root`.
    std::function<QQuickItem*(QQuickItem*, const QString&)> textItem = [&](QQuickItem* root, const QString& text) -> QQuickItem* {
        if (!root || !test::isShownOnScreen(root)) return nullptr;
        if (root->inherits("QQuickText") && root->property("text").toString() == text) return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = textItem(child, text)) return found;
        return nullptr;
    };

    // A popup the page declares, opened; its item once it shows.
    const auto openDeclared = [&](const char* name) -> QQuickItem* {
        QObject* popup = test::findQuickObject(page.get(), QString::fromLatin1(name));
        QMetaObject::invokeMethod(popup, "open");
        QQuickItem* item = nullptr;
        spinUntil([&] { return (item = popupItem(name)) && popup->property("opened").toBool(); });
        return item;
    };
    const auto closeDeclared = [&](const char* name) {
        QMetaObject::invokeMethod(test::findQuickObject(page.get(), QString::fromLatin1(name)), "close");
    };
    struct Surface {
        const char* name;
        std::function<QQuickItem*()> open;  // the surface's item, once it shows
        QString title;
        std::function<void()> close;
        double titleContrast = 7.0;  // the list rows' titles are a step lighter than a heading
        double bleed = 1.15;         // the page's titles at most a shade through modal glass
    };
    // A sheet the page shows through GlassSheets (its function `opener`);
    // its item `content` once it has risen, and the close that waits for it
    // to go.
    QObject* sheetPopup = nullptr;
    const auto openSheet = [&](const char* opener, const char* content) -> QQuickItem* {
        QVariant made;
        QMetaObject::invokeMethod(page.get(), opener, Q_RETURN_ARG(QVariant, made));
        sheetPopup = made.value<QObject*>();
        QQuickItem* item = nullptr;
        if (!sheetPopup || !spinUntil([&] {
                return (item = named(q(content))) && sheetPopup->property("position").toReal() >= 1;
            }))
            return nullptr;
        return item;
    };
    const auto closeSheet = [&](const char* content) {
        QMetaObject::invokeMethod(sheetPopup, "close", Q_ARG(QVariant, QVariant()));
        spinUntil([&] { return !named(q(content)); });
    };
    QObject* picker = nullptr;
    const std::vector<Surface> surfaces = {
        {"lock-sheet", [&] { return openSheet("openSheet", "lock-sheet"); }, q("Not locked"),
         [&] { closeSheet("lock-sheet"); }},
        {"licence-sheet", [&] { return openSheet("openLicence", "test-licence-text"); }, q("Licence terms"),
         [&] {
             closeSheet("test-licence-text");
             page->setProperty("dialogShown", false);
         }},
        {"pin-sheet", [&] { return openDeclared("test-pin"); }, q("Choose a PIN"), [&] { closeDeclared("test-pin"); }},
        {"google-device-code", [&] { return openDeclared("test-device-code"); }, q("Sign in to Google"),
         [&] { closeDeclared("test-device-code"); }},
        {"source-picker",
         [&]() -> QQuickItem* {
             QVariant made;
             QMetaObject::invokeMethod(page.get(), "openPicker", Q_RETURN_ARG(QVariant, made));
             picker = made.value<QObject*>();
             QQuickItem* item = nullptr;
             spinUntil([&] { return picker && (item = popupItem("test-picker")) && picker->property("shown").toReal() >= 1; });
             return item;
         },
         q("Add server"),
         [&] { QMetaObject::invokeMethod(picker, "close"); },
         4.5,
         1.3},  // a popover beside its button, lighter than modal glass
        {"expanded-rail",
         [&]() -> QQuickItem* {
             QQuickItem* rail = test::findQuickItem(page.get(), q("test-rail"));
             rail->setVisible(true);
             QQuickItem* toggle = nullptr;
             if (!spinUntil([&] { return (toggle = test::findQuickItem(rail, q("rail-toggle"))) && test::isShownOnScreen(toggle); }))
                 return nullptr;
             click(toggle);
             QQuickItem* panel = nullptr;
             spinUntil([&] { return (panel = test::findQuickItem(rail, q("floating-rail"))) && panel->width() == 272; });
             return panel;
         },
         q("Home"),
         [&] {
             QQuickItem* rail = test::findQuickItem(page.get(), q("test-rail"));
             if (QQuickItem* toggle = test::findQuickItem(rail, q("rail-toggle"))) click(toggle);
             spinUntil([&] { return test::findQuickItem(rail, q("floating-rail"))->width() == 72; });
             rail->setVisible(false);
         },
         4.5},
    };
    for (const Surface& surface : surfaces) {
        SCOPED_TRACE(surface.name);
        QQuickItem* item = surface.open();
        ASSERT_NE(item, nullptr) << "did not show";
        test::settleScene(400);
        const QImage lettered = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        test::keepCapture(lettered, q("settings-dialog-folder"), look + u'-' + QString::fromLatin1(surface.name) + q("-over-text"));
        page->setProperty("lettered", false);
        test::settleScene(400);
        const QImage plain = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        page->setProperty("lettered", true);

        // Away from the rounded corners and the edge, where the page shows
        // as it is.
        const QRect area = sceneRect(item).adjusted(36, 36, -36, -36);
        ASSERT_FALSE(area.isEmpty());
        double strongest = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                strongest = std::max(strongest, contrast(lettered.pixel(x, y), plain.pixel(x, y)));
        EXPECT_LE(strongest, surface.bleed) << "the page's titles read through";
        QQuickItem* title = textItem(item, surface.title);
        ASSERT_NE(title, nullptr) << surface.title.toStdString();
        EXPECT_GE(strongestContrast(lettered, sceneRect(title), commonest(lettered, area)), surface.titleContrast)
            << "its own title";
        surface.close();
        test::settleScene(300);
    }
    QMetaObject::invokeMethod(page.get(), "giveBackBackdrop");
}

TEST_F(SettingsDialogFolder, GlassOverAPageFullOfTextShowsOnlyItsOwnText) {
    ASSERT_NO_FATAL_FAILURE(expectGlassHoldsBackThePage(q("no-lens")));
}

// The same where the renderer draws the liquid look's lens (an X display with
// OpenGL), as the application does on a desktop.
TEST(SettingsDialogFolderLiquid, UnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(q("SettingsDialogFolderInsideXvfb")), 0);
}

class SettingsDialogFolderInsideXvfb : public SettingsDialogFolder {
protected:
    // Its run of its own starts the application; elsewhere it only skips.
    static void SetUpTestSuite() {
        if (test::insideXvfb()) SettingsDialogFolder::SetUpTestSuite();
    }
};

TEST_F(SettingsDialogFolderInsideXvfb, GlassOverAPageFullOfTextShowsOnlyItsOwnText) {
    if (!test::insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
    ASSERT_TRUE(vitreon::LiquidGlassSupport::available()) << "no lens on this display";
    ASSERT_NO_FATAL_FAILURE(expectGlassHoldsBackThePage(q("lens")));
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
