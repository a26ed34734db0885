#pragma once

// How App shares the window's title band with the host: the window buttons'
// layout and the frame state (for desktops where App would draw its own
// frame), hiding the window buttons while video plays, and the pointer
// reports of a title-bar double click.
//
// On Linux the desktop draws the title bar: the chrome channels stay
// unanswered, the layout stays the default and the frame state all false,
// each after one log line at start-up.
#include "player/foundation/channels/method_channel.h"

#include <QObject>
#include <QPointF>
#include <QString>

#include <memory>
#include <vector>

class QQuickItem;

namespace tavro {

enum class WindowButton { minimize, maximize, close };

struct DecorationLayout {
    std::vector<WindowButton> start;
    std::vector<WindowButton> end;

    // Nothing at the start; minimize, maximize, close at the end.
    static DecorationLayout defaults();
    QString toString() const;
    friend bool operator==(const DecorationLayout&, const DecorationLayout&) = default;
};

// "start:end" of button names separated by commas; unknown names are dropped;
// two empty sides give the default.
DecorationLayout parseDecorationLayout(const QString& text);

struct WindowFrameState {
    bool maximized = false;
    bool tiled = false;
    bool fullscreen = false;
    bool solidFrame = false;

    // Each field true only when its key holds exactly true; not a map: all false.
    static WindowFrameState fromChannel(const ChannelValue& value);
    QString toString() const;
    friend bool operator==(const WindowFrameState&, const WindowFrameState&) = default;
};

namespace window_chrome {
inline const QString chromeChannel = QStringLiteral("player/window_chrome");
inline const QString frameChannel = QStringLiteral("player/window_frame");
}  // namespace window_chrome

// The button layout: the host's answer to "getDecorationLayout", or its
// "onDecorationLayoutChanged" events; an event that arrives while the load
// waits wins.
class DecorationLayoutSource : public QObject {
    Q_OBJECT
public:
    explicit DecorationLayoutSource(ChannelEnd& end);
    ~DecorationLayoutSource() override;
    QCoro::Task<void> load();
    void dispose();
    const DecorationLayout& value() const;

Q_SIGNALS:
    void changed();

private:
    struct State;
    std::shared_ptr<State> state_;
};

class WindowFrameStateSource : public QObject {
    Q_OBJECT
public:
    explicit WindowFrameStateSource(ChannelEnd& end);
    ~WindowFrameStateSource() override;
    QCoro::Task<void> load();
    void dispose();
    const WindowFrameState& value() const;

Q_SIGNALS:
    void changed();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Hides (true) or shows the host's window buttons; the playback chrome calls
// it as it fades out and in. The buttons-hidden signal is published at once,
// or once after the frame when called while a frame is being built (only the
// last value of that frame). In full screen hiding sends nothing.
void setWindowButtonsHidden(bool hidden);
// Frame hooks of setWindowButtonsHidden: whether a frame is being built now,
// and how to run something after it (App's root installs the window's).
struct FramePhase {
    std::function<bool()> inFrame;
    std::function<void(std::function<void()>)> afterFrame;
};
void setWindowButtonsFramePhase(FramePhase phase);
void setWindowChromeChannelEnd(ChannelEnd* end);

// Sends "titleBarPointerDown" so the host can finish a title-bar double click.
QCoro::Task<void> reportMacTitleBarPointerDown();

// Whether a press at `at` (in `root`'s coordinates) lands on something of
// App's that takes clicks: an enabled item under the point that takes the
// left button (a button, a field, a mouse area, a text's link) or holds an
// enabled tap or drag handler. Scrolling views and the controls' panes (a
// tool bar, a frame, a page) hold every press but are no controls; what
// they hold may be.
bool landsOnControl(QQuickItem* root, QPointF at);

}  // namespace tavro
