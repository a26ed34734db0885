/*
 * Launches the player as a child process, sends it X input through xdotool and judges the outcome
 * from files the child writes about itself. A look is a signal followed by polling a marker file
 * for a higher number; that number names the JSON and, if asked for, the picture, which become an
 * Observation. The waits, the clicks and the closing checks are built on repeated looks, with
 * waitFor as the shared loop that also gathers evidence when time runs out. launch must succeed
 * first, because it sets the observation folder and the window id that the other calls use. One
 * log file collects the output of every launch, and the checks for loops and faults read it.
 */
#include "tests/journeys/journey_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/support/event_wait.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>

#include <csignal>
#include <utility>

namespace tavro::test {

namespace {

using namespace std::chrono_literals;

// Gives -1 for a marker that is missing, unreadable, empty or not a number, so a caller can treat
// "not there yet" and "half written" alike and simply look again.
int readMarker(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    const int value = file.readAll().trimmed().toInt(&ok);
    return ok ? value : -1;
}

// Waits between two looks with the event loop turning, so that the child
// processes' ends are noticed.
void pause(std::chrono::milliseconds ms) { turnEventLoop(ms); }

}  // namespace

// ---- observation ------------------------------------------------------------

const CapturedText* Observation::text(const QString& wanted) const {
    // The result points into this observation's own list: keep the observation alive for as long
    // as the pointer is used. Of several equal texts the first one wins.
    for (const auto& t : texts)
        if (t.text == wanted) return &t;
    return nullptr;
}

const CapturedText* Observation::textContaining(const QString& part) const {
    for (const auto& t : texts)
        if (t.text.contains(part)) return &t;
    return nullptr;
}

const CapturedText* Observation::item(const QString& objectName) const {
    for (const auto& i : items)
        if (i.objectName == objectName) return &i;
    return nullptr;
}

const CapturedText* Observation::itemStartingWith(const QString& prefix) const {
    for (const auto& i : items)
        if (i.objectName.startsWith(prefix)) return &i;
    return nullptr;
}

// The picture may be younger than the texts beside it, since it comes from a look taken at the
// moment of this call.
const QImage& Observation::image() const {
    if (later) {
        // Emptied before the call, so a second read returns the stored picture instead of taking
        // another look, even when the first one brought back a null image.
        const auto take = std::exchange(later, nullptr);
        picture = take();
        pictureTaken = true;
    }
    return picture;
}

// Compares whole steps of the path: with the focus on "page/list/row-3", "list" matches and "row"
// does not. A container therefore counts as focused when anything inside it is.
bool Observation::focusIn(const QString& objectName) const {
    return focus.split(u'/').contains(objectName);
}

QString Observation::describe() const {
    QStringList shown;
    // simplified() folds line breaks and runs of spaces, which keeps a failure message on one
    // line.
    for (const auto& t : texts) shown << t.text.simplified();
    return QStringLiteral("focus on \"%1\", showing: %2").arg(focus, shown.join(QStringLiteral(" | ")));
}

// ---- the process ------------------------------------------------------------

JourneyApp::JourneyApp(QString name) : name_(std::move(name)) {
    // The folder has to exist before the first launch, because the child's output is redirected
    // into a file there.
    QDir().mkpath(capturesFolder());
    logPath_ = capturesFolder() + u'/' + name_ + QStringLiteral(".log");
    // Removed once per object and not per launch: later launches append, so the log covers a
    // restart as well.
    QFile::remove(logPath_);
}

// The child is stopped before the log is read, so that lines printed while it shuts down are
// checked too.
JourneyApp::~JourneyApp() {
    stop();
    EXPECT_EQ(loopLines(log()), QStringList()) << name_.toStdString() << ": a binding or a layout fed itself";
}

QString JourneyApp::capturesFolder() {
    return qEnvironmentVariable("TAVRO_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/journey-captures");
}

// The two temporary folders are made with the object; if either could not be created, nothing is
// launched. An error comes back as text, and an empty optional means success.
std::optional<QString> JourneyApp::start(const QMap<QString, QString>& env) {
    if (!home_.isValid() || !observed_.isValid()) return QStringLiteral("no temporary folder");
    return launch(env);
}

// home_ belongs to the object and outlives the process, so what the last run saved is found again.
// Two processes over one home are refused.
std::optional<QString> JourneyApp::restart(const QMap<QString, QString>& env) {
    if (running()) return QStringLiteral("the application still runs");
    return launch(env);
}

// Prepares folders and environment, starts the child, then waits in three stages: the marker
// exists, the window has an id and a picture, the window is active. Each stage relies on the one
// before it.
std::optional<QString> JourneyApp::launch(const QMap<QString, QString>& extra) {
    // Shared by all objects of this test process, so a launch number is not used twice within it.
    static int launches = 0;
    const QDir home(home_.path());
    for (const char* sub : {"data", "config", "cache", "run"}) home.mkpath(QLatin1String(sub));
    // The XDG rules want the runtime folder to be accessible to its owner alone.
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A folder of observations per launch: the counter starts again.
    const QString observed = QDir(observed_.path()).filePath(QStringLiteral("launch-%1").arg(++launches));
    QDir().mkpath(observed);
    // Answer numbers begin anew in the new folder. If 57 were kept from the last launch, observe
    // would reject every answer up to 57 and time out.
    lastAnswer_ = 0;
    window_.clear();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings of the desktop that runs the tests would otherwise be inherited and change the look
    // or the behaviour of the child. They are removed before the caller's entries go in, so a test
    // can still set one on purpose.
    for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "TAVRO_SCREENSHOT", "TAVRO_START_LOCATION"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("TAVRO_OBSERVE"), observed);
    // Inserted last, so the caller's value wins over the ones above. TAVRO_OBSERVE should not be
    // among them: observedNow_ keeps the folder chosen here, and looks would wait in the wrong
    // place.
    for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());

    process_.setProcessEnvironment(env);
    // Error output joins standard output in the log; Qt's warnings usually go there, and the log
    // checks need them.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(logPath_, QIODevice::Append);
    observedNow_ = observed;
    process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Tavro_Player"), {});
    if (!process_.waitForStarted(10000)) return QStringLiteral("Tavro_Player did not start");
    const QString marker = QDir(observed).filePath(QStringLiteral("observed"));
    QElapsedTimer timer;
    timer.start();
    // No signal is sent until the marker can be read. SIGUSR1 and SIGUSR2 end a process that has
    // not installed a handler, so an early look could kill the child.
    while (readMarker(marker) < 0) {
        if (!running()) return QStringLiteral("Tavro_Player ended at start: ") + log().right(3000);
        if (timer.elapsed() > scaledTimeout(60s).count())
            return QStringLiteral("Tavro_Player never answered observation");
        pause(50ms);
    }
    // The picture is tested last, so it is not asked for until there is a usable window id.
    // waitFor records a test failure of its own on a time-out, in addition to the text returned
    // below.
    const auto shown = waitFor(QStringLiteral("the window"), [](const Observation& o) {
        return !o.window.isEmpty() && o.window != QStringLiteral("0") && !o.image().isNull();
    });
    if (!shown) return QStringLiteral("the window never showed");
    // From here on xdotool calls can address the window; before this window_ is empty.
    window_ = shown->window;
    // xdotool asks the window manager, but the proof is the child's own active flag, awaited next.
    // Keys sent before that could go to another window.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
    if (!waitFor(QStringLiteral("the window to be active"), [](const Observation& o) { return o.active; }, 20s))
        return QStringLiteral("the window never became active");
    return std::nullopt;
}

