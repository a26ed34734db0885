/*
 * Assigns devices and servers to fixed slots, given as fractions of the drawing, and turns each
 * placed node into a styled line from the centre. A placed node's offset and size decide where its
 * line ends, and linkSegments then cuts that line into the pieces to draw. Ghost outlines and the
 * fit to the available width are worked out independently of the slots. The functions share no
 * mutable state, so the same input gives the same drawing.
 */
#include "player/presentation/screens/connections/constellation_layout.h"

#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tavro {

// The variant index goes in first, so the two ghost kinds, which carry no data, still hash
// differently. An alternative with fields needs a branch here, or all its values would share one
// hash.
size_t qHash(const ConstellationNode& node, size_t seed) noexcept {
    seed = qHashMulti(seed, static_cast<int>(node.index()));
    if (const auto* s = std::get_if<ServerNode>(&node)) return qHash(s->server, seed);
    if (const auto* d = std::get_if<DeviceNode>(&node)) return qHash(d->device, seed);
    if (const auto* m = std::get_if<MoreNode>(&node)) return qHashMulti(seed, m->count);
    return seed;
}

// Ghosts take the size of the node they stand in for; the more node counts as device-sized, 40,
// even when it hides servers.
double constellationNodeSize(const ConstellationNode& node) {
    return std::holds_alternative<ServerNode>(node) || std::holds_alternative<GhostServerNode>(node)
               ? constellation::serverNodeSize
               : constellation::deviceNodeSize;
}

bool isGhost(const ConstellationNode& node) {
    return std::holds_alternative<GhostServerNode>(node) || std::holds_alternative<GhostDeviceNode>(node);
}

// Slots 0 to 2 belong to servers and 3 to 4 to devices; without servers the two device slots are
// all there is, and the servers passed in are neither placed nor counted as hidden.
std::vector<PlacedNode<ConstellationNode>> layoutConstellation(QSizeF size,
                                                               const std::vector<ConnectionDevice>& devices,
                                                               const std::vector<ConnectionServer>& servers,
                                                               bool includeServers) {
    static constexpr std::array<QPointF, 5> withServers{
        {{0.16, 0.21}, {0.84, 0.21}, {0.11, 0.68}, {0.89, 0.68}, {0.5, 0.8}}};
    static constexpr std::array<QPointF, 2> devicesOnly{{{0.89, 0.68}, {0.5, 0.8}}};
    std::vector<QPointF> slots = includeServers ? std::vector<QPointF>(withServers.begin(), withServers.end())
                                                : std::vector<QPointF>(devicesOnly.begin(), devicesOnly.end());
    std::vector<std::optional<ConstellationNode>> taken(slots.size());
    int hidden = 0;

    if (includeServers) {
        for (size_t i = 0; i < servers.size(); ++i) {
            // This limit has to agree with firstDeviceSlot below, or servers and devices would
            // overwrite each other.
            if (i < 3) taken[i] = ServerNode{servers[i]};
            else ++hidden;
        }
        if (servers.empty()) taken[0] = GhostServerNode{};
    }
    const size_t firstDeviceSlot = includeServers ? 3 : 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i < 2) taken[firstDeviceSlot + i] = DeviceNode{devices[i]};
        else ++hidden;
    }
    // The ghost takes the second device slot, at the bottom centre, which leaves the first one
    // free for a more node.
    if (devices.empty()) taken[firstDeviceSlot + 1] = GhostDeviceNode{};

    if (hidden > 0) {
        // Searches from the back, so the more node takes the last free slot. Four servers and one
        // device leave slot 4 free, and it gets a count of 1.
        auto empty = std::find_if(taken.rbegin(), taken.rend(), [](const auto& n) { return !n.has_value(); });
        if (empty != taken.rend()) {
            *empty = MoreNode{hidden};
        } else {
            // With no free slot the more node displaces the last node, which then counts as hidden
            // too. Three servers and three devices start with one hidden; the second device gives
            // way and the count becomes 2.
            auto& last = taken.back();
            if (std::holds_alternative<ServerNode>(*last) || std::holds_alternative<DeviceNode>(*last)) ++hidden;
            last = MoreNode{hidden};
        }
    }

    std::vector<PlacedNode<ConstellationNode>> placed;
    for (size_t i = 0; i < slots.size(); ++i) {
        // Unfilled slots are dropped, so an index in the result is not a slot number.
        if (!taken[i]) continue;
        placed.push_back({*taken[i], QPointF(slots[i].x() * size.width(), slots[i].y() * size.height())});
    }
    return placed;
}

namespace {

// Scales the colour's own alpha instead of replacing it: 0.5 with a factor of 0.6 gives 0.3.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

}  // namespace

