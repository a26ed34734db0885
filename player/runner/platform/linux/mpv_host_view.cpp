#include "player/runner/platform/linux/mpv_host_view.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace tavro::host {

namespace {

// Black until the engine draws; never takes input.
class BlackWindow final : public QRasterWindow {
public:
    explicit BlackWindow(QWindow* parent) : QRasterWindow(parent) {
        setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), Qt::black);
    }
};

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
    if (!givenWid_ && window && QGuiApplication::platformName() == QLatin1String("xcb")) {
        window_ = std::make_unique<BlackWindow>(window);
        window_->show();
    }
    inWindow_ = window != nullptr || givenWid_.has_value();
}

MpvHostView::~MpvHostView() = default;

qint64 MpvHostView::wid() const {
    if (givenWid_) return *givenWid_;
    return window_ ? static_cast<qint64>(window_->winId()) : 0;
}

QWindow* MpvHostView::nativeWindow() const { return window_.get(); }

void MpvHostView::setGeometry(const QRect& rect) {
    if (window_) window_->setGeometry(rect);
}

void MpvHostView::leaveWindow() {
    if (!inWindow_) return;
    inWindow_ = false;
    if (window_) window_->hide();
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