bool JourneyApp::activate() {
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
    return waitFor(name_ + QStringLiteral("'s window to be active"), [](const Observation& o) { return o.active; }, 20s)
        .has_value();
}

// Meant for failure messages: a file under /proc that cannot be opened leaves its part of the
// sentence empty.
QString JourneyApp::processState() const {
    if (!running()) return QStringLiteral("the process is gone");
    const QString proc = QStringLiteral("/proc/%1/").arg(process_.processId());
    QFile stat(proc + QStringLiteral("stat"));
    QFile wchan(proc + QStringLiteral("wchan"));
    const QString fields = stat.open(QIODevice::ReadOnly) ? QString::fromLatin1(stat.readAll()) : QString();
    const QString waits = wchan.open(QIODevice::ReadOnly) ? QString::fromLatin1(wchan.readAll()) : QString();
    // The state letter follows the command in parentheses.
    return QStringLiteral("the process runs (state %1, waiting in \"%2\")")
        .arg(fields.section(u')', -1).trimmed().section(u' ', 0, 0), waits);
}

bool JourneyApp::running() const {
    // A process that ended is reaped only when asked: a crashed one is not
    // taken for a running one.
    if (process_.state() == QProcess::Running) process_.waitForFinished(0);
    // The state is read afresh, since the zero-length wait above may just have changed it. That
    // wait alters the process object, which is why process_ is mutable in this const method.
    return process_.state() == QProcess::Running;
}

