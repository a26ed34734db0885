#pragma once

// The smaller inherited values of the kit:
// - `OsdGlass.mode`: how on-screen-display glass is drawn (off, sampled, dry);
// - `GlassTint`: the ground and surface tint that tinted surfaces take as
//   their base colour (the application's ambient tint);
// - `GlassPointer`: press, hover and pointer position of the liquid control
//   around a view (set by GlassInteraction), read by the lens.
#include "packages/vitreon/src/core/glass_theme.h"
#include "packages/vitreon/src/core/liquid_glass_profile.h"
#include "packages/vitreon/src/core/scoped_attached.h"

namespace vitreon {

class OsdGlassScope : public ScopedAttached<OsdGlassScope, int> {
    Q_OBJECT
    QML_NAMED_ELEMENT(OsdGlass)
    QML_UNCREATABLE("OsdGlass is an attached property")
    QML_ATTACHED(OsdGlassScope)
    Q_PROPERTY(int mode READ mode NOTIFY changed)
public:
    enum Mode { Off, Sampled, Dry };
    Q_ENUM(Mode)
    explicit OsdGlassScope(QObject* owner) : ScopedAttached(owner) {}
    static OsdGlassScope* qmlAttachedProperties(QObject* owner) { return new OsdGlassScope(owner); }
    int mode() const { return value(); }
    // The mode of every view outside a scope of its own (the host's choice).
    Q_INVOKABLE void setWindowMode(int mode) { setDefaultValue(mode); }
    // Galleries and tests: a fixed mode for this subtree.
    Q_INVOKABLE void setMode(int mode) { setExplicit(mode); }
Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

struct OptionalTint {
    std::optional<GlassTintColors> colors;
    friend bool operator==(const OptionalTint&, const OptionalTint&) = default;
};

class GlassTintScope : public ScopedAttached<GlassTintScope, OptionalTint> {
    Q_OBJECT
    QML_NAMED_ELEMENT(GlassTint)
    QML_UNCREATABLE("GlassTint is an attached property")
    QML_ATTACHED(GlassTintScope)
    // The tint set above, or none: readers then use the theme's background
    // and surface.
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QColor ground READ ground NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    // Written by tint scopes for their subtree.
    Q_PROPERTY(QColor groundOverride WRITE setGroundOverride READ ground)
    Q_PROPERTY(QColor surfaceOverride WRITE setSurfaceOverride READ surface)
public:
    explicit GlassTintScope(QObject* owner) : ScopedAttached(owner) {}
    static GlassTintScope* qmlAttachedProperties(QObject* owner) { return new GlassTintScope(owner); }
    bool present() const { return value().colors.has_value(); }
    QColor ground() const { return value().colors ? value().colors->groundColor() : QColor(); }
    QColor surface() const { return value().colors ? value().colors->surfaceColor() : QColor(); }
    void setGroundOverride(const QColor& color);
    void setSurfaceOverride(const QColor& color);
    static void setTint(QQuickItem* item, std::optional<GlassTintColors> colors);
Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

struct PointerValue {
    std::optional<PointerState> state;
    friend bool operator==(const PointerValue& a, const PointerValue& b) {
        if (a.state.has_value() != b.state.has_value()) return false;
        if (!a.state) return true;
        return a.state->pointer == b.state->pointer && a.state->hovered == b.state->hovered &&
               a.state->pressed == b.state->pressed;
    }
};

class GlassPointerScope : public ScopedAttached<GlassPointerScope, PointerValue> {
    Q_OBJECT
    QML_NAMED_ELEMENT(GlassPointer)
    QML_UNCREATABLE("GlassPointer is an attached property")
    QML_ATTACHED(GlassPointerScope)
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(bool pressed READ pressed NOTIFY changed)
    Q_PROPERTY(bool hovered READ hovered NOTIFY changed)
    Q_PROPERTY(bool hasPointer READ hasPointer NOTIFY changed)
    Q_PROPERTY(QPointF pointer READ pointer NOTIFY changed)
public:
    explicit GlassPointerScope(QObject* owner) : ScopedAttached(owner) {}
    static GlassPointerScope* qmlAttachedProperties(QObject* owner) { return new GlassPointerScope(owner); }
    bool present() const { return value().state.has_value(); }
    bool pressed() const { return value().state && value().state->pressed; }
    bool hovered() const { return value().state && value().state->hovered; }
    bool hasPointer() const { return value().state && value().state->pointer; }
    QPointF pointer() const { return hasPointer() ? *value().state->pointer : QPointF(); }
    std::optional<PointerState> state() const { return value().state; }
    // Publishes the pointer state of `item`'s subtree (GlassInteraction).
    Q_INVOKABLE void publish(bool pressed, bool hovered, bool hasPointer, QPointF pointer);
Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

}  // namespace vitreon

namespace vitreon {

struct BackdropSourceValue {
    QPointer<QQuickItem> item;
    friend bool operator==(const BackdropSourceValue& a, const BackdropSourceValue& b) { return a.item == b.item; }
};

// `Backdrop.source`: the layer that glass below this item lies over (the
// backdrop group's source, else the window content under the overlays).
// Glass blurs a copy of it; a surface inside that layer reads none, so it
// never samples its own output.
class BackdropScope : public ScopedAttached<BackdropScope, BackdropSourceValue> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Backdrop)
    QML_UNCREATABLE("Backdrop is an attached property")
    QML_ATTACHED(BackdropScope)
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY changed)
public:
    explicit BackdropScope(QObject* owner) : ScopedAttached(owner) {}
    static BackdropScope* qmlAttachedProperties(QObject* owner) { return new BackdropScope(owner); }
    QQuickItem* source() const { return value().item; }
    void setSource(QQuickItem* item) { setExplicit(BackdropSourceValue{item}); }
    // The layer under every overlay: the application's routed content.
    Q_INVOKABLE void setWindowContent(QQuickItem* item) { setDefaultValue(BackdropSourceValue{item}); }
    // Whether `item` lies inside `layer` (it would sample itself).
    Q_INVOKABLE static bool inside(QQuickItem* item, QQuickItem* layer);
Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

}  // namespace vitreon

namespace vitreon {

struct AnimationValue {
    QPointer<QObject> object;
    friend bool operator==(const AnimationValue& a, const AnimationValue& b) { return a.object == b.object; }
};

// `ChromeAnimation.animation`: the playback chrome's show/hide animation
// handed to the views that move with the chrome: an object whose `value`
// runs from 0 (hidden) to 1 (shown), or null outside the chrome. Readers are
// told only when it becomes a different object.
//
//   Item { ChromeAnimation.animation: chrome.visibility }     // the chrome
//   Item { opacity: ChromeAnimation.animation ? ChromeAnimation.animation.value : 1 }
class ChromeAnimationScope : public ScopedAttached<ChromeAnimationScope, AnimationValue> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChromeAnimation)
    QML_UNCREATABLE("ChromeAnimation is an attached property")
    QML_ATTACHED(ChromeAnimationScope)
    Q_PROPERTY(QObject* animation READ animation WRITE setAnimation NOTIFY changed)
public:
    explicit ChromeAnimationScope(QObject* owner) : ScopedAttached(owner) {}
    static ChromeAnimationScope* qmlAttachedProperties(QObject* owner) { return new ChromeAnimationScope(owner); }
    QObject* animation() const { return value().object; }
    void setAnimation(QObject* animation) { setExplicit(AnimationValue{animation}); }
    // The nearest animation above `item`, or null.
    static QObject* maybeOf(QQuickItem* item);
Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

}  // namespace vitreon
