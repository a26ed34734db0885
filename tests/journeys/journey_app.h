#pragma once

// The real Tavro_Player executable driven the way a person drives it: on the
// X display of the run (xvfb-run) with openbox managing its window, by key
// presses, typing and mouse clicks sent with xdotool. What the window shows is
// read through the executable's opt-in observation (TAVRO_OBSERVE): on
// SIGUSR1 it writes its picture, its visible texts, its named items with
// their rectangles and the focused item's path, and changes nothing (on
// SIGUSR2 the same without the picture).
//
//   JourneyApp app("film");
//   ASSERT_EQ(app.start(), std::nullopt);
//   auto seen = app.waitFor("the chooser", [](const Observation& o) { return o.item("add-source-folder"); });
//   app.click(*seen->item("add-source-folder"));
//   app.key("Return");
//   app.finish({"Alpha Film"});   // alive, clean log, the text on screen
#include "tests/support/fault_lines.h"
#include "tests/support/ui_capture.h"

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tavro::test {

// One answer of the observation hook.
struct Observation {
    QString window;  // X window id, decimal
    QString focus;   // objectNames from the window down to the focused item, "/"-joined
    bool active = false;
    // Nothing moving in or out: a page transition swallows clicks (the
    // page stack blocks presses while it runs), and the page leaving still
    // shows its items meanwhile.
    bool settled = true;
    // The window's picture. The looks a wait takes until its condition holds
    // come without one (grabbing the window renders it once more, most of a
    // look's cost): the first read of such a look's picture takes a new look
    // with one.
    const QImage& image() const;
    mutable QImage picture;
    mutable std::function<QImage()> later;  // takes a new look's picture, for a look without one
    mutable bool pictureTaken = false;      // whether image() took that look
    std::vector<CapturedText> texts;
    std::vector<CapturedText> items;  // named items; `text` empty

    // The first visible text reading exactly `text`, or containing it.
    const CapturedText* text(const QString& text) const;
    const CapturedText* textContaining(const QString& part) const;
    bool shows(const QString& text) const { return this->text(text) != nullptr; }
    // The first (outermost) visible item named `objectName`, or one whose
    // name starts with `prefix`.
    const CapturedText* item(const QString& objectName) const;
    const CapturedText* itemStartingWith(const QString& prefix) const;
    bool focusIn(const QString& objectName) const;
    // For failure messages: the focus and every visible text.
    QString describe() const;
};

class JourneyApp {
public:
    using Predicate = std::function<bool(const Observation&)>;

    // `name` names the journey's screenshots and log under
    // <build>/journey-captures.
    explicit JourneyApp(QString name);
    // Ends the application, and fails the test on a binding or polish loop
    // in its whole output (every launch).
    ~JourneyApp();
    JourneyApp(const JourneyApp&) = delete;
    JourneyApp& operator=(const JourneyApp&) = delete;

    // Starts the executable with a fresh HOME (XDG folders inside it), Qt's
    // X11 platform and no platform theme unless `env` names one; waits until
    // its window is shown and active. The failure, or none.
    std::optional<QString> start(const QMap<QString, QString>& env = {});
    // Starts it again over the same HOME after it quit.
    std::optional<QString> restart(const QMap<QString, QString>& env = {});
    bool running() const;
    // Whether the process runs, and its scheduler state (for a window that
    // stopped answering).
    QString processState() const;
    QString home() const { return home_.path(); }
    // The application's process id (0 when it does not run).
    qint64 pid() const { return process_.processId(); }
    // What the application printed so far.
    QString log() const;

    // What the window shows now; none when the process is gone or did not
    // answer. A look without the picture leaves it to be taken when it is
    // first read (Observation::image).
    enum class Look { withPicture, picturedWhenRead };
    std::optional<Observation> observe(Look look = Look::withPicture);
    // Observes until `done` holds (at most `timeout` times the build's time
    // factor, tests/support/test_time.h, as every wait here); on a time-out
    // or when the process ended, the test fails naming `what`, with the last
    // observation (its picture kept as "<name>-timeout-<n>.png"). The looks
    // come without their pictures (taken when first read) unless `look` asks
    // for them; a condition that reads one has them from then on.
    std::optional<Observation> waitFor(const QString& what, const Predicate& done,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                       Look look = Look::picturedWhenRead);
    // The same, moving the pointer over the window after every look that did
    // not find it: a player's controls, and the titles on them, show only
    // while the pointer moves, and hide again before a slow look.
    std::optional<Observation> waitForWithPointer(const QString& what, const Predicate& done,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                                  Look look = Look::picturedWhenRead);
    // Shorthands: a text (exact), an item by name.
    std::optional<Observation> waitForText(const QString& text,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::optional<Observation> waitForItem(const QString& objectName,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Input on the display. Keys are X key names, combinations joined by
    // "+" ("Tab", "shift+Tab", "Escape", "alt+Left", "space").
    void key(const QString& keys);
    void keys(const QString& keys, int times);
    void type(const QString& text);
    void click(const CapturedText& target);
    void click(int x, int y);
    // The secondary button on the target's middle (a context menu).
    void rightClick(const CapturedText& target);
    // Waits until `locate` finds the target, points at it, waits until it
    // stands still under the pointer, then clicks its middle; false (the
    // test failed) when it never showed.
    using Locate = std::function<std::optional<QRect>(const Observation&)>;
    bool pointAndClick(const QString& what, const Locate& locate,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The same for the item named `objectName`.
    bool clickItem(const QString& objectName, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Presses Tab (or Shift+Tab) until the focus is inside `objectName`.
    bool tabTo(const QString& objectName, bool backwards = false, int most = 60);
    // Turns the mouse wheel over the window's middle: `notches` down
    // (negative: up).
    void scroll(int notches);
    // Scrolls down until an item whose name starts with `prefix` shows
    // whole; its observation, or none (the test failed).
    std::optional<Observation> reveal(const QString& prefix);
    // Raises the window and gives it the keyboard, which another window of
    // the display may hold; false (the test failed) when it did not become
    // active.
    bool activate();
    // Moves the pointer over the window (shows a player's controls).
    void wakePointer();
    // Where the window's client area is on the display and its size, as the
    // X server has it; none when it cannot be read.
    std::optional<QRect> windowGeometry() const;
    // Waits for a second visible window of the process (a desktop dialog),
    // or for it to be gone; the test failed when it did not come (go).
    bool waitForDialog(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool waitForDialogGone(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Whether the dialog went within `timeout`, without failing the test.
    bool dialogWent(std::chrono::milliseconds timeout);

    // Saves the picture as "<name>-<label>.png" under the captures.
    void keep(const Observation& seen, const QString& label) const;

    // The end of every journey: the process is alive, its output has no
    // fault line, and the window shows a text containing each of `expected`
    // in a picture that is not blank, kept as "<name>-end.png" (the pointer
    // moves until it does, so a player's title shows).
    void finish(const QStringList& expected);
    // Closes the window as a person does (the window manager's close,
    // Alt+F4) and waits for the process to end; its exit code, -1 when it
    // crashed or hung.
    int quit();
    // Asks the process to end as a session manager or `kill` does
    // (SIGTERM); waitForExit then waits for it.
    void terminate();
    // Waits for the process to end by itself (quit from a menu); its exit
    // code, -1 when it crashed or did not end in time.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    static QString capturesFolder();

private:
    std::optional<QString> launch(const QMap<QString, QString>& env);
    void stop();
    QString xdotool(const QStringList& args) const;
    QStringList dialogs() const;

    QString name_;
    QTemporaryDir home_;
    QTemporaryDir observed_;
    mutable QProcess process_;
    QString logPath_;
    QString observedNow_;  // the observation folder of the running launch
    QString window_;
    int lastAnswer_ = 0;
    int timeouts_ = 0;
};

}  // namespace tavro::test