QString JourneyApp::log() const {
    QFile file(logPath_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Asks politely first and kills only after ten seconds, with both waits bounded so a hung child
// cannot hang the tests. Does nothing when no process runs, so it may be called repeatedly.
void JourneyApp::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// One request and one answer. None means that the process is gone, that it stayed silent for the
// scaled 20 seconds, or that its JSON could not be opened; callers tell these apart with
// running().
std::optional<Observation> JourneyApp::observe(Look look) {
    if (!running()) return std::nullopt;
    const QDir observed(observedNow_);
    const QString marker = observed.filePath(QStringLiteral("observed"));
    // The larger of the two skips a late answer to a look that was given up. With 4 read last and
    // 5 arriving after its time-out, the marker says 5 and this look waits for 6. An unreadable
    // marker counts as -1 and leaves lastAnswer_ in charge.
    const int before = std::max(lastAnswer_, readMarker(marker));
    ::kill(static_cast<pid_t>(process_.processId()), look == Look::withPicture ? SIGUSR1 : SIGUSR2);
    QElapsedTimer timer;
    timer.start();
    int answer = -1;
    // A marker caught while unreadable gives -1, which is not above `before`, so the loop just
    // goes round again.
    while ((answer = readMarker(marker)) <= before) {
        // A busy window answers late; a gone one never does.
        if (!running() || timer.elapsed() > scaledTimeout(20s).count()) return std::nullopt;
        pause(20ms);
    }
    lastAnswer_ = answer;
    const QString base = QStringLiteral("observed-%1").arg(answer);
    QFile json(observed.filePath(base + QStringLiteral(".json")));
    // The files are opened as soon as the marker carries their number, without a retry, so the
    // executable has to finish them before it updates the marker.
    if (!json.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
    Observation seen;
    seen.window = o.value(QStringLiteral("window")).toString();
    seen.focus = o.value(QStringLiteral("focus")).toString();
    seen.active = o.value(QStringLiteral("active")).toBool();
    // A missing key counts as settled, so that pointAndClick is not held up by an answer that says
    // nothing about movement. A missing "active" counts as not active.
    seen.settled = o.value(QStringLiteral("settled")).toBool(true);
    seen.texts = capturedTextsFromJson(o.value(QStringLiteral("texts")).toArray());
    seen.items = capturedTextsFromJson(o.value(QStringLiteral("items")).toArray());
    if (look == Look::withPicture) {
        // A file that does not load gives a null image and not a failed look; a condition that
        // needs the picture has to test for it.
        seen.picture = QImage(observed.filePath(base + QStringLiteral(".bmp")));
    } else {
        // Holds a pointer to this JourneyApp: the picture must be read before the object is
        // destroyed. If the process has ended by then, the result is a null image.
        seen.later = [this] {
            const auto now = observe(Look::withPicture);
            return now ? now->picture : QImage();
        };
    }
    return seen;
}

// The common loop of the waits. The condition is tried on each answer before the clock is checked,
// so even a tiny timeout allows one look, and a slow last look can stretch the wait beyond the
// limit.
std::optional<Observation> JourneyApp::waitFor(const QString& what, const Predicate& done,
                                               std::chrono::milliseconds planned, Look look) {
    // The factor is applied here, so callers pass plain times; scaling them beforehand would apply
    // it twice.
    const auto timeout = scaledTimeout(planned);
    QElapsedTimer timer;
    timer.start();
    std::optional<Observation> last;
    // Looks without the picture until the condition reads one: from then on
    // every look takes it with the rest.
    while (true) {
        if (auto seen = observe(look)) {
            const bool met = done(*seen);
            // Read after the condition has run, because only then is it known whether it wanted
            // the picture. Keeping on with separate looks would cost two per round.
            if (seen->pictureTaken) look = Look::withPicture;
            if (met) return seen;
            // Kept for the failure message. A later look without an answer does not erase it.
            last = std::move(seen);
        } else if (!running()) {
            ADD_FAILURE() << name_.toStdString() << ": the application ended while waiting for "
                          << what.toStdString() << " ("
                          << (process_.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code ")
                          << (process_.exitStatus() == QProcess::CrashExit ? "" : std::to_string(process_.exitCode()))
                          << "); its last lines:\n" << log().right(4000).toStdString();
            return std::nullopt;
        }
        if (timer.elapsed() > timeout.count()) break;
        pause(200ms);
    }
    QString picture;
    if (last) {
        // The picture, the named items for finding one's way, and the log so
        // far (a retry writes the journey's log anew).
        picture = QStringLiteral("%1-timeout-%2").arg(name_).arg(++timeouts_);
        const QString base = capturesFolder() + u'/' + picture;
        // If this observation has no picture yet, saving it takes a new look, so the image may
        // show the window slightly after the time-out.
        last->image().save(base + QStringLiteral(".png"));
        QFile names(base + QStringLiteral(".items.txt"));
        if (names.open(QIODevice::WriteOnly))
            for (const auto& item : last->items) names.write((item.path + u'/' + item.objectName + u'\n').toUtf8());
        // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(base + QStringLiteral(".log"));
        QFile::copy(logPath_, base + QStringLiteral(".log"));
    }
    // The process state and the log lines are added only if no look was ever answered; otherwise
    // the focus and the visible texts say more.
    ADD_FAILURE() << name_.toStdString() << ": no " << what.toStdString() << " within " << timeout.count()
                  << " ms; " << (last ? last->describe() : QStringLiteral("nothing observed")).toStdString()
                  << (picture.isEmpty() ? "" : " (picture: " + picture.toStdString() + ".png)")
                  << (last ? "" : "; " + processState().toStdString() + "; the application's last lines:\n" +
                                      log().right(3000).toStdString());
    return std::nullopt;
}

// Wraps the condition so that the pointer moves only after a look that failed it. Once the
// condition holds the pointer is left alone, and the window stays as it was observed.
std::optional<Observation> JourneyApp::waitForWithPointer(const QString& what, const Predicate& done,
                                                           std::chrono::milliseconds timeout, Look look) {
    return waitFor(what, [&](const Observation& seen) {
        if (done(seen)) return true;
        wakePointer();
        return false;
    }, timeout, look);
}

std::optional<Observation> JourneyApp::waitForText(const QString& text, std::chrono::milliseconds timeout) {
    return waitFor(QStringLiteral("text \"%1\"").arg(text), [&](const Observation& o) { return o.shows(text); },
                   timeout);
}

std::optional<Observation> JourneyApp::waitForItem(const QString& objectName, std::chrono::milliseconds timeout) {
    return waitFor(QStringLiteral("item \"%1\"").arg(objectName),
                   [&](const Observation& o) { return o.item(objectName) != nullptr; }, timeout);
}

// ---- input ------------------------------------------------------------------

QString JourneyApp::xdotool(const QStringList& args) const {
    // Errors are not reported from here: a tool that cannot start or prints nothing gives an empty
    // string. Whether an input had its effect is seen in the next observation.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    tool.waitForFinished(15000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

void JourneyApp::key(const QString& keys) {
    // --clearmodifiers lifts modifier keys that are held down at the moment, which would otherwise
    // turn the press into another combination.
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

void JourneyApp::keys(const QString& keys, int times) {
    // Each press is a separate xdotool run that is waited for, so the presses arrive in order.
    for (int i = 0; i < times; ++i) key(keys);
}

void JourneyApp::type(const QString& text) {
    // The delay is in milliseconds between keystrokes. xdotool() gives up after 15 seconds, which
    // also bounds how long a text can be.
    xdotool({QStringLiteral("type"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
             QStringLiteral("15"), text});
}

void JourneyApp::click(int x, int y) {
    // Coordinates count from the window's corner, the same system as the observed rectangles. Move
    // and click share one xdotool run, so no other input of this object comes between them.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QString::number(x), QString::number(y),
             QStringLiteral("click"), QStringLiteral("1")});
}

void JourneyApp::click(const CapturedText& target) { click(target.rect.center().x(), target.rect.center().y()); }

void JourneyApp::rightClick(const CapturedText& target) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QString::number(target.rect.center().x()),
             QString::number(target.rect.center().y()), QStringLiteral("click"), QStringLiteral("3")});
}

// Works in three steps, each on fresh looks: find the target, rest the pointer on it, and click
// once its rectangle has stopped changing. `locate` runs on every look, so it must cope with a
// target that is absent.
bool JourneyApp::pointAndClick(const QString& what, const Locate& locate, std::chrono::milliseconds timeout) {
    // A player's control shows only while the pointer moves.
    const auto seen = waitForWithPointer(what, [&](const Observation& o) { return locate(o).has_value(); }, timeout);
    if (!seen) return false;
    // Safe to dereference: the wait returned the very observation in which `locate` found
    // something.
    const QPoint first = locate(*seen)->center();
    // A hand arrives and settles: the first move may only bring a player's
    // controls up under the pointer, the second one enters the control (a
    // control under a resting pointer keeps them up).
    const auto pointAt = [&](QPoint at) {
        // Goes to the spot, rests 0.2 seconds, then moves one pixel to the right, which gives the
        // window a second motion event. "--" ends the options of mousemove_relative, so its
        // numbers are not read as options.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QString::number(at.x()),
                 QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.2"),
                 QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("1"), QStringLiteral("0")});
    };
    pointAt(first);
    // What the pointer rests on may move (a rail opens under it, a list
    // ends its scroll, a page fades in or out around it); a person clicks
    // once it stands still.
    std::optional<QRect> before;
    const auto still = waitFor(what + QStringLiteral(" standing still under the pointer"),
                               [&](const Observation& o) {
                                   const auto now = locate(o);
                                   // The target may have hidden itself again; pointing at the
                                   // first spot once more brings the controls back.
                                   if (!now) pointAt(first);
                                   // Needs the same rectangle in two looks running. With left
                                   // edges 100, 112, 112 the third look passes. Testing `now`
                                   // first matters, because two absent rectangles would compare
                                   // equal.
                                   const bool same = now && before == now && o.settled;
                                   before = now;
                                   return same;
                               },
                               10s);
    if (!still) return false;
    // Taken from the last look, since the target may have come to rest away from where it was
    // first seen.
    const QPoint at = locate(*still)->center();
    click(at.x(), at.y());
    return true;
}

