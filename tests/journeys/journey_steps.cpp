/*
 * Drives the application's window the way a person would and reads the result from what the window
 * shows. Nearly every step sends input and then waits for an Observation that proves it took
 * effect, so the next step does not run ahead of the window. Small steps for clicking, typing and
 * ticking are combined into whole flows that add a source, open a title or play it. Flows that add
 * a source start from the chooser, and those that play start from a title's page. A failed step
 * gives false or no value, which stops the flow it is part of.
 */
#include "tests/journeys/journey_steps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "tests/support/event_wait.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_time.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tavro::test {

namespace {
using namespace std::chrono_literals;
}

namespace {
// A password field shows one mask character for each it holds: the bullet
// (U+2022) that every password field of the application uses.
bool masks(const QString& shown, const QString& text) {
    // "secret" matches six bullets. Only the length is compared, so a wrong password of the same
    // length would pass; an empty field never counts as masked.
    return shown.size() == text.size() && !shown.isEmpty() && shown.count(QChar(0x2022)) == shown.size();
}
}  // namespace

bool showsPart(const Observation& seen, const QString& part) { return seen.textContaining(part) != nullptr; }

bool waitForChooser(JourneyApp& app) { return app.waitForItem(QStringLiteral("add-source-screen")).has_value(); }

bool openChooserFromShell(JourneyApp& app) {
    if (!app.clickItem(QStringLiteral("sidebar-row-add-source"))) return false;
    return waitForChooser(app);
}

bool chooseKind(JourneyApp& app, const QString& row, const QString& screen) {
    // Waiting for the kind's own screen keeps the next step from looking for its fields on the
    // chooser.
    if (!app.clickItem(row)) return false;
    return app.waitForItem(screen).has_value();
}

bool clickToType(JourneyApp& app, const QString& objectName) {
    if (!app.clickItem(objectName)) return false;
    // The window manager holds a click on a window until it has focused and
    // raised it, then lets it through; keys sent meanwhile reach the window
    // first and go to whatever had the focus before. The field holding the
    // focus shows the click has arrived.
    return app
        .waitFor(QStringLiteral("the focus in %1").arg(objectName),
                 [&](const Observation& o) { return o.focusIn(objectName); }, 10s)
        .has_value();
}

bool fillField(JourneyApp& app, const QString& objectName, const QString& text) {
    if (!clickToType(app, objectName)) return false;
    // Selecting everything makes the typed text replace what the field held; otherwise typing
    // "1445" into a field with "445" would join the two.
    app.key(QStringLiteral("ctrl+a"));
    app.type(text);
    return app
        .waitFor(QStringLiteral("\"%1\" in %2").arg(text, objectName),
                 [&](const Observation& o) {
                     // The field is accepted with the plain text or with its mask, so this one
                     // function serves ordinary and password fields.
                     for (const auto& t : o.texts)
                          if (t.objectName == objectName && (t.text == text || masks(t.text, text))) return true;
                     return false;
                 },
                 20s)
        .has_value();
}

bool tickWholeStore(JourneyApp& app, const QString& keyPrefix) {
    const QString prefix = keyPrefix + QStringLiteral("-tick-");
    // The listing is done once the sub-folders show (every journey's store
    // has some); "This folder" cannot be ticked while it runs.
    const auto listed = [&](const Observation& o) {
        return std::count_if(o.items.begin(), o.items.end(), [&](const CapturedText& i) {
                   return i.objectName.startsWith(keyPrefix + QStringLiteral("-folder-"));
               }) >= 2;
    };
    // Scrolls until the folders are in view, at most 20 times. A failed look only ends the
    // scrolling; the wait below decides whether the folders were found.
    for (int step = 0; step < 20; ++step) {
        const auto seen = app.observe();
        if (!seen || listed(*seen)) break;
        app.scroll(3);
    }
    if (!app.waitFor(QStringLiteral("the folders of the store"), listed)) return false;
    // The bare prefix, such as "webdav-tick-", is enough because any tick box of the list starts
    // with it; the click goes to the one itemStartingWith picks from the same look.
    const auto seen = app.reveal(prefix);
    if (!seen) return false;
    app.click(*seen->itemStartingWith(prefix));
    return true;
}

