// The settings dialog's side of bench/settings/run.sh: the whole application
// started as a fresh user starts it; once its first page is on screen the
// dialog opens, and the program prints the milliseconds from the opening to
// the first frame that shows the dialog with its first pane (connections)
// built:
//
//   settings_dialog_bench [--prepared] [ROWS.qml]
//   prints "dialog_ms=<n> built_ms=<n> again_ms=<n> again_built_ms=<n>"
//
// (built_ms: until the pane was built, before that frame was drawn; again_*:
// the same for a second opening after the first closed. On stderr, the
// monotonic clock at each opening, to cut a `perf record -k CLOCK_MONOTONIC`
// to it.) Without
// --prepared the dialog opens half a second after the first page, before
// the application has made it ahead; with it, once the application has made
// it ahead while idle (some seconds after the first page).
//
// With ROWS.qml it then shows each pane in turn and writes there the static
// QML file the script hands to `qml`: the sidebar and the first pane's rows
// as plain rectangles and texts, built at once, timed from its building to
// its first frame.
#include "player/core/navigation/navigator.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/settings/dialog/settings_dialog_scope.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "tests/support/fresh_app.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>

using namespace tavro;

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

int fail(const char* message) {
    std::fprintf(stderr, "settings_dialog_bench: %s\n", message);
    return 2;
}

QQuickItem* named(QQuickWindow* window, const QString& name) {
    return test::findQuickItem(window->contentItem(), name);
}

bool shown(QQuickWindow* window, const QString& name) {
    QQuickItem* item = named(window, name);
    return item && test::isShownOnScreen(item);
}

SettingsDialogScope* dialogScope(QQuickWindow* window) {
    QQuickItem* content = named(window, q("settings-dialog"));
    return content ? qobject_cast<SettingsDialogScope*>(
                         InheritedScope::lookup(content, q("settingsDialog")).value<QObject*>())
                   : nullptr;
}

// The pane of `category` holds its first page, on screen.
bool paneBuilt(QQuickWindow* window, const QString& category) {
    SettingsDialogScope* scope = dialogScope(window);
    if (!scope || !shown(window, q("settings-dialog"))) return false;
    Navigator* navigator = scope->navigatorFor(category);
    return navigator && navigator->depth() >= 1 && shown(window, q("settings-root-") + category);
}

QString literal(const QString& text) {
    QString escaped = text;
    escaped.replace(u'\\', q("\\\\")).replace(u'"', q("\\\"")).replace(u'\n', q("\\n"));
    return u'"' + escaped + u'"';
}