bool JourneyApp::clickItem(const QString& objectName, std::chrono::milliseconds timeout) {
    return pointAndClick(QStringLiteral("item \"%1\"").arg(objectName),
                         [&](const Observation& o) -> std::optional<QRect> {
                             // The name is looked up anew in each observation and the rectangle is
                             // copied out, so no pointer into an old look survives.
                             const CapturedText* item = o.item(objectName);
                             return item ? std::optional<QRect>(item->rect) : std::nullopt;
                         },
                         timeout);
}

bool JourneyApp::tabTo(const QString& objectName, bool backwards, int most) {
    // One look more than there are presses: with `most` at 2 it goes look, Tab, look, Tab, look,
    // so the effect of the last press is still examined. No key is sent if the focus is already
    // there.
    for (int i = 0; i <= most; ++i) {
        const auto seen = observe();
        if (!seen) return false;
        if (seen->focusIn(objectName)) return true;
        if (i < most) key(backwards ? QStringLiteral("shift+Tab") : QStringLiteral("Tab"));
    }
    const auto seen = observe();
    ADD_FAILURE() << name_.toStdString() << ": Tab never reached " << objectName.toStdString() << "; "
                  << (seen ? seen->describe() : QString()).toStdString();
    return false;
}

void JourneyApp::scroll(int notches) {
    // The wheel acts on what lies under the pointer, so the pointer is first placed at a fixed
    // point of the window.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QStringLiteral("640"),
             QStringLiteral("400")});
    // X reports the wheel as buttons, 4 for up and 5 for down: scroll(-3) clicks button 4 three
    // times.
    QStringList args{QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                     QStringLiteral("--delay"), QStringLiteral("60"), notches > 0 ? QStringLiteral("5") : QStringLiteral("4")};
    xdotool(args);
}

