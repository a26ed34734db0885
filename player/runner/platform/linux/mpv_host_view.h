#pragma once

// The native view behind each "lumaplane/surface-view": an X11 child window
// of the application window, black, transparent for input (clicks reach the
// Qt Quick scene under it), whose window id the engine renders into ("wid").
// Without X11 there is no such window and its id is 0.
//
// The extended-range flag of the engine's output layers is re-applied after
// the engine changed a layer (`commitEdrState`). This desktop gives the view
// no layer tree, so the walk finds none; the walk itself runs on any tree.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWindow>

#include <functional>
#include <map>
#include <optional>
#include <vector>


namespace tavro::host {

// One layer of a view's layer tree.
class SurfaceLayer {
public:
    virtual ~SurfaceLayer() = default;
    // Whether the engine renders into it (a GPU output layer).
    virtual bool isOutputLayer() const = 0;
    virtual bool wantsExtendedRange() const = 0;
    virtual void setWantsExtendedRange(bool wants) = 0;
    virtual std::optional<QString> colorSpaceName() const = 0;
    // The identity of its range metadata object, if it has one.
    virtual std::optional<quintptr> metadataIdentity() const = 0;
    virtual std::vector<SurfaceLayer*> sublayers() const = 0;
    // Runs `change` as one committed transaction.
    virtual void transaction(const std::function<void()>& change) { change(); }
};

// The output layers under `root`, depth first from the last sublayer.
std::vector<SurfaceLayer*> outputLayers(SurfaceLayer* root);
// "<wants> <colour space or none> <metadata identity or none>".
QString edrState(const SurfaceLayer& layer);

class MpvHostView : public QObject {
    Q_OBJECT
public:
    // A child of `window` (none: no window to live in). `wid`, when given,
    // names a window made elsewhere instead of a child of our own.
    explicit MpvHostView(QWindow* window, std::optional<qint64> wid = std::nullopt, QObject* parent = nullptr);
    ~MpvHostView() override;

    // The X11 window id for the engine, 0 without one.
    qint64 wid() const;
    bool inWindow() const { return inWindow_; }
    QWindow* hostWindow() const { return parentWindow_; }
    void setGeometry(const QRect& rect);

    // Set and cleared by the surface plugin.
    std::optional<qint64> attachedHandle;
    // Called with the handle when an attached view leaves its window.
    std::function<void(qint64)> onLeaveWindow;

    // The box that showed the view is gone: the view leaves its window.
    void leaveWindow();

    void setRootLayer(SurfaceLayer* root) { root_ = root; }
    void commitEdrState();
    const std::map<SurfaceLayer*, QString>& committedEdr() const { return committedEdr_; }

private:
    QPointer<QWindow> parentWindow_;
    std::optional<quint32> x11Window_;  // the child window we made
    std::optional<qint64> givenWid_;
    bool inWindow_ = false;
    SurfaceLayer* root_ = nullptr;
    std::map<SurfaceLayer*, QString> committedEdr_;
};

}  // namespace tavro::host