bool tickFolder(JourneyApp& app, const QString& keyPrefix, const QString& title) {
    const QString prefix = keyPrefix + QStringLiteral("-tick-");
    // The returned pointer refers into the Observation passed in, so that Observation must outlive
    // its use. The first tick box whose name ends with the title wins, so the title should be one
    // that no earlier row ends with.
    const auto tick = [&](const Observation& o) -> const CapturedText* {
        for (const auto& item : o.items)
            if (item.objectName.startsWith(prefix) && item.objectName.endsWith(title)) return &item;
        return nullptr;
    };
    const auto listed = app.waitFor(QStringLiteral("the folder ") + title,
                                    [&](const Observation& o) { return tick(o) != nullptr; });
    if (!listed) return false;
    app.click(*tick(*listed));
    return true;
}

// For items that may lie outside the visible part: reveal brings the item into view, and the click
// uses its place in that very look.
bool clickRevealed(JourneyApp& app, const QString& objectName) {
    const auto seen = app.reveal(objectName);
    if (!seen) return false;
    app.click(*seen->item(objectName));
    return true;
}

// All titles must show in the same look. For an empty list all_of is true, so any look satisfies
// the wait.
std::optional<Observation> waitForLibrary(JourneyApp& app, const QStringList& titles) {
    return app.waitFor(QStringLiteral("the library showing ") + titles.join(QStringLiteral(", ")),
                       [&](const Observation& o) {
                           return std::all_of(titles.begin(), titles.end(),
                                              [&](const QString& t) { return showsPart(o, t); });
                       },
                       90s);
}

bool addFolderByPath(JourneyApp& app, const QString& root) {
    if (!chooseKind(app, QStringLiteral("add-source-folder"), QStringLiteral("add-folder-screen"))) return false;
    // A typed path that checks out makes "Add folder" ready at once.
    if (!fillField(app, QStringLiteral("add-folder-path-field"), root)) return false;
    if (!app.clickItem(QStringLiteral("add-folder-save"))) return false;
    return waitForLibrary(app).has_value();
}

// The order is fixed by the screen: the details are needed to connect, the folders to tick come
// from the connection, and saving follows the choice.
bool addWebDav(JourneyApp& app, const QString& url, const QString& user, const QString& password) {
    if (!chooseKind(app, QStringLiteral("add-source-webdav"), QStringLiteral("add-webdav-screen"))) return false;
    if (!fillField(app, QStringLiteral("webdav-url-field"), url)) return false;
    if (!fillField(app, QStringLiteral("webdav-user-field"), user)) return false;
    if (!fillField(app, QStringLiteral("webdav-password-field"), password)) return false;
    if (!app.clickItem(QStringLiteral("webdav-connect-button"))) return false;
    if (!tickWholeStore(app, QStringLiteral("webdav"))) return false;
    if (!app.clickItem(QStringLiteral("webdav-save-button"))) return false;
    return waitForLibrary(app).has_value();
}

bool addSmb(JourneyApp& app, quint16 port, const QString& user, const QString& password, const QString& folder) {
    const QString prefix = QStringLiteral("smb");
    // The chain of && stops at the first step that fails, so later input is not sent to a screen
    // that never came. An empty `folder` ticks the whole share, any other one just that folder.
    return chooseKind(app, QStringLiteral("add-source-smb"), QStringLiteral("add-smb-screen")) &&
           app.clickItem(QStringLiteral("smb-manual")) &&
           fillField(app, QStringLiteral("smb-host-field"), QStringLiteral("127.0.0.1")) &&
           fillField(app, QStringLiteral("smb-port-field"), QString::number(port)) &&
           fillField(app, QStringLiteral("smb-user-field"), user) &&
           fillField(app, QStringLiteral("smb-password-field"), password) &&
           app.clickItem(QStringLiteral("smb-connect-button")) && app.clickItem(QStringLiteral("smb-share-media")) &&
           (folder.isEmpty() ? tickWholeStore(app, prefix) : tickFolder(app, prefix, folder)) &&
           app.clickItem(QStringLiteral("smb-save-button")) && waitForLibrary(app).has_value();
}

bool addSmb(JourneyApp& app, const SmbdServer& smbd) {
    return addSmb(app, smbd.port(), QString::fromStdString(smbd.user()), QString::fromStdString(smbd.password()));
}

bool rescanLibrary(JourneyApp& app) {
    // The button alone is not enough: the banner must be gone as well, so that the click starts a
    // new scan and does not land in a running one.
    const auto ready = app.waitFor(QStringLiteral("Rescan with no scan under way"), [](const Observation& o) {
        return o.item(QStringLiteral("files-rescan")) && !o.item(QStringLiteral("files-scan-banner"));
    }, 90s);
    return ready && app.clickItem(QStringLiteral("files-rescan"));
}

