#pragma once

// Steps that several journeys take, each as a person takes it: through the
// screens, by clicks, keys and typing. A step that cannot go on has failed
// the test (with what the window showed) and answers false.
#include "tests/journeys/journey_app.h"
#include "tests/support/smbd_server.h"

#include <QString>

#include <functional>
#include <vector>

namespace tavro::test {

// The titles of the library (journey_world.h) as the application names them.
inline const QString kAlphaFilm = QStringLiteral("Alpha Film");
inline const QString kBravoFilm = QStringLiteral("Bravo Film");
inline const QString kCharlieShow = QStringLiteral("Charlie Show");
inline const QString kDeltaFilm = QStringLiteral("Delta Film");

// Whether the window shows a text that contains `part` (titles sit in
// longer labels, "Alpha Film (2020)" or "Alpha Film · 2020").
bool showsPart(const Observation& seen, const QString& part);

// From the first screen of a fresh start: the add-source chooser.
bool waitForChooser(JourneyApp& app);
// From anywhere in the shell after the first source: the chooser again,
// through the navigation's "Add a source".
bool openChooserFromShell(JourneyApp& app);
// Picks a row of the chooser ("add-source-folder", "add-source-smb", ...)
// and waits for that screen.
bool chooseKind(JourneyApp& app, const QString& row, const QString& screen);

// Clicks a text field and waits until it has the keyboard focus, so that
// keys sent next land in it.
bool clickToType(JourneyApp& app, const QString& objectName);
// Clicks a text field and types into it (what it held is replaced).
bool fillField(JourneyApp& app, const QString& objectName, const QString& text);
// Ticks the first folder of a folder picker ("This folder": the whole
// store) once the listing shows.
bool tickWholeStore(JourneyApp& app, const QString& keyPrefix);
// Ticks the sub-folder titled `title` of a folder picker once it shows.
bool tickFolder(JourneyApp& app, const QString& keyPrefix, const QString& title);

// Scrolls the item into view and clicks it.
bool clickRevealed(JourneyApp& app, const QString& objectName);

// After Save: the new source's home shows the library's films. Answers the
// observation.
std::optional<Observation> waitForLibrary(JourneyApp& app, const QStringList& titles = {kAlphaFilm, kBravoFilm});

// The whole folder flow from the chooser: the folder screen, the path typed
// into its field, "Add folder", the library.
bool addFolderByPath(JourneyApp& app, const QString& root);
// The WebDAV flow from the chooser: address, user, password, Connect, the
// whole store ticked, Save, the library.
bool addWebDav(JourneyApp& app, const QString& url, const QString& user, const QString& password);

// The SMB flow from the chooser: the address typed (127.0.0.1 and the
// port), the share "media", the whole share ticked (or only its sub-folder
// `folder`), Save, the library.
bool addSmb(JourneyApp& app, quint16 port, const QString& user, const QString& password,
            const QString& folder = {});
bool addSmb(JourneyApp& app, const SmbdServer& smbd);

// The settings dialog closed with Escape; false (the test failed) when it stays.
bool closeSettings(JourneyApp& app);

// Rescan on a file library, pressed once the scan under way has ended: the
// button is disabled while one runs, and a press then does nothing.
bool rescanLibrary(JourneyApp& app);

// A film of `seconds` (320x180 at 10 fps, one AAC track, Matroska).
QByteArray filmBytes(int seconds);
// Writes "Films/<title> (2023)/<title> (2023).mkv" under `root`; false when
// it could not (the test has failed).
bool writeFilm(const QString& root, const QString& title, const QByteArray& bytes);
// The folder flow from the chooser for a library of films written by
// writeFilm: the path typed, "Add folder", the library showing `titles`.
bool addOwnFolder(JourneyApp& app, const QString& root, const QStringList& titles);

// A way of leaving the application and its exit code (-1: it crashed or
// hung): the window's close, Ctrl+Q and SIGTERM.
struct WayOut {
    QString name;
    std::function<int()> leave;
};
std::vector<WayOut> waysOut(JourneyApp& app);

// Opens the source's library (its grid of every title) from the navigation.
bool openLibraryFromSidebar(JourneyApp& app);
// Opens a title from the screen's posters and waits for its page's play
// button.
bool openTitle(JourneyApp& app, const QString& title);
// Starts playback from an open film or episode page, and waits until the
// position moves.
bool playFromPage(JourneyApp& app);
// Play on an open title's page, taking "Resume" when the player asks;
// where playback starts: the stored position the question names, else the
// player's first position. None (the test failed) when it did not play.
std::optional<int> playOrResumeFromPage(JourneyApp& app);
// Waits until the position is about `expected` seconds (playback may move it
// on a little meanwhile); false (the test failed) when it never was.
bool waitForPositionNear(JourneyApp& app, int expected, const QString& what);
// Waits until the player's position reaches `at` seconds; the position then.
std::optional<int> playUntil(JourneyApp& app, int at);
// From the chooser of a fresh start: the folder `library` added, Alpha Film
// played from its page, and the player's cast button pressed, which opens
// the device picker.
bool playAlphaFilmAndOpenCastPicker(JourneyApp& app, const QString& library);
// From the player back to the title's page, once the player has gone; the
// page as it then shows.
std::optional<Observation> backToTitlePage(JourneyApp& app);
// The text of the page's watched action: a light check (U+2713) while the
// title is not watched, a heavy one (U+2714) once it is.
QString watchedMark(const Observation& page);

// The player's position in seconds, read from its time label ("0:12 / 1:00"
// or "0:12"); none when the controls are hidden or show no time.
std::optional<int> playerPosition(const Observation& seen);
// The time the player's bar shows as remaining ("-0:48"), in seconds; none
// when the controls are hidden.
std::optional<int> playerRemaining(const Observation& seen);
// The cast bar's position in seconds ("01:05" or "01:02:05"); none when
// the bar shows none.
std::optional<int> castBarPosition(const Observation& seen);
// Shows the player's controls (the pointer moves) and waits for a position.
std::optional<int> readPosition(JourneyApp& app);
// Reads the position, then waits until playback has moved it on.
bool waitForPlaying(JourneyApp& app, const QString& what);
// Waits until the position reads the same over two seconds of looks (a
// playing film moves it every second); that position.
std::optional<int> waitForPaused(JourneyApp& app);

}  // namespace tavro::test
