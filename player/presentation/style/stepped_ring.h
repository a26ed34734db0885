#pragma once

// The ring of a stepped busy indicator: a 270° arc that turns a quarter of
// its steps at each tick of `StepBeat`. Every step is drawn once, ahead, into
// a texture of its own; a tick only asks the window for a frame, and the
// render thread shows the step's texture. No scene-graph node changes, so a
// glass surface whose backdrop layer holds the ring does not render that
// layer again and blur it at each step (a Qt Quick layer renders again on
// any node change in its source, wherever it lies). On the software
// renderer, which repaints only what changed, the node changes its texture.
// Where the window's GL context rasterises on the CPU, a frame of the whole
// window is costly, so the ring takes a step a second there, not `steps`.
#include <QColor>
#include <QQuickItem>

#include <atomic>
#include <memory>

namespace tavro {

class SteppedRing : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Steps a second (and steps a turn); 0 stops the ring.
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
    // The step shown, 0 .. steps - 1.
    Q_PROPERTY(int step READ step NOTIFY stepChanged)

public:
    SteppedRing();
    ~SteppedRing() override;

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    int steps() const { return steps_; }
    void setSteps(int steps);
    int step() const { return step_->load(); }

Q_SIGNALS:
    void colorChanged();
    void stepsChanged();
    void stepChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void follow(QQuickWindow* shownIn);
    int rate() const;
    void onTick();

    QColor color_ = Qt::white;
    int steps_ = 0;
    int held_ = 0;
    bool framesStale_ = true;
    std::atomic<bool> software_ = false;
    std::atomic<bool> cpuRaster_ = false;
    // Shared with the node's texture, which the render thread may still
    // draw after the item is gone.
    std::shared_ptr<std::atomic<int>> step_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace tavro