std::optional<Observation> backToTitlePage(JourneyApp& app) {
    if (!app.clickItem(QStringLiteral("player-go-back"), 20s)) return std::nullopt;
    // The player must be gone as well as the page's button present, so a look taken during the
    // change does not count.
    return app.waitFor(QStringLiteral("the title's page again"), [](const Observation& o) {
        return o.item(QStringLiteral("detail-action-watched")) && !o.item(QStringLiteral("player-screen"));
    }, 20s);
}

// Joins, in order, all texts drawn inside the watched button, since its label may consist of
// several pieces. The result is empty when the page shows no such button.
QString watchedMark(const Observation& page) {
    QString mark;
    for (const auto& t : page.texts)
        if (t.path.contains(u"detail-action-watched")) mark += t.text;
    return mark;
}

bool openLibraryFromSidebar(JourneyApp& app) {
    return app.pointAndClick(QStringLiteral("the library in the navigation"),
                             [](const Observation& o) -> std::optional<QRect> {
                                 // The name ends in a part that differs by library, so the row is
                                 // found by its prefix. No rectangle means there is nothing to
                                 // click yet.
                                 const CapturedText* row = o.itemStartingWith(QStringLiteral("sidebar-row-library-"));
                                 return row ? std::optional<QRect>(row->rect) : std::nullopt;
                             });
}

QByteArray filmBytes(int seconds) {
    const QString length = QString::number(seconds);
    const auto q = [](const char* text) { return QString::fromUtf8(text); };
    // ffmpeg draws a test picture at 10 frames a second with a 440 Hz tone. With "-g 20" a key
    // frame comes at least every 20 frames, that is every 2 seconds. The length is part of the
    // name, as in "film-30s.mkv", so clips of different lengths do not share a file.
    const QString clip = MediaFixtures::make(
        QStringLiteral("film-%1s.mkv").arg(length),
        {q("-f"), q("lavfi"), q("-i"), q("testsrc2=size=320x180:rate=10:duration=") + length, q("-f"), q("lavfi"),
         q("-i"), q("sine=frequency=440:sample_rate=48000:duration=") + length, q("-c:v"), q("libx264"), q("-preset"),
         q("ultrafast"), q("-g"), q("20"), q("-c:a"), q("aac")});
    QFile file(clip);
    // An unreadable clip gives empty bytes, which writeFilm turns into a test failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFilm(const QString& root, const QString& title, const QByteArray& bytes) {
    const QString name = title + QStringLiteral(" (2023)");
    // The title "Echo" gives "Films/Echo (2023)/Echo (2023).mkv" below the root.
    const QString path = QDir(root).filePath(QStringLiteral("Films/") + name + u'/' + name + QStringLiteral(".mkv"));
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Empty bytes are caught before the open, so no empty film is left behind; a short write
    // counts as a failure too.
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "could not write " << path.toStdString();
        return false;
    }
    return true;
}

// The same way through the chooser as addFolderByPath, but it waits for the caller's own titles.
bool addOwnFolder(JourneyApp& app, const QString& root, const QStringList& titles) {
    return chooseKind(app, QStringLiteral("add-source-folder"), QStringLiteral("add-folder-screen")) &&
           fillField(app, QStringLiteral("add-folder-path-field"), root) &&
           app.clickItem(QStringLiteral("add-folder-save")) && waitForLibrary(app, titles).has_value();
}

std::vector<WayOut> waysOut(JourneyApp& app) {
    // Nothing is closed until one of the functions is called. They hold `app` by reference, so the
    // list must not outlive it, and each call ends the application, so the next one needs a fresh
    // start.
    return {
        {QStringLiteral("window closed"), [&app] { return app.quit(); }},
        {QStringLiteral("Ctrl+Q"), [&app] { app.key(QStringLiteral("ctrl+q")); return app.waitForExit(); }},
        {QStringLiteral("SIGTERM"), [&app] { app.terminate(); return app.waitForExit(); }},
    };
}

