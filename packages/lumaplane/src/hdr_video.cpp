/*
 * Keeps a native view in step with a black Qt Quick item. Controller and window may arrive in
 * either order: both paths end in ensureView(), which makes the view once there is a window and a
 * registered factory, and reports its id once there is a controller too. Leaving the window
 * destroys the view; entering another one makes a new one.
 */
#include "hdr_video.h"

#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QtQml>

#include <map>

namespace lumaplane {

namespace {
// The function-local static is built on first use, so a factory can be registered even during
// static initialisation.
std::map<QString, PlatformViewFactory>& factories() {
    static std::map<QString, PlatformViewFactory> registry;
    return registry;
}
}  // namespace

void registerPlatformViewFactory(const QString& viewType, PlatformViewFactory factory) {
    if (factory) factories()[viewType] = std::move(factory);
    else factories().erase(viewType);
}

HdrVideo::HdrVideo(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

HdrVideo::~HdrVideo() = default;

void HdrVideo::setController(HdrVideoController* controller) {
    if (controller_ == controller) return;
    controller_ = controller;
    Q_EMIT controllerChanged();
    applyFit();
    ensureView();
}

void HdrVideo::setFit(int fit) {
    if (fit_ == fit) return;
    fit_ = fit;
    Q_EMIT fitChanged();
    applyFit();
}

void HdrVideo::applyFit() {
    if (controller_) controller_->setFit(fit_ == 1 ? HdrVideoFit::cover : HdrVideoFit::contain);
}

// Repeated calls keep an existing view and only report its id again. Without a factory view_ stays
// null, and the next controller or window change tries again.
void HdrVideo::ensureView() {
    if (!view_ && window()) {
        const auto it = factories().find(QString::fromLatin1(HdrSurfaceChannel::viewType));
        if (it != factories().end()) view_ = it->second(*this);
        placeView();
    }
    if (view_ && controller_) controller_->onViewCreated(view_->id());
}

void HdrVideo::placeView() {
    if (view_) view_->setGeometry(mapRectToScene(boundingRect()));
}

void HdrVideo::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // For this change value.window is the new window, null when the item was taken out of its
    // scene.
    if (change == ItemSceneChange) {
        if (!value.window) view_.reset();
        else ensureView();
    }
}

void HdrVideo::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    placeView();
}

QSGNode* HdrVideo::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    auto* rect = static_cast<QSGRectangleNode*>(node);
    // The node is null on the first paint; later the scene graph hands back the one returned here.
    if (!rect) {
        rect = window()->createRectangleNode();
        rect->setColor(Qt::black);
    }
    rect->setRect(boundingRect());
    return rect;
}

void registerLumaplaneQmlTypes() { qmlRegisterType<HdrVideo>("Lumaplane", 1, 0, "HdrVideo"); }

}  // namespace lumaplane
