/*
 * Computes and paints the dark band behind the bottom bar. The item's height and title extent give
 * the fade's length, which is added to the plateau to get the band; the stops then spread an eased
 * opacity over that fade and hold it across the plateau. The size reported to QML and the painted
 * band use the same formula, so they agree.
 */
#include "player/presentation/widgets/video_controls/chrome_scrim.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// One coordinate of a cubic bezier from (0,0) to (1,1) with control values a, b.
double bezier(double t, double a, double b) {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

}  // namespace

double easeInOutCurve(double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // x(t) is increasing: solve it by bisection, then read y(t).
    double lo = 0, hi = 1, t = x;
    // Each pass halves the bracket, so 60 passes narrow it to about the limit of a double.
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        if (bezier(t, 0.42, 0.58) < x)
            lo = t;
        else
            hi = t;
    }
    return bezier(t, 0.0, 1.0);
}

double ChromeScrimMath::titleEaseFraction() {
    static const double fraction = [] {
        const double target = 198.0 / 255.0;
        double lo = 0, hi = 1, mid = 0.5;
        for (int i = 0; i < 40; ++i) {
            mid = (lo + hi) / 2;
            // The remaining opacity falls as mid grows, so a value still above the target (about
            // 0.776) means the crossing lies further along.
            if (1 - easeInOutCurve(mid) > target)
                lo = mid;
            else
                hi = mid;
        }
        return mid;
    }();
    return fraction;
}

double ChromeScrimMath::extentAbovePlateau(double height, double titleExtent) {
    // The base fade is 12% of the height, capped at 160: 129.6 at 1080 high, 160 from about 1334
    // up.
    const double e = std::min(0.12 * height, 160.0);
    if (titleExtent == 0) return e;
    // The larger of two needs wins. With a title extent of 52, a height of 1080 gives 181.6 from
    // the sum, but a height of 300 gives only 88, so the legibility bound of about 159 applies.
    return std::max(e + titleExtent, titleExtent / titleEaseFraction());
}

std::vector<ScrimStop> ChromeScrimMath::stops(double plateau, double fade) {
    std::vector<ScrimStop> out;
    const double total = plateau + fade;
    for (int i = 0; i <= 16; ++i) {
        // Positions are shares of the whole band, so the last eased stop lands where the plateau
        // starts. With plateau and fade both 100, stop 8 sits at 0.25 with opacity 0.425. An empty
        // band uses 0 to avoid dividing by zero.
        const double position = total > 0 ? (i / 16.0) * fade / total : 0;
        out.push_back({position, maxOpacity * (1 - easeInOutCurve(1 - i / 16.0))});
    }
    out.push_back({1.0, maxOpacity});
    return out;
}

ChromeScrimItem::ChromeScrimItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    // bandHeight depends on the item's height, so bindings to it must be told about a resize.
    connect(this, &QQuickItem::heightChanged, this, [this] {
        Q_EMIT changed();
        update();
    });
}

void ChromeScrimItem::setPlateau(double v) {
    if (qFuzzyCompare(plateau_, v)) return;
    plateau_ = v;
    Q_EMIT changed();
    update();
}

void ChromeScrimItem::setTitleExtent(double v) {
    if (titleExtent_ == v) return;
    titleExtent_ = v;
    Q_EMIT changed();
    update();
}

double ChromeScrimItem::bandHeight() const {
    return plateau_ + ChromeScrimMath::extentAbovePlateau(height(), titleExtent_);
}

void ChromeScrimItem::paint(QPainter* painter) {
    const double fade = ChromeScrimMath::extentAbovePlateau(height(), titleExtent_);
    const double band = plateau_ + fade;
    if (band <= 0) return;
    const double top = height() - band;
    QLinearGradient gradient(0, top, 0, height());
    const QColor base(0x0d, 0x0b, 0x09);  // warm near-black
    for (const auto& stop : ChromeScrimMath::stops(plateau_, fade)) {
        QColor c = base;
        c.setAlphaF(float(stop.opacity));
        gradient.setColorAt(stop.position, c);
    }
    // A band taller than the item has a negative top. Only the fill is clipped to the item; the
    // gradient keeps its real start, so the fade is cut off rather than squeezed.
    painter->fillRect(QRectF(0, std::max(0.0, top), width(), height() - std::max(0.0, top)), gradient);
}

}  // namespace tavro