// Scrolls in small steps until the item is whole, then leaves it to waitFor to confirm that it
// stands still, or to fail the test if it was not found.
std::optional<Observation> JourneyApp::reveal(const QString& prefix) {
    const auto whole = [&](const Observation& o) {
        const CapturedText* item = o.itemStartingWith(prefix);
        // The item must be taller than 8 pixels and end clear of the lower edge. In a picture 800
        // high, a row at y 760 with height 40 has its bottom at 799, not below 796, and is
        // scrolled further. The picture is read last, so a missing item does not cost one.
        return item && item->rect.height() > 8 && item->rect.bottom() < o.image().height() - 4;
    };
    // Whole, and still: a press on a list that still moves stops it instead
    // of clicking.
    std::optional<QRect> before;
    const auto settled = [&](const Observation& o) {
        if (!whole(o)) return false;
        const QRect now = o.itemStartingWith(prefix)->rect;
        // On the first whole look `before` is still empty, so at least two looks are needed.
        const bool still = before == now;
        before = now;
        return still;
    };
    // At most 20 steps of 3 notches, so a missing item cannot scroll forever. Leaving the loop
    // early or late is no verdict; the wait below decides.
    for (int step = 0; step < 20; ++step) {
        const auto seen = observe();
        if (!seen) break;
        if (whole(*seen)) break;
        scroll(3);
        pause(300ms);
    }
    return waitFor(QStringLiteral("an item named %1... in view").arg(prefix), settled, 20s);
}