bool openTitle(JourneyApp& app, const QString& title) {
    // A poster that carries the title; a click on its upper part (its middle
    // holds the play button, which starts playback at once).
    const auto posterOf = [&](const Observation& o) -> const CapturedText* {
        for (const auto& t : o.texts) {
            if (!t.text.contains(title)) continue;
            const QStringList path = t.path.split(u'/');
            // Walks from the text outwards to the nearest enclosing poster: for
            // "grid/poster-1/label" it passes "label" and then tries "poster-1". A title drawn
            // outside a poster yields nothing, and the search goes on with the next text.
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                if (it->contains(QStringLiteral("poster")))
                    if (const CapturedText* poster = o.item(*it)) return poster;
        }
        return nullptr;
    };
    const auto upperPart = [&](const Observation& o) -> std::optional<QRect> {
        const CapturedText* poster = posterOf(o);
        if (!poster) return std::nullopt;
        // A poster 225 high at y 100 gives a strip from 100 to 174, clear of its middle at about
        // 212.
        return QRect(poster->rect.x(), poster->rect.y(), poster->rect.width(), poster->rect.height() / 3);
    };
    if (!app.pointAndClick(QStringLiteral("the poster of ") + title, upperPart)) return false;
    return app.waitForItem(QStringLiteral("detail-play")).has_value();
}

