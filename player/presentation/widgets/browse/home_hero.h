#pragma once

// The geometry of the home page's hero backdrop: the vertical fade into the
// page, where the hero's text ends, and the horizontal darkening behind the
// text on wide windows.
//
//   HomeHeroGeometry { leadingInset: rail.width; horizontalPadding: 32; totalWidth: hero.width }
//   // gradientStops, gradientOpacities (four each); maskStops, maskOpacities (twelve each)
#include <QObject>
#include <QVariantList>

#include <vector>

namespace tavro {

namespace home_hero {

inline constexpr double posterWidth = 248;
inline constexpr double posterHeight = 360;
inline constexpr double posterGap = 36;
inline constexpr double textMaxWidth = 560;

struct Gradient {
    std::vector<double> stops;
    std::vector<double> opacities;
};

// Fully visible over the top 55 %, then one minus a smoothstep to nothing.
Gradient maskCurve();
// The right edge of the text column: L + P + W + 36 + clamp(T - L - 2P - W - 36, 0, 560).
double textRightEdge(double leadingInset, double horizontalPadding, double posterWidth, double totalWidth);
// Black from 0.78 at the left, 0.68 where the text ends, clearing to the
// right once 320 or more of free width remain.
Gradient leftGradient(double leadingInset, double horizontalPadding, double totalWidth);

}  // namespace home_hero

class HomeHeroGeometry : public QObject {
    Q_OBJECT
    Q_PROPERTY(double leadingInset MEMBER leadingInset_ NOTIFY inputChanged)
    Q_PROPERTY(double horizontalPadding MEMBER horizontalPadding_ NOTIFY inputChanged)
    Q_PROPERTY(double totalWidth MEMBER totalWidth_ NOTIFY inputChanged)
    Q_PROPERTY(double textRightEdge READ textRightEdge NOTIFY inputChanged)
    Q_PROPERTY(QVariantList gradientStops READ gradientStops NOTIFY inputChanged)
    Q_PROPERTY(QVariantList gradientOpacities READ gradientOpacities NOTIFY inputChanged)
    Q_PROPERTY(QVariantList maskStops READ maskStops CONSTANT)
    Q_PROPERTY(QVariantList maskOpacities READ maskOpacities CONSTANT)

public:
    explicit HomeHeroGeometry(QObject* parent = nullptr) : QObject(parent) {}

    double textRightEdge() const;
    QVariantList gradientStops() const;
    QVariantList gradientOpacities() const;
    QVariantList maskStops() const;
    QVariantList maskOpacities() const;

Q_SIGNALS:
    void inputChanged();

private:
    double leadingInset_ = 0;
    double horizontalPadding_ = 0;
    double totalWidth_ = 0;
};

}  // namespace tavro