void JourneyApp::wakePointer() {
    // Two moves, so there is real motion even if the pointer already rests at 300,300. It ends at
    // 307,305, which makes the next call's first move a motion as well.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QStringLiteral("300"),
             QStringLiteral("300")});
    xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("7"), QStringLiteral("5")});
}

std::optional<QRect> JourneyApp::windowGeometry() const {
    // X=, Y=, WIDTH=, HEIGHT= lines (and SCREEN=, WINDOW=).
    const QStringList lines =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window_}).split(u'\n');
    QMap<QString, int> values;
    for (const QString& line : lines) {
        // "WIDTH=1280" gives the key WIDTH and the value 1280. A line without "=" gives -1 here
        // and is dropped by the test for eq > 0, as is one whose value is not a number.
        const qsizetype eq = line.indexOf(u'=');
        bool ok = false;
        const int value = line.mid(eq + 1).toInt(&ok);
        if (eq > 0 && ok) values.insert(line.left(eq), value);
    }
    // All four are required, so empty or partial output gives none and not a rectangle with zeros
    // in it.
    for (const char* key : {"X", "Y", "WIDTH", "HEIGHT"})
        if (!values.contains(QString::fromLatin1(key))) return std::nullopt;
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// Every visible window of the process other than the main one counts as a dialog. A process that
// is gone also gives an empty list, so callers have to check running() themselves.
QStringList JourneyApp::dialogs() const {
    if (!running()) return {};
    // Empty parts are skipped because empty output would otherwise split into one blank entry and
    // pass for a dialog.
    QStringList found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(process_.processId())})
                            .split(u'\n', Qt::SkipEmptyParts);
    // Compared as text, so window_ has to be the decimal id, the form in which xdotool prints its
    // results.
    found.removeAll(window_);
    return found;
}

