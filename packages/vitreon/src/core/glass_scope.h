#pragma once

// `Glass`: the glass theme and style an item draws with, inherited from the
// nearest ancestor that set them, else from the application's defaults.
//
//   Rectangle { color: Glass.theme.surfaceHigh; radius: Glass.theme.dialogRadius }
//   Loader { sourceComponent: Glass.liquid ? liquidLook : frostedLook }
#include "packages/vitreon/src/core/glass_theme.h"
#include "packages/vitreon/src/core/scoped_attached.h"

namespace vitreon {

struct GlassLook {
    GlassTheme theme;
    GlassStyle style;
    friend bool operator==(const GlassLook&, const GlassLook&) = default;
};

class GlassScope : public ScopedAttached<GlassScope, GlassLook> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Glass)
    QML_UNCREATABLE("Glass is an attached property")
    QML_ATTACHED(GlassScope)
    Q_PROPERTY(vitreon::GlassTheme theme READ theme NOTIFY changed)
    Q_PROPERTY(bool liquid READ liquid NOTIFY changed)
    // The motion length of the kit (450 ms, 0 with reduced motion): bound by
    // views to their own reduced-motion flag through motionDuration().

public:
    explicit GlassScope(QObject* owner) : ScopedAttached(owner) {}
    static GlassScope* qmlAttachedProperties(QObject* owner) { return new GlassScope(owner); }

    GlassTheme theme() const { return value().theme; }
    bool liquid() const { return value().style.liquid; }

    // Sets the look of `item` and everything below it (none: inherit again).
    static void setLook(QQuickItem* item, std::optional<GlassLook> look);

    Q_INVOKABLE static int motionDuration(bool reduceMotion) { return motionDurationMs(reduceMotion); }
    // Runs the application's modal-content hook on `content` (nothing when
    // the theme has none).
    Q_INVOKABLE void applyModalContent(QQuickItem* content, bool apply);

Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

}  // namespace vitreon