// The last branch reads a ServerNode with std::get, which throws for anything else, so a new node
// kind needs its own branch before it.
ConstellationLink constellationLinkOf(const PlacedNode<ConstellationNode>& placed, const LinkColours& colours) {
    ConstellationLink link;
    link.to = placed.offset;
    link.radius = constellationNodeSize(placed.node) / 2;
    if (isGhost(placed.node)) {
        link.stroke = LinkStroke::dotted;
        link.color = withAlpha(colours.tertiaryText, 0.45);
    } else if (std::holds_alternative<MoreNode>(placed.node)) {
        link.stroke = LinkStroke::solid;
        link.color = withAlpha(colours.surfaceBright, 0.6);
    } else if (std::holds_alternative<DeviceNode>(placed.node)) {
        link.stroke = LinkStroke::dashed;
        link.color = withAlpha(colours.primary, 0.55);
    } else {
        // Any status other than online gives a dotted line, in the full colour where a ghost's is
        // faded.
        const bool online = std::get<ServerNode>(placed.node).server.status == ConnectionStatus::online;
        link.stroke = online ? LinkStroke::solid : LinkStroke::dotted;
        link.color = colours.surfaceBright;
    }
    return link;
}

// For a node 200 to the right with radius 22 the line runs from 41 to 173: 200 less the radius and
// a gap of 5. Dashed, that stretch of 132 holds twelve dashes, one every 11.
std::vector<QLineF> linkSegments(QPointF centre, const ConstellationLink& link) {
    const QPointF v = link.to - centre;
    const double distance = std::hypot(v.x(), v.y());
    // Without a distance there is no direction, and the division below would not give usable
    // numbers.
    if (distance == 0) return {};
    const QPointF u = v / distance;
    // For steep downward lines, dividing by u.y() keeps the start 54.2 below the centre whatever
    // the slant.
    double start = 41;
    // Lines going nearly straight down begin below the this-device label.
    if (u.y() > 0 && std::abs(u.x()) < 0.3) start = std::max(41.0, 54.2 / u.y());
    const double end = distance - link.radius - 5;
    if (end <= start) return {};
    // A solid line is one dash as long as the whole stretch, with no gap.
    double dash = end - start;
    double gap = 0;
    if (link.stroke == LinkStroke::dashed) dash = 6, gap = 5;
    else if (link.stroke == LinkStroke::dotted) dash = 0.1, gap = 5;
    std::vector<QLineF> segments;
    for (double p = start; p < end; p += dash + gap)
        segments.emplace_back(centre + u * p, centre + u * std::min(p + dash, end));
    return segments;
}

// Rounds to a whole number of dashes so that the pattern closes evenly. A length of 120 gives 15
// shares of 8, with dashes 0 to 4.4, 8 to 12.4 and so on; the last ends at 116.4, leaving the
// usual gap of 3.6 before the first.
std::vector<std::pair<double, double>> outlineDashes(double length) {
    if (length <= 0) return {};
    const int n = std::max(4, static_cast<int>(std::lround(length / 8)));
    const double part = length / n;
    std::vector<std::pair<double, double>> dashes;
    for (int i = 0; i < n; ++i) dashes.emplace_back(i * part, i * part + part * 0.55);
    return dashes;
}

std::vector<std::vector<QPointF>> dashedOutline(QRectF box, bool circle) {
    const QRectF shape = box.adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    if (circle) path.addEllipse(shape);
    else path.addRoundedRect(shape, 13, 13);
    const double length = path.length();
    std::vector<std::vector<QPointF>> dashes;
    for (const auto& [from, to] : outlineDashes(length)) {
        std::vector<QPointF> points;
        // Six steps give seven points per dash, enough for it to bend with the circle or a rounded
        // corner.
        constexpr int steps = 6;
        for (int i = 0; i <= steps; ++i) {
            const double at = from + (to - from) * i / steps;
            points.push_back(path.pointAtPercent(path.percentAtLength(std::min(at, length))));
        }
        dashes.push_back(std::move(points));
    }
    return dashes;
}

// At or above the design width the drawing widens, up to four thirds, and is not scaled: 1000 for
// a 640 by 300 design gives a drawing about 853 wide in a box of 1000. Below it the layout keeps
// the design size and shrinks as a whole: 320 gives scale 0.5 and a box of 320 by 150.
DiagramFit fitDiagram(std::optional<double> availableWidth, QSizeF design) {
    const double available = availableWidth.value_or(design.width());
    DiagramFit fit;
    if (available >= design.width()) {
        fit.drawing = QSizeF(std::clamp(available, design.width(), design.width() * 4 / 3), design.height());
        fit.box = QSizeF(available, design.height());
        return fit;
    }
    fit.drawing = design;
    fit.scale = available / design.width();
    fit.box = QSizeF(available, design.height() * available / design.width());
    return fit;
}

}  // namespace tavro
