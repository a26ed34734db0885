#pragma once

// Full screen of the player: toggled by the chrome and the keyboard, shown
// from the window's own full-screen signal. On this platform full screen is
// the operating system's full-screen window.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWindow;

namespace tavro {

enum class FullscreenMode { osWindow };

struct FullscreenFailure {
    QString message;
};

struct FullscreenReport {
    FullscreenMode mode = FullscreenMode::osWindow;
    bool ready = false;
    bool mediaElementBound = false;
    bool demoted = false;
    std::optional<QString> lastFailure;
    std::optional<bool> documentFullscreenEnabled;
    std::optional<bool> videoElementFullscreenSupported;

    // ("Route", "osWindow"), ("Ready", "yes" or "no").
    std::vector<std::pair<QString, QString>> rows() const;
    QString toString() const;
    friend bool operator==(const FullscreenReport&, const FullscreenReport&) = default;
};

// "Fullscreen:" and one indented "<label>: <value>" line per row; nothing
// without a report.
QStringList fullscreenReportLines(const std::optional<FullscreenReport>& report);

// The last report a player screen published, for the diagnostics screen.
class FullscreenReportSignal : public QObject {
    Q_OBJECT
public:
    const std::optional<FullscreenReport>& value() const { return value_; }
    void set(std::optional<FullscreenReport> value);

Q_SIGNALS:
    void changed();

private:
    std::optional<FullscreenReport> value_;
};
FullscreenReportSignal& fullscreenReportSignal();

// The window's full-screen state as the shell publishes it: its value and a
// subscription that answers its own cancel.
struct FullscreenSignal {
    std::function<bool()> value;
    std::function<std::function<void()>(std::function<void(bool)>)> listen;
};

// How full screen is entered, left and read. forWindow gives the window's
// showFullScreen, showNormal and visibility.
struct NativeFullscreenBackend {
    std::function<void()> enter;
    std::function<void()> exit;
    std::function<QCoro::Task<bool>()> isFullScreen;

    static NativeFullscreenBackend forWindow(QWindow* window);
};

class FullscreenController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFullscreen READ isFullscreen NOTIFY isFullscreenChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
public:
    FullscreenController(FullscreenSignal signal, NativeFullscreenBackend backend, QObject* parent = nullptr);
    ~FullscreenController() override;

    bool isFullscreen() const { return state_->isFullscreen; }
    bool available() const { return true; }

    // Follows the window's signal; only the first call subscribes.
    void attach();
    // Asks the window whether it is in full screen (the last known state when
    // asking fails) and does the opposite, unless disposed meanwhile.
    QCoro::Task<void> toggle();
    void exit();
    FullscreenReport report() const;
    void dispose();

Q_SIGNALS:
    void isFullscreenChanged(bool value);
    void availableChanged(bool value);
    void failed(const tavro::FullscreenFailure& failure);

private:
    struct State {
        FullscreenSignal signal;
        NativeFullscreenBackend backend;
        bool isFullscreen = false;
        bool attached = false;
        bool disposed = false;
        std::function<void()> unsubscribe;
    };
    void republish();

    // Shared with toggles in flight, which may end after the controller.
    std::shared_ptr<State> state_;
};

}  // namespace tavro