bool JourneyApp::waitForDialog(std::chrono::milliseconds planned) {
    const auto timeout = scaledTimeout(planned);
    QElapsedTimer timer;
    timer.start();
    while (dialogs().isEmpty()) {
        if (!running() || timer.elapsed() > timeout.count()) {
            ADD_FAILURE() << name_.toStdString() << ": no dialog window showed; the application "
                          << (running() ? "runs" : "is gone") << "; its last lines:\n"
                          << log().right(3000).toStdString();
            return false;
        }
        pause(100ms);
    }
    return true;
}

bool JourneyApp::waitForDialogGone(std::chrono::milliseconds planned) {
    const auto timeout = scaledTimeout(planned);
    QElapsedTimer timer;
    timer.start();
    // Without the second test a crash would look like a closed dialog, since dialogs() is empty
    // for a process that ended.
    while (!dialogs().isEmpty() || !running()) {
        if (!running() || timer.elapsed() > timeout.count()) {
            ADD_FAILURE() << name_.toStdString() << ": the dialog window "
                          << (running() ? "stayed" : "went with the whole application") << "; its last lines:\n"
                          << log().right(3000).toStdString();
            return false;
        }
        pause(100ms);
    }
    return true;
}

bool JourneyApp::dialogWent(std::chrono::milliseconds planned) {
    const auto timeout = scaledTimeout(planned);
    QElapsedTimer timer;
    timer.start();
    while (running() && !dialogs().isEmpty()) {
        if (timer.elapsed() > timeout.count()) return false;
        pause(100ms);
    }
    // The loop also ends when the process does; that must not count as the dialog having gone.
    return running();
}

// ---- the end ----------------------------------------------------------------

void JourneyApp::keep(const Observation& seen, const QString& label) const {
    // With the name "film" and the label "end" this writes film-end.png. An observation without a
    // picture takes its look here.
    seen.image().save(capturesFolder() + u'/' + name_ + u'-' + label + QStringLiteral(".png"));
}

// Its checks record failures without stopping, so one run can report a dead process, a missing
// text and fault lines together.
void JourneyApp::finish(const QStringList& expected) {
    EXPECT_TRUE(running()) << name_.toStdString() << ": the application is gone; its last lines:\n"
                           << log().right(4000).toStdString();
    // The picture of the very look that shows the texts.
    const auto seen = waitForWithPointer(QStringLiteral("the final screen"), [&](const Observation& o) {
        // Each expected string may be found in a different text. An empty list is met by the first
        // look that is answered.
        return std::all_of(expected.begin(), expected.end(),
                           [&](const QString& t) { return o.textContaining(t) != nullptr; });
    }, std::chrono::seconds(60), Look::withPicture);
    if (seen) {
        keep(*seen, QStringLiteral("end"));
        EXPECT_FALSE(isBlank(seen->image())) << name_.toStdString() << ": the final picture is blank";
    }
    // Reads the log of all launches so far, so a fault before a restart is still reported at the
    // end.
    EXPECT_EQ(faultLines(log()), QStringList()) << name_.toStdString();
}

// The window is activated first because Alt+F4 closes whichever window has the keyboard. Also
// gives -1 if nothing was running to begin with.
int JourneyApp::quit() {
    if (!running()) return -1;
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
    key(QStringLiteral("alt+F4"));
    if (!process_.waitForFinished(int(scaledTimeout(30s).count()))) {
        ADD_FAILURE() << name_.toStdString() << ": the application did not end after its window was closed";
        // A child that ignored the close request is ended here, so it does not linger into the
        // next test.
        stop();
        return -1;
    }
    // After a crash the exit code has no meaning, so -1 stands in for it.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void JourneyApp::terminate() {
    // Returns at once, without waiting for the process to act on the signal.
    if (running()) process_.terminate();
}

int JourneyApp::waitForExit(std::chrono::milliseconds timeout) {
    // The state is tested first because waitForFinished returns false for a process that has
    // already ended, and a quick exit would then be reported as a hang.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(int(scaledTimeout(timeout).count()))) {
        ADD_FAILURE() << name_.toStdString() << ": the application did not end";
        stop();
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

}  // namespace tavro::test
