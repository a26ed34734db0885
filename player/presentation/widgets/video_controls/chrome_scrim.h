#pragma once

// The gradient that darkens the video behind the chrome's bottom bar: a solid
// plateau under the progress and control rows and a fade above it that is
// dark enough behind the title block to keep it legible.
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

// The standard ease-in-out curve, cubic-bezier(0.42, 0, 0.58, 1).
double easeInOutCurve(double t);

struct ScrimStop {
    double position;  // 0 at the band's top, 1 at the bottom edge
    double opacity;
};

class ChromeScrimMath {
public:
    static constexpr double maxOpacity = 0.85;
    // The share of the fade at which the eased opacity reaches 198/255 of the
    // plateau's, found by 40 bisections (about 0.327).
    static double titleEaseFraction();
    // How far the fade rises above the plateau in a player `height` high.
    static double extentAbovePlateau(double height, double titleExtent);
    // The 18 stops of a band plateau + fade high.
    static std::vector<ScrimStop> stops(double plateau, double fade);
};

class ChromeScrimItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChromeScrimBand)
    Q_PROPERTY(double plateau READ plateau WRITE setPlateau NOTIFY changed)
    Q_PROPERTY(double titleExtent READ titleExtent WRITE setTitleExtent NOTIFY changed)
    Q_PROPERTY(double bandHeight READ bandHeight NOTIFY changed)

public:
    explicit ChromeScrimItem(QQuickItem* parent = nullptr);

    double plateau() const { return plateau_; }
    void setPlateau(double v);
    double titleExtent() const { return titleExtent_; }
    void setTitleExtent(double v);
    double bandHeight() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    double plateau_ = 0;
    double titleExtent_ = 0;
};

}  // namespace tavro
