// The diagram's geometry: slots, ghosts and the more node; the line to each
// node and its pattern; the dashes of a ghost's outline; fitting the width.
#include "player/presentation/screens/connections/constellation_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavro {
namespace {

// Decodes as UTF-8, so a literal with letters outside ASCII compares correctly.
QString qs(const char* text) { return QString::fromUtf8(text); }

// Makes n servers whose account id and display name are both "a0", "a1" and so on. The name is
// what describe() prints, so an expected string shows which server landed in which slot. The
// status is the same for the whole list.
std::vector<ConnectionServer> servers(int n, ConnectionStatus status = ConnectionStatus::online) {
    std::vector<ConnectionServer> list;
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("a%1").arg(i);
        auto record = std::make_shared<const SourceAccountRecord>(
            ProviderAccount{id, SourceKind::jellyfin, id, id, qs("owner"), false}, 1, std::vector<SourceProfile>{},
            std::vector<SourceServer>{});
        ConnectionServer server;
        server.record = record;
        server.kind = SourceKind::jellyfin;
        server.displayName = id;
        server.status = status;
        list.push_back(server);
    }
    return list;
}

// Makes devices with ids "n0", "n1" and names "d0", "d1". Only the name turns up in the expected
// strings, so "d1@50,80" is the second device of the list.
std::vector<ConnectionDevice> devices(int n) {
    std::vector<ConnectionDevice> list;
    for (int i = 0; i < n; ++i) list.push_back({QStringLiteral("n%1").arg(i), QStringLiteral("d%1").arg(i), qs("ios")});
    return list;
}

// "a0@16,21" for a server at (0.16, 0.21) of a 100 by 100 drawing.
QString describe(const PlacedNode<ConstellationNode>& placed) {
    // A real node is printed by its name, the more node by its count and a ghost by its kind, so
    // one string tells apart the alternatives of the variant.
    QString what;
    if (const auto* s = std::get_if<ServerNode>(&placed.node)) what = s->server.displayName;
    else if (const auto* d = std::get_if<DeviceNode>(&placed.node)) what = d->device.deviceName;
    else if (const auto* m = std::get_if<MoreNode>(&placed.node)) what = QStringLiteral("+%1").arg(m->count);
    else if (std::holds_alternative<GhostServerNode>(placed.node)) what = qs("ghost-server");
    else what = qs("ghost-device");
    // Rounding keeps the expected strings short: on a 100 by 100 drawing a slot at 0.16 of the
    // width prints as 16.
    return QStringLiteral("%1@%2,%3").arg(what).arg(qRound(placed.offset.x())).arg(qRound(placed.offset.y()));
}

