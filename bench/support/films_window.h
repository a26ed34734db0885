#pragma once

// What the benchmarks of a large local folder in the whole application's
// window share: the folder of films, written once, and the application
// started as a fresh user starts it with that folder added as the
// add-folder screen adds it.
//
//   if (!bench::writeFilmsFolder(dir, 8000)) ...
//   auto shown = bench::FilmsWindow::open(dir, "my_bench");   // nullopt: printed why
//   shown->go(sourceLibraryLocation(shown->libraryOf(dir)));
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "tests/support/event_wait.h"
#include "tests/support/fresh_app.h"
#include "tests/support/quick_find.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QQuickWindow>

#include <cstdio>
#include <optional>

namespace tavro::bench {

// FILES films under DIR, named the way release names come ("Title Words
// (Year).mkv"), each an empty file: the probe tells at once that it holds no
// media. Files already there are kept.
inline bool writeFilmsFolder(const QString& dir, int files) {
    QDir().mkpath(dir);
    static const char* const words[] = {"Amber", "Birch", "Cobalt", "Dune",  "Ember", "Fjord", "Garnet",
                                        "Harbor", "Iris", "Juniper", "Kestrel", "Lumen", "Marrow", "Nimbus",
                                        "Onyx", "Pebble", "Quarry", "Russet", "Sable", "Tundra"};
    constexpr int count = sizeof(words) / sizeof(words[0]);
    const auto word = [](int i) { return QString::fromLatin1(words[i % count]); };
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("%1 %2 %3 (%4).mkv")
                                 .arg(word(i), word(i / count), word(i / (count * count)))
                                 .arg(1950 + i % 70);
        QFile file(dir + u'/' + name);
        if (file.exists()) continue;
        if (!file.open(QIODevice::WriteOnly)) return false;
    }
    return true;
}

struct FilmsWindow {
    QQuickWindow* window = nullptr;
    ProviderContainer* container = nullptr;
    SourceId id;

    // The application's window on its first page, the pointer resting in its
    // corner (what lies under a resting pointer has hover looks of its own,
    // which are not measured), and DIR added as a films folder. `tool` names
    // the program in what it prints when that fails.
    static std::optional<FilmsWindow> open(const QString& dir, const char* tool) {
        using namespace std::chrono_literals;
        const auto fail = [tool](const char* message) {
            std::fprintf(stderr, "%s: %s\n", tool, message);
            return std::nullopt;
        };
        FilmsWindow shown;
        shown.window = test::FreshApp::start().shownWindow();
        if (!shown.window) return fail("the application did not load");
        QCursor::setPos(shown.window->mapToGlobal(QPoint(shown.window->width() - 1, shown.window->height() - 1)));
        if (!test::spinUntil(
                [&] { return test::findQuickItem(shown.window->contentItem(), QStringLiteral("add-source-screen")); },
                60s))
            return fail("the first page did not show");
        shown.container = ProviderScope::of(shown.window->contentItem());
        if (!shown.container) return fail("no provider container");
        std::optional<SourceId> added;
        auto accounts = shown.container->read(filesAccountsProvider);
        spawnGuarded(QStringLiteral("bench folder"), [&added, accounts, dir]() -> QCoro::Task<void> {
            added = co_await accounts->addLocalRoot(QStringLiteral("This device"), FilesLibraryKind::movies, dir);
        });
        if (!test::spinUntil([&] { return added.has_value(); }, 60s)) return fail("the folder was not added");
        shown.id = *added;
        return shown;
    }

    LibraryRef libraryOf(const QString& dir) const { return LibraryRef{id, filesRootId(trimRootPath(dir))}; }
    void go(const QString& location) const { container->read(sourcesNavigationProvider).go(location); }
};

}  // namespace tavro::bench
