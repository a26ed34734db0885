#include "player/runner/platform/linux/mpv_host_view.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>

namespace tavro::host {

namespace {

// The X connection of the application, or none off X11.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

std::vector<SurfaceLayer*> outputLayers(SurfaceLayer* root) {
    std::vector<SurfaceLayer*> found;
    if (!root) return found;
    std::vector<SurfaceLayer*> stack{root};
    while (!stack.empty()) {
        SurfaceLayer* layer = stack.back();
        stack.pop_back();
        if (layer->isOutputLayer()) found.push_back(layer);
        for (SurfaceLayer* sub : layer->sublayers()) stack.push_back(sub);
    }
    return found;
}

QString edrState(const SurfaceLayer& layer) {
    const auto space = layer.colorSpaceName();
    const auto metadata = layer.metadataIdentity();
    return QStringLiteral("%1 %2 %3")
        .arg(layer.wantsExtendedRange() ? QStringLiteral("true") : QStringLiteral("false"),
             space && !space->isEmpty() ? *space : QStringLiteral("none"),
             metadata ? QString::number(*metadata) : QStringLiteral("none"));
}

MpvHostView::MpvHostView(QWindow* window, std::optional<qint64> wid, QObject* parent)
    : QObject(parent), parentWindow_(window), givenWid_(wid) {
    if (!givenWid_ && window) {
        if (xcb_connection_t* c = x11Connection()) {
            // A plain X window, black by its background, selecting no input
            // (clicks go on to the application window). Not a QWindow: the
            // engine's output, made inside a Qt child window, never finished
            // setting up its own window there and kept the engine locked.
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const xcb_window_t id = xcb_generate_id(c);
            const uint32_t values[] = {screen->black_pixel};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, id, xcb_window_t(window->winId()), 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
            xcb_map_window(c, id);
            xcb_flush(c);
            x11Window_ = id;
        }
    }
    inWindow_ = window != nullptr || givenWid_.has_value();
}

MpvHostView::~MpvHostView() {
    if (!x11Window_) return;
    if (xcb_connection_t* c = x11Connection()) {
        xcb_destroy_window(c, *x11Window_);
        xcb_flush(c);
    }
}

qint64 MpvHostView::wid() const {
    if (givenWid_) return *givenWid_;
    return x11Window_ ? qint64(*x11Window_) : 0;
}

void MpvHostView::setGeometry(const QRect& rect) {
    xcb_connection_t* c = x11Window_ ? x11Connection() : nullptr;
    if (!c) return;
    const uint32_t values[] = {uint32_t(rect.x()), uint32_t(rect.y()), uint32_t(std::max(1, rect.width())),
                               uint32_t(std::max(1, rect.height()))};
    xcb_configure_window(c, *x11Window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

void MpvHostView::leaveWindow() {
    if (!inWindow_) return;
    inWindow_ = false;
    if (xcb_connection_t* c = x11Window_ ? x11Connection() : nullptr) {
        xcb_unmap_window(c, *x11Window_);
        xcb_flush(c);
    }
    if (attachedHandle) {
        const qint64 handle = *attachedHandle;
        attachedHandle.reset();
        if (onLeaveWindow) onLeaveWindow(handle);
    }
}

void MpvHostView::commitEdrState() {
    std::map<SurfaceLayer*, QString> now;
    for (SurfaceLayer* layer : outputLayers(root_)) {
        const QString state = edrState(*layer);
        now[layer] = state;
        if (!layer->wantsExtendedRange()) continue;
        auto it = committedEdr_.find(layer);
        if (it != committedEdr_.end() && it->second == state) continue;
        // Off and on again, each in its own transaction: the compositor
        // takes the engine's new settings.
        layer->transaction([layer] { layer->setWantsExtendedRange(false); });
        layer->transaction([layer] { layer->setWantsExtendedRange(true); });
    }
    committedEdr_ = std::move(now);
}

}  // namespace tavro::host
