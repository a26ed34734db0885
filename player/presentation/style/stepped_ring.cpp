#include "player/presentation/style/stepped_ring.h"

#include "player/presentation/style/step_beat.h"
#include "player/foundation/render/render_kind.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <cmath>
#include <vector>

namespace tavro {
namespace {

// The texture of the step the ring shows, read as the frame is drawn.
class SteppedTexture : public QSGTexture {
public:
    std::vector<std::unique_ptr<QSGTexture>>* frames = nullptr;
    std::shared_ptr<std::atomic<int>> step;

    QSGTexture* current() const { return (*frames)[size_t(step->load()) % frames->size()].get(); }
    qint64 comparisonKey() const override { return qint64(quintptr(this)); }
    QRhiTexture* rhiTexture() const override { return current()->rhiTexture(); }
    QSize textureSize() const override { return current()->textureSize(); }
    bool hasAlphaChannel() const override { return true; }
    bool hasMipmaps() const override { return false; }
    void commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* updates) override {
        // Each step's pixels go up once, the first time any is drawn.
        for (const auto& frame : *frames) frame->commitTextureOperations(rhi, updates);
    }
};

class RingNode : public QSGSimpleTextureNode {
public:
    std::vector<std::unique_ptr<QSGTexture>> frames;
    SteppedTexture stepped;
    bool software = false;
};

// Step `index` of `steps`: the arc from 3 o'clock, clockwise, turned by
// index / steps of a turn; drawn at twice the size, filtered down as drawn.
QImage ringImage(QSizeF size, qreal scale, const QColor& color, int index, int steps) {
    const QSize pixels(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(QPen(color, std::max(2.0, size.width() / 12), Qt::SolidLine, Qt::RoundCap));
    const QRectF arc(2, 2, size.width() - 4, size.height() - 4);
    // QPainter counts sixteenths of a degree, counter-clockwise.
    painter.drawArc(arc, -int(std::lround(index * 360.0 * 16 / steps)), -270 * 16);
    return image;
}

}  // namespace

SteppedRing::SteppedRing() {
    setFlag(ItemHasContents);
    connect(StepBeat::instance(), &StepBeat::ticked, this, &SteppedRing::onTick);
}

SteppedRing::~SteppedRing() {
    if (held_ > 0) StepBeat::instance()->release(held_);
}

void SteppedRing::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    framesStale_ = true;
    update();
    Q_EMIT colorChanged();
}

void SteppedRing::setSteps(int steps) {
    if (steps == steps_) return;
    steps_ = steps;
    framesStale_ = true;
    follow(window());
    update();
    Q_EMIT stepsChanged();
}

void SteppedRing::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged) follow(window());
    if (change == ItemSceneChange) follow(value.window);
    if (change == ItemDevicePixelRatioHasChanged) {
        framesStale_ = true;
        update();
    }
}

void SteppedRing::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) {
        framesStale_ = true;
        update();
    }
}

// Steps a second where the window rasterises on the CPU: each step there
// draws the whole window, tens of milliseconds of CPU for a full page.
constexpr int kCpuRasterRate = 1;

int SteppedRing::rate() const {
    return cpuRaster_.load() ? std::min(steps_, kCpuRasterRate) : steps_;
}

// Holds the beat while the ring shows in a window.
void SteppedRing::follow(QQuickWindow* shownIn) {
    const int wanted = isVisible() && shownIn && steps_ > 0 ? rate() : 0;
    if (wanted == held_) return;
    if (held_ > 0) StepBeat::instance()->release(held_);
    if (wanted > 0) StepBeat::instance()->hold(wanted);
    held_ = wanted;
    onTick();
}

void SteppedRing::onTick() {
    if (held_ <= 0) return;
    const qint64 period = std::max(1L, std::lround(1000.0 / held_));
    const int step = int((StepBeat::instance()->now() / period) % steps_);
    if (step == step_->load()) return;
    step_->store(step);
    Q_EMIT stepChanged();
    // The software renderer draws the node's new texture over the ring's
    // area alone; the others draw the window again, reading the step.
    if (software_.load()) update();
    else if (window()) window()->update();
}

QSGNode* SteppedRing::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<RingNode*>(old);
    if (width() <= 0 || height() <= 0 || steps_ <= 0) {
        delete node;
        framesStale_ = true;
        return nullptr;
    }
    if (!node) {
        node = new RingNode;
        node->software = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        software_.store(node->software);
        // Told on the render thread, where the window's context is current;
        // the beat is held again on the ring's own.
        const bool cpuRaster = !node->software && currentContextRastersOnTheCpu().value_or(false);
        if (cpuRaster != cpuRaster_.exchange(cpuRaster))
            QMetaObject::invokeMethod(this, [this] { follow(window()); }, Qt::QueuedConnection);
        node->setOwnsTexture(false);
        node->setFiltering(QSGTexture::Linear);
        node->stepped.frames = &node->frames;
        node->stepped.step = step_;
    }
    if (framesStale_) {
        framesStale_ = false;
        node->frames.clear();
        const qreal scale = 2 * window()->effectiveDevicePixelRatio();
        for (int i = 0; i < steps_; ++i)
            node->frames.emplace_back(window()->createTextureFromImage(ringImage(size(), scale, color_, i, steps_)));
        // New pixels: the one node change of a colour or size change.
        node->markDirty(QSGNode::DirtyMaterial);
    }
    if (node->software) node->setTexture(node->frames[size_t(step_->load()) % node->frames.size()].get());
    else if (node->texture() != &node->stepped) node->setTexture(&node->stepped);
    node->setRect(boundingRect());
    return node;
}

}  // namespace tavro