namespace {

// A time the player's bar draws a character to a cell ("0:12", "1:02:03",
// the remaining time with a leading "-"), read from the texts of the item
// `objectName` in order; in seconds.
std::optional<int> barTime(const Observation& seen, const QString& objectName) {
    QString shown;
    // The cells "0", ":", "1" and "2" join to "0:12". Texts count when they belong to the item
    // itself or when their path ends in it.
    for (const auto& t : seen.texts)
        if (t.objectName == objectName || t.path.endsWith(u'/' + objectName)) shown += t.text;
    static const QRegularExpression time(QStringLiteral("^-?(?:(\\d+):)?(\\d+):(\\d\\d)$"));
    const auto match = time.match(shown.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    // "1:02:03" gives 3600 + 120 + 3 = 3723. Without hours the first group is empty and converts
    // to 0, and a leading minus is matched but not kept, so "-0:45" gives 45.
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}

}  // namespace

std::optional<int> playerPosition(const Observation& seen) { return barTime(seen, QStringLiteral("osd-elapsed")); }

std::optional<int> playerRemaining(const Observation& seen) { return barTime(seen, QStringLiteral("osd-remaining")); }

// Here the time is one whole text, unlike in the player's bar. The first matching text decides,
// and a piece that is not a number gives no value.
std::optional<int> castBarPosition(const Observation& seen) {
    for (const CapturedText& t : seen.texts) {
        if (t.objectName != u"cast-bar-position") continue;
        int seconds = 0;
        for (const QString& part : t.text.split(u':')) {
            bool ok = false;
            const int value = part.toInt(&ok);
            if (!ok) return std::nullopt;
            // For "1:02:03" the sum runs 1, then 62, then 3723, so times with and without hours
            // take the same path.
            seconds = seconds * 60 + value;
        }
        return seconds;
    }
    return std::nullopt;
}

std::optional<int> readPosition(JourneyApp& app) {
    const auto shown = [](const Observation& o) { return playerPosition(o).has_value(); };
    // The pointer moving over the video shows the controls; where it does
    // not, a tap on the video does.
    // The controls fade in: looks for a while (not a number of looks, which
    // take as long as the window needs to answer).
    app.wakePointer();
    QElapsedTimer looking;
    looking.start();
    while (true) {
        const auto seen = app.observe();
        if (!seen) break;
        // A readable position wins over the error check below, which ends the search at once
        // instead of waiting for controls that will not come.
        if (shown(*seen)) return playerPosition(*seen);
        if (seen->item(QStringLiteral("player-error"))) {
            app.keep(*seen, QStringLiteral("player-error"));
            ADD_FAILURE() << "the player shows an error instead of playing: " << seen->describe().toStdString();
            return std::nullopt;
        }
        // The time is checked after a look, so at least one look is made even when the window
        // answers slowly.
        if (looking.elapsed() > scaledTimeout(3s).count()) break;
        turnEventLoop(100ms);
    }
    // The failure is recorded here although the tap may still bring the position up; the journey
    // can then go on, but the test stays failed.
    ADD_FAILURE() << "moving the pointer over the video did not show the player's controls";
    app.click(400, 300);
    const auto seen = app.waitFor(QStringLiteral("the player's position"), shown, 20s);
    if (!seen) return std::nullopt;
    return playerPosition(*seen);
}

// Controls on the screen do not prove that the film runs, so the position must grow: after a first
// reading of 12 it takes 13 or more.
bool waitForPlaying(JourneyApp& app, const QString& what) {
    const auto first = readPosition(app);
    if (!first) return false;
    return app
        .waitForWithPointer(what + QStringLiteral(": the position moving on from ") + QString::number(*first),
                            [&](const Observation& o) {
                                const auto now = playerPosition(o);
                                return now && *now > *first;
                            },
                            30s)
        .has_value();
}

// Waits until the position reads the same over two seconds of looks (a
// playing film moves it every second); that position.
std::optional<int> waitForPaused(JourneyApp& app) {
    std::optional<int> since;
    QElapsedTimer held;
    const auto seen = app.waitForWithPointer(
        QStringLiteral("the position to stand still"),
        [&](const Observation& o) {
            const auto now = playerPosition(o);
            if (!now) return false;
            // `since` starts empty, so the first reading always differs and starts the timer
            // before elapsed() is used. With 41, 42, 42 the two seconds count from the first 42. A
            // look without a position is no answer but does not restart the timer.
            if (now != since) {
                since = now;
                held.restart();
                return false;
            }
            return held.elapsed() >= 2000;
        },
        30s);
    return seen ? playerPosition(*seen) : std::nullopt;
}

// Needs the title's page to be open, and returns true only once the position has moved;
// playOrResumeFromPage is the one that answers a resume question.
bool playFromPage(JourneyApp& app) {
    if (!app.clickItem(QStringLiteral("detail-play"))) return false;
    if (!app.waitForItem(QStringLiteral("player-screen"))) return false;
    return waitForPlaying(app, QStringLiteral("playback"));
}

bool playAlphaFilmAndOpenCastPicker(JourneyApp& app, const QString& library) {
    if (!waitForChooser(app) || !addFolderByPath(app, library) || !openTitle(app, kAlphaFilm) || !playFromPage(app))
        return false;
    // The cast button is among the controls that the pointer brings up, so the pointer moves
    // before the button is looked for.
    app.wakePointer();
    return app.clickItem(QStringLiteral("chrome-cast"), std::chrono::seconds(30));
}

bool closeSettings(JourneyApp& app) {
    app.key(QStringLiteral("Escape"));
    // Success means the dialog is absent, so this also holds when no settings were open.
    return app.waitFor(QStringLiteral("the settings closed"), [](const Observation& o) {
        return !o.item(QStringLiteral("settings-dialog"));
    }).has_value();
}

// Returns where playback should begin: the position named in the resume question, or the player's
// first position when there was no question. The value is taken before waitForPlaying lets the
// film move on.
std::optional<int> playOrResumeFromPage(JourneyApp& app) {
    if (!app.clickItem(QStringLiteral("detail-play"))) return std::nullopt;
    const auto opened =
        app.waitForWithPointer(QStringLiteral("the player or its resume question"), [](const Observation& o) {
            return o.item(QStringLiteral("resume-resume")) || playerPosition(o);
        });
    if (!opened) return std::nullopt;
    std::optional<int> start;
    // `resume` points into `opened`, which stays alive until the click below.
    if (const CapturedText* resume = opened->item(QStringLiteral("resume-resume"))) {
        app.keep(*opened, QStringLiteral("resume-question"));
        static const QRegularExpression time(QStringLiteral("^(?:(\\d+):)?(\\d+):(\\d\\d)$"));
        for (const auto& t : opened->texts) {
            const auto match = time.match(t.text.trimmed());
            if (t.objectName == QStringLiteral("resume-position") && match.hasMatch())
                start = match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
        }
        // A question without a readable time fails the test but is still answered, so the film
        // plays and the function returns no value.
        EXPECT_TRUE(start) << "the question names no position: " << opened->describe().toStdString();
        app.click(*resume);
    } else {
        start = playerPosition(*opened);
    }
    if (!waitForPlaying(app, QStringLiteral("playback"))) return std::nullopt;
    return start;
}

bool waitForPositionNear(JourneyApp& app, int expected, const QString& what) {
    return app
        .waitForWithPointer(what + QStringLiteral(" (about %1 s)").arg(expected),
                            [&](const Observation& o) {
                                const auto now = playerPosition(o);
                                // For 60 the range is 59 to 64. It is wider upwards because a
                                // playing film moves on between looks.
                                return now && *now >= expected - 1 && *now <= expected + 4;
                            },
                            20s)
        .has_value();
}

// The result can lie past `at`, because the position is only seen at each look: with 10 asked for,
// a look at 12 returns 12. Callers should go on with the returned value.
std::optional<int> playUntil(JourneyApp& app, int at) {
    const auto seen = app.waitForWithPointer(QStringLiteral("the film at %1 s").arg(at), [&](const Observation& o) {
        const auto now = playerPosition(o);
        return now && *now >= at;
    }, 90s);
    return seen ? playerPosition(*seen) : std::nullopt;
}

}  // namespace tavro::test
