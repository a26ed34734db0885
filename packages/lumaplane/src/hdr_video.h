#pragma once

// The view of the HDR surface: a black box with the host's native view
// inside it, made by the factory registered for the view type
// "lumaplane/surface-view". The view's creation is reported to the
// controller; the fit is handed to it whenever it changes. Without a factory
// (Linux) the box stays black and the controller's attach gives up.
#include "hdr_surface.h"

#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <memory>

namespace lumaplane {

// A native view the host made for a box.
class PlatformView {
public:
    virtual ~PlatformView() = default;
    virtual qint64 id() const = 0;
    // The box's rectangle in window coordinates.
    virtual void setGeometry(const QRectF& rect) = 0;
};

using PlatformViewFactory = std::function<std::unique_ptr<PlatformView>(QQuickItem& box)>;

// Registers (or, with an empty factory, removes) the factory of a view type.
void registerPlatformViewFactory(const QString& viewType, PlatformViewFactory factory);

class HdrVideo : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(lumaplane::HdrVideoController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // 0 contain, 1 cover.
    Q_PROPERTY(int fit READ fit WRITE setFit NOTIFY fitChanged)

public:
    explicit HdrVideo(QQuickItem* parent = nullptr);
    ~HdrVideo() override;

    HdrVideoController* controller() const { return controller_; }
    void setController(HdrVideoController* controller);
    int fit() const { return fit_; }
    void setFit(int fit);
    PlatformView* platformView() const { return view_.get(); }

Q_SIGNALS:
    void controllerChanged();
    void fitChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void ensureView();
    void applyFit();
    void placeView();

    QPointer<HdrVideoController> controller_;
    int fit_ = 0;
    std::unique_ptr<PlatformView> view_;
};

// Registers "Lumaplane" 1.0: HdrVideo.
void registerLumaplaneQmlTypes();

}  // namespace lumaplane