// The static file: a window that first shows empty, then builds the sidebar
// and the panes' rows at once and reports the milliseconds to the frame that
// shows them.
QString rowsFile(const QStringList& sidebar, const QList<QStringList>& panes) {
    QString out;
    out += q("import QtQuick\nimport QtQuick.Layouts\nimport QtQuick.Window\n\n"
             "Window {\n"
             "    id: window\n"
             "    width: 1280; height: 800; visible: true; color: \"#0f1216\"\n"
             "    property real started: 0\n"
             "    onFrameSwapped: {\n"
             "        if (!loader.active) { started = Date.now(); loader.active = true }\n"
             "        else if (loader.status === Loader.Ready) {\n"
             "            console.log(\"rows_ms=\" + Math.round(Date.now() - started)); Qt.quit()\n"
             "        }\n"
             "    }\n"
             "    component Row: Rectangle {\n"
             "        property alias text: label.text\n"
             "        Layout.fillWidth: true; implicitHeight: 48; radius: 10; color: \"#1b2027\"\n"
             "        Text { id: label; anchors.fill: parent; anchors.margins: 14; color: \"#e8eaed\";\n"
             "               font.pixelSize: 14; elide: Text.ElideRight; verticalAlignment: Text.AlignVCenter }\n"
             "    }\n"
             "    Loader {\n"
             "        id: loader\n"
             "        active: false\n"
             "        anchors.centerIn: parent\n"
             "        width: 880; height: 600\n"
             "        sourceComponent: Rectangle {\n"
             "            radius: 18; color: \"#15191e\"; border.width: 1; border.color: \"#2a3038\"\n"
             "            RowLayout {\n"
             "                anchors.fill: parent; spacing: 0\n"
             "                ColumnLayout {\n"
             "                    Layout.preferredWidth: 236; Layout.fillHeight: true; Layout.margins: 12\n");
    for (const QString& text : sidebar) out += q("                    Row { text: %1 }\n").arg(literal(text));
    out += q("                    Item { Layout.fillHeight: true }\n"
             "                }\n"
             "                StackLayout {\n"
             "                    Layout.fillWidth: true; Layout.fillHeight: true\n");
    for (qsizetype i = 0; i < panes.size(); ++i) {
        const QStringList& pane = panes[i];
        out += q("                    Flickable {\n"
                 "                        clip: true; contentHeight: pane%1.implicitHeight\n"
                 "                        ColumnLayout {\n"
                 "                            id: pane%1\n"
                 "                            width: parent.width - 80; x: 40; spacing: 8\n")
                   .arg(i);
        for (const QString& text : pane) out += q("                            Row { text: %1 }\n").arg(literal(text));
        out += q("                        }\n"
                 "                    }\n");
    }
    out += q("                }\n"
             "            }\n"
             "        }\n"
             "    }\n"
             "}\n");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool prepared = args.removeAll(q("--prepared")) > 0;
    QQuickWindow* window = test::FreshApp::start().shownWindow();
    if (!window) return fail("the application did not load");
    QElapsedTimer clock;
    clock.start();
    // Frames are swapped on the render thread; the time of the latest one.
    std::atomic<qint64> lastSwap{-1};
    QObject::connect(window, &QQuickWindow::frameSwapped, window,
                     [&] { lastSwap = clock.elapsed(); }, Qt::DirectConnection);

    using namespace std::chrono_literals;
    if (!test::spinUntil([&] { return shown(window, q("add-source-screen")) && lastSwap >= 0; }, 60s))
        return fail("the first page did not show");
    if (prepared && !test::spinUntil([] {
            QObject* dialog = keptSettingsDialog();
            return dialog && !dialog->property("outOfSight").toBool();
        }, 60s))
        return fail("the dialog was not made ahead");
    test::spinUntil([] { return false; }, 500ms);  // let the page settle
    ProviderContainer* container = ProviderScope::of(window->contentItem());
    if (!container) return fail("no provider container");

    // Opens the dialog; the milliseconds to the first frame after its panes
    // were built, and to their building.
    struct Figures {
        qint64 frame = -1;
        qint64 built = -1;
    };
    auto openOnce = [&]() -> Figures {
        const qint64 opened = clock.elapsed();
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "opening at monotonic %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
        spawnGuarded(q("settings bench"), openSettings(*container, SettingsCategory::connections));
        if (!test::spinUntil([&] { return paneBuilt(window, q("connections")); }, 60s)) return {};
        const qint64 built = clock.elapsed();
        if (!test::spinUntil([&] { return lastSwap.load() >= built; }, 60s)) return {};
        return {lastSwap.load() - opened, built - opened};
    };
    auto closeDialog = [&] {
        if (SettingsDialogScope* scope = dialogScope(window)) scope->close();
        test::spinUntil([] { return SettingsSlots::openDialog() == nullptr; }, 5s);
        test::spinUntil([] { return false; }, 500ms);
    };
    const Figures first = openOnce();
    if (first.frame < 0) return fail("the dialog did not show");
    // Once more in the same process: what the first opening paid once.
    closeDialog();
    const Figures again = openOnce();
    if (again.frame < 0) return fail("the dialog did not show again");
    std::printf("dialog_ms=%lld built_ms=%lld again_ms=%lld again_built_ms=%lld\n", first.frame, first.built,
                again.frame, again.built);
    std::fflush(stdout);

    if (args.size() > 1) {
        // The first pane's rows as the user sees them, and the sidebar's: what
        // the first frame of the dialog shows.
        QList<QStringList> panes{test::shownTexts(named(window, q("settings-pane-connections")))};
        const QStringList sidebar = test::shownTexts(named(window, q("settings-sidebar")));
        QFile file(args[1]);
        if (!file.open(QIODevice::WriteOnly)) return fail("cannot write the rows file");
        file.write(rowsFile(sidebar, panes).toUtf8());
    }
    closeDialog();
    return 0;
}