// The expected strings show five slots: three for servers, then (0.89, 0.68) and (0.50, 0.80) for
// devices. The more node counts what found no slot. With three servers and four devices, d0 keeps
// its slot and "+3" stands for the other three. With no servers and three devices, a slot left
// over by the servers takes "+1" and two devices stay visible.
TEST(LayoutConstellation, SlotsGhostsAndTheMoreNode) {
    const struct {
        const char* name;
        int servers;
        int devices;
        // False stands for servers still loading. They are then left out altogether: five servers
        // and one device give just "d0@89,68", with no server ghost and no count for the hidden
        // five.
        bool includeServers;
        const char* expected;
    } cases[] = {
        {"four servers, one device: the more node takes the last empty slot", 4, 1, true,
         "a0@16,21 a1@84,21 a2@11,68 d0@89,68 +1@50,80"},
        {"three servers, four devices: the more node replaces the second device", 3, 4, true,
         "a0@16,21 a1@84,21 a2@11,68 d0@89,68 +3@50,80"},
        {"nothing yet: a ghost of each", 0, 0, true, "ghost-server@16,21 ghost-device@50,80"},
        {"no servers, three devices: the more node fills the empty server slot", 0, 3, true,
         "ghost-server@16,21 +1@11,68 d0@89,68 d1@50,80"},
        {"two servers, no devices", 2, 0, true, "a0@16,21 a1@84,21 ghost-device@50,80"},
        {"while loading: devices on the lower slots only", 5, 1, false, "d0@89,68"},
        {"while loading, no devices: the device ghost", 0, 0, false, "ghost-device@50,80"},
        {"while loading, three devices", 0, 3, false, "d0@89,68 +2@50,80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList placed;
        // The nodes are joined in the order they are returned, so the order is tested along with
        // the positions: server slots first, then device slots.
        for (const auto& node : layoutConstellation({100, 100}, devices(c.devices), servers(c.servers), c.includeServers))
            placed << describe(node);
        EXPECT_EQ(placed.join(u' '), qs(c.expected));
    }
    // A drawing that isn't square shows that x follows the width and y the height: the first slot
    // of 640 by 300 lies at (102.4, 63).
    const auto wide = layoutConstellation({640, 300}, {}, servers(1), true);
    EXPECT_EQ(wide.front().offset, QPointF(0.16 * 640, 0.21 * 300));
}

// Server nodes and the server ghost get radius 22, the others 20. A solid line means an online
// server or the more node, dashes mean a device, and dots mean a ghost or a server that is offline
// or needs a sign-in. A server keeps the full colour whatever its status, while the other lines
// are faded.
TEST(ConstellationLinks, PatternAndColourPerNode) {
    const LinkColours colours{QColor(200, 200, 200), QColor(90, 90, 90), QColor(0, 120, 255)};
    // QColor stores alpha as an integer, so the expected colour has to go through setAlphaF as
    // well. Comparing against the bare fraction could miss by a rounding step.
    auto faded = [](QColor c, double a) {
        c.setAlphaF(static_cast<float>(a));
        return c;
    };
    const struct {
        const char* name;
        ConstellationNode node;
        LinkStroke stroke;
        QColor color;
        double radius;
    } cases[] = {
        {"ghost server", GhostServerNode{}, LinkStroke::dotted, faded(colours.tertiaryText, 0.45), 22},
        {"ghost device", GhostDeviceNode{}, LinkStroke::dotted, faded(colours.tertiaryText, 0.45), 20},
        {"more", MoreNode{2}, LinkStroke::solid, faded(colours.surfaceBright, 0.6), 20},
        {"device", DeviceNode{devices(1)[0]}, LinkStroke::dashed, faded(colours.primary, 0.55), 20},
        {"online server", ServerNode{servers(1)[0]}, LinkStroke::solid, colours.surfaceBright, 22},
        {"offline server", ServerNode{servers(1, ConnectionStatus::offline)[0]}, LinkStroke::dotted,
         colours.surfaceBright, 22},
        {"server needing sign-in", ServerNode{servers(1, ConnectionStatus::needsSignIn)[0]}, LinkStroke::dotted,
         colours.surfaceBright, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target (5, 6) is arbitrary. It must come back unchanged in the link, because the
        // shortening at both ends is left to linkSegments.
        const auto link = constellationLinkOf({c.node, {5, 6}}, colours);
        EXPECT_EQ(link.stroke, c.stroke);
        EXPECT_EQ(link.color, c.color);
        EXPECT_EQ(link.radius, c.radius);
        EXPECT_EQ(link.to, QPointF(5, 6));
    }
}

// A line normally starts 41 from the centre and ends 5 short of the node's circle: for a node 100
// away with radius 22 that is 100 - 22 - 5 = 73. If the end comes before the start, there is no
// line. At distance 67 the end would be 40, which is less than 41.
TEST(ConstellationLinks, WhereEachLineStartsAndEnds) {
    const QPointF centre(300, 100);
    // These two form a unit vector, (0.28, 0.96), which points almost straight down. It lies
    // inside the cone where the label is in the way, and (0.6, 0.8) lies outside it.
    const double down = 0.28, downY = std::sqrt(1 - down * down);
    const struct {
        const char* name;
        QPointF to;
        double radius;
        LinkStroke stroke;
        // Inside the downward cone the line starts where it crosses the level 54.2 below the
        // centre, so a slanted line starts further along: 54.2 / 0.96 is about 56.46. That also
        // explains the node at distance 78: its end of 53 is past 41 but not past 54.2, so it gets
        // no line.
        double start;  // distance from the centre; negative: no line
        double end;
        // A dot is a segment 0.1 long, repeated every 5.1. Between 41 and 73 the last one starts
        // at 41 + 6 * 5.1 = 71.6, which makes seven; an eighth would start at 76.7.
        int segments;
    } cases[] = {
        {"straight up, solid", {300, 0}, 22, LinkStroke::solid, 41, 73, 1},
        {"straight down starts below the label", {300, 205}, 20, LinkStroke::dashed, 54.2, 80, 3},
        {"nearly straight down", centre + QPointF(down, downY) * 150, 20, LinkStroke::solid, 54.2 / downY, 125, 1},
        {"down but outside the cone", centre + QPointF(0.6, 0.8) * 100, 20, LinkStroke::solid, 41, 75, 1},
        {"dotted: a dot every 5.1", {300, 0}, 22, LinkStroke::dotted, 41, 41 + 6 * 5.1 + 0.1, 7},
        {"within reach of the centre: no line", {300, 33}, 22, LinkStroke::solid, -1, 0, 0},
        {"down, just past the label, still none", {300, 178}, 20, LinkStroke::solid, -1, 0, 0},
        {"on the centre: no line", centre, 20, LinkStroke::solid, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = linkSegments(centre, {c.to, c.radius, Qt::white, c.stroke});
        ASSERT_EQ(static_cast<int>(segments.size()), c.segments);
        // front() and back() below need at least one segment.
        if (c.segments == 0) continue;
        // The first and last points are measured from the centre, so the same check serves every
        // direction.
        EXPECT_NEAR(QLineF(centre, segments.front().p1()).length(), c.start, 1e-6);
        EXPECT_NEAR(QLineF(centre, segments.back().p2()).length(), c.end, 1e-6);
    }
    // Straight down, differences in y are distances along the line. The dashes run from 54.2 to
    // 60.2, from 65.2 to 71.2 and from 76.2 to 80, where the third is cut short.
    const auto dashed = linkSegments(centre, {{300, 205}, 20, Qt::white, LinkStroke::dashed});
    EXPECT_NEAR(dashed[0].length(), 6, 1e-6);
    EXPECT_NEAR(dashed[1].p1().y() - dashed[0].p2().y(), 5, 1e-6) << "dash 6, gap 5";
    EXPECT_NEAR(dashed[2].length(), 80 - 76.2, 1e-6) << "the last dash stops at the end";
}

TEST(GhostOutline, DashesShareTheContour) {
    const struct {
        double length;
        // The counts agree with the length divided by 8 and rounded, but at least 4: 36 gives 4.5
        // and so 5, 100 gives 12.5 and so 13, and 10 still gives 4. An empty contour has no
        // dashes.
        int count;
    } counts[] = {{0, 0}, {10, 4}, {31, 4}, {36, 5}, {100, 13}, {121, 15}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.length);
        const auto dashes = outlineDashes(c.length);
        ASSERT_EQ(static_cast<int>(dashes.size()), c.count);
        // Length 0 has count 0, and the division below would have no meaning.
        if (dashes.empty()) continue;
        // Each dash and its gap share an equal part of the contour, with the dash taking 0.55 of
        // it. The last part therefore ends in a gap, and on a closed contour the last dash doesn't
        // run into the first.
        const double part = c.length / c.count;
        EXPECT_NEAR(dashes.back().first, c.length - part, 1e-9);
        EXPECT_NEAR(dashes.back().second - dashes.back().first, part * 0.55, 1e-9);
    }

    // The contour is inset by 0.75, half the width of the 1.5 pen, so the stroke stays within the
    // item. A 40 wide circle is thus drawn with radius 19.25, diameter 38.5.
    const auto circle = dashedOutline({0, 0, 40, 40}, true);
    EXPECT_EQ(circle.size(), outlineDashes(M_PI * 38.5).size());
    for (const auto& dash : circle)
        for (const auto& p : dash) EXPECT_NEAR(QLineF(QPointF(20, 20), p).length(), 19.25, 0.05);
    const auto square = dashedOutline({0, 0, 44, 44}, false);
    for (const auto& dash : square)
        for (const auto& p : dash) {
            // The same inset of 0.75 applies to the other shape: a box 44 wide leaves x from 0.75
            // to 43.25.
            EXPECT_GE(p.x(), 0.75 - 1e-6);
            EXPECT_LE(p.x(), 43.25 + 1e-6);
        }
    EXPECT_GT(square.size(), circle.size()) << "a longer contour, more dashes";
}

// Up to 4/3 of the design width the drawing spreads at scale 1 and keeps its height. Beyond that
// the drawing stops growing but the box still takes the full width, so at 480 the drawing is about
// 426.7 wide. Below the design width the drawing keeps its size and the scale shrinks instead: 160
// / 320 = 0.5, which gives a box of 160 by 125.
TEST(DiagramFit, WidthDecidesSpreadOrScale) {
    const QSizeF design = constellation::compactDesign;
    const struct {
        const char* name;
        std::optional<double> available;
        QSizeF drawing;
        double scale;
        QSizeF box;
    } cases[] = {
        {"unbounded: the design", std::nullopt, design, 1, design},
        {"exactly the design width", 320, design, 1, design},
        {"wider spreads the slots", 400, {400, 250}, 1, {400, 250}},
        {"1.5 times: at most 4/3 as wide", 480, {320 * 4.0 / 3, 250}, 1, {480, 250}},
        {"half the width: the whole drawing at half scale", 160, design, 0.5, {160, 125}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fit = fitDiagram(c.available, design);
        // Widths get a tolerance because 320 * 4 / 3 has no exact binary value.
        EXPECT_NEAR(fit.drawing.width(), c.drawing.width(), 1e-9);
        EXPECT_EQ(fit.drawing.height(), c.drawing.height());
        EXPECT_EQ(fit.scale, c.scale);
        EXPECT_NEAR(fit.box.width(), c.box.width(), 1e-9);
        EXPECT_NEAR(fit.box.height(), c.box.height(), 1e-9);
    }
}

}  // namespace
}  // namespace tavro
