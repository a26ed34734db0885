#pragma once

// The geometry of the connections diagram as plain functions: which node goes
// to which slot, the line from the centre to each node with its pattern, the
// dashes of a ghost node's outline, and how the drawing fits its width. The
// painters and the card only draw what these return.
#include "player/domain/user_settings.h"
#include "player/presentation/screens/connections/connections_overview.h"

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <variant>
#include <vector>

namespace tavro {

struct ServerNode {
    ConnectionServer server;
    friend bool operator==(const ServerNode&, const ServerNode&) = default;
};
struct DeviceNode {
    ConnectionDevice device;
    friend bool operator==(const DeviceNode&, const DeviceNode&) = default;
};
struct MoreNode {
    int count = 0;
    friend bool operator==(const MoreNode&, const MoreNode&) = default;
};
struct GhostServerNode {
    friend bool operator==(const GhostServerNode&, const GhostServerNode&) = default;
};
struct GhostDeviceNode {
    friend bool operator==(const GhostDeviceNode&, const GhostDeviceNode&) = default;
};
using ConstellationNode = std::variant<ServerNode, DeviceNode, MoreNode, GhostServerNode, GhostDeviceNode>;

size_t qHash(const ConstellationNode& node, size_t seed = 0) noexcept;

namespace constellation {
inline constexpr double serverNodeSize = 44;
inline constexpr double deviceNodeSize = 40;
inline constexpr double centreNodeSize = 64;
inline constexpr QSizeF wideDesign{640, 300};
inline constexpr QSizeF compactDesign{320, 250};
inline constexpr double centreY = 0.46;  // of the drawing's height
}  // namespace constellation

double constellationNodeSize(const ConstellationNode& node);
bool isGhost(const ConstellationNode& node);

// The nodes in slot order at their points in a drawing of `size`: up to three
// servers and two devices, ghosts where there are none, a more node for the
// rest.
std::vector<PlacedNode<ConstellationNode>> layoutConstellation(QSizeF size,
                                                               const std::vector<ConnectionDevice>& devices,
                                                               const std::vector<ConnectionServer>& servers,
                                                               bool includeServers);

enum class LinkStroke { solid, dashed, dotted };

// One line to draw, from the centre towards a node.
struct ConstellationLink {
    QPointF to;
    double radius = 0;  // half the node's size
    QColor color;
    LinkStroke stroke = LinkStroke::solid;
    friend bool operator==(const ConstellationLink&, const ConstellationLink&) = default;
};

// The palette colours the links are drawn in.
struct LinkColours {
    QColor tertiaryText;
    QColor surfaceBright;
    QColor primary;
};
ConstellationLink constellationLinkOf(const PlacedNode<ConstellationNode>& placed, const LinkColours& colours);

// The segments of one link (a dot is a segment 0.1 long, drawn with round
// caps): none when the node lies within reach of the centre's node.
std::vector<QLineF> linkSegments(QPointF centre, const ConstellationLink& link);

// The dashes along one closed contour of `length`: (from, to) distances along
// it, at least four, each covering the first 55 % of its share.
std::vector<std::pair<double, double>> outlineDashes(double length);
// The dashed outline of a ghost node of `box`: a circle or a square with
// corner radius 13, 0.75 inside the box, as drawn segments approximated by
// short lines.
std::vector<std::vector<QPointF>> dashedOutline(QRectF box, bool circle);

// How the diagram fits the available width (none: unbounded).
struct DiagramFit {
    QSizeF drawing;  // the size the nodes are laid out in
    double scale = 1;  // applied to the drawing as a whole
    QSizeF box;        // the space the diagram takes
};
DiagramFit fitDiagram(std::optional<double> availableWidth, QSizeF design);

}  // namespace tavro
