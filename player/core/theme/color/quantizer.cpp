/*
 * Reduces an image to at most maxColors colours, each with a pixel count. quantizeCelebi runs the
 * two stages in order: quantizeWu cuts the RGB cube into boxes and returns their mean colours, and
 * quantizeWsmeans takes these as starting clusters and refines them by weighted k-means in L*a*b*.
 * Inside Wu, the histogram, the running sums, the cuts and the averages must run in that order, as
 * each reads members that the step before has filled. The random source sets the first assignment
 * of points, so the same seed and pixels give the same result.
 */
#include "player/core/theme/color/quantizer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace tavro::color {

// The state sits behind a shared pointer, so copies of the returned function continue one sequence
// instead of each starting again at the seed. Dividing a 32-bit value by 2^32 gives results from 0
// up to but not including 1.
RandomSource seededRandom(std::uint32_t seed) {
    auto state = std::make_shared<std::uint32_t>(seed);
    return [state] {
        // The new state is stored before mixing, and the later steps change only the local copy.
        // They rely on unsigned arithmetic wrapping round.
        std::uint32_t t = (*state += 0x6D2B79F5u);
        t = (t ^ (t >> 15)) * (t | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return double(t ^ (t >> 14)) / 4294967296.0;
    };
}

namespace {

// --- Wu ---------------------------------------------------------------------

constexpr int indexBits = 5;
// 32 levels per channel plus a slice 0 that stays zero, so a box whose lower edge is 0 needs no
// special case when sums are subtracted.
constexpr int sideLength = 33;
constexpr int totalSize = sideLength * sideLength * sideLength;

enum class Axis { red, green, blue };

// A box holds the cells above its lower edges, up to and including its upper ones: r0 = 0 and r1 =
// 32 cover cells 1..32. vol is the number of cells, set by cut.
struct Box {
    int r0 = 0, r1 = 0, g0 = 0, g1 = 0, b0 = 0, b1 = 0, vol = 0;
};

// The shifts amount to r * 1089 + g * 33 + b, so the largest index is 32 * 1123 = 35936, the last
// slot of totalSize.
constexpr int indexOf(int r, int g, int b) {
    return (r << (indexBits * 2)) + (r << (indexBits + 1)) + r + (g << indexBits) + g + b;
}

class Wu {
public:
    std::vector<Argb> quantize(const std::vector<Argb>& pixels, int maxColors) {
        histogram(pixels);
        computeMoments();
        return result(createBoxes(maxColors));
    }

private:
    using Moments = std::vector<double>;

    void histogram(const std::vector<Argb>& pixels) {
        for (Moments* m : {&weights_, &momentsR_, &momentsG_, &momentsB_, &moments_}) m->assign(totalSize, 0.0);
        // Counts by colour first, as the reference does, so sums run in the same order.
        std::vector<std::pair<Argb, int>> counts;
        // Maps a colour to its place in counts, which keeps the order of first appearance;
        // iterating over the map itself would give an unspecified order.
        std::unordered_map<Argb, std::size_t> slot;
        for (Argb pixel : pixels) {
            // Pixels that are not fully opaque do not count here, so an image without opaque
            // pixels yields no colours.
            if (alphaOf(pixel) < 255) continue;
            auto [it, fresh] = slot.try_emplace(pixel, counts.size());
            if (fresh) counts.emplace_back(pixel, 0);
            ++counts[it->second].second;
        }
        constexpr int bitsToRemove = 8 - indexBits;
        for (const auto& [pixel, count] : counts) {
            const int red = redOf(pixel), green = greenOf(pixel), blue = blueOf(pixel);
            // The low three bits go and 1 is added to stay clear of slice 0: channel 0 lands in
            // cell 1, 200 in cell 26 and 255 in cell 32.
            const int index = indexOf((red >> bitsToRemove) + 1, (green >> bitsToRemove) + 1, (blue >> bitsToRemove) + 1);
            weights_[index] += count;
            // The sums use the full 8-bit channels, so the mean colour of a box is finer than the
            // cell grid.
            momentsR_[index] += double(count) * red;
            momentsG_[index] += double(count) * green;
            momentsB_[index] += double(count) * blue;
            moments_[index] += double(count) * (red * red + green * green + blue * blue);
        }
    }

    // Turns the per-cell sums into running sums in place: afterwards an entry holds the total of
    // all cells with r, g and b no greater than its own. line adds up along b, area[b] adds the
    // lines along g, and the slice for r - 1 adds everything below.
    void computeMoments() {
        for (int r = 1; r < sideLength; ++r) {
            double area[sideLength] = {}, areaR[sideLength] = {}, areaG[sideLength] = {}, areaB[sideLength] = {},
                   area2[sideLength] = {};
            for (int g = 1; g < sideLength; ++g) {
                double line = 0, lineR = 0, lineG = 0, lineB = 0, line2 = 0;
                for (int b = 1; b < sideLength; ++b) {
                    const int index = indexOf(r, g, b);
                    // The cell's own value has to be read before the assignments below replace it
                    // with the running sum.
                    line += weights_[index];
                    lineR += momentsR_[index];
                    lineG += momentsG_[index];
                    lineB += momentsB_[index];
                    line2 += moments_[index];
                    area[b] += line;
                    areaR[b] += lineR;
                    areaG[b] += lineG;
                    areaB[b] += lineB;
                    area2[b] += line2;
                    const int previous = indexOf(r - 1, g, b);
                    weights_[index] = weights_[previous] + area[b];
                    momentsR_[index] = momentsR_[previous] + areaR[b];
                    momentsG_[index] = momentsG_[previous] + areaG[b];
                    momentsB_[index] = momentsB_[previous] + areaB[b];
                    moments_[index] = moments_[previous] + area2[b];
                }
            }
        }
    }

    // Starts from one box for the whole cube and keeps cutting the box with the largest variance.
    // Returns how many boxes are in use, which can be fewer than asked for.
    int createBoxes(int maxColors) {
        cubes_.assign(std::size_t(maxColors), Box{});
        std::vector<double> volumeVariance(std::size_t(maxColors), 0.0);
        cubes_[0].r1 = cubes_[0].g1 = cubes_[0].b1 = sideLength - 1;
        int generated = maxColors;
        int next = 0;
        for (int i = 1; i < maxColors; ++i) {
            if (cut(cubes_[next], cubes_[i])) {
                // A box of one cell cannot be cut, so its variance is set to 0 to keep it from
                // being chosen.
                volumeVariance[next] = cubes_[next].vol > 1 ? variance(cubes_[next]) : 0.0;
                volumeVariance[i] = cubes_[i].vol > 1 ? variance(cubes_[i]) : 0.0;
            } else {
                volumeVariance[next] = 0.0;
                // The slot was not filled, so it is tried again with another box. The failed box
                // has variance 0 now and is not picked while another has more.
                --i;
            }
            next = 0;
            double temp = volumeVariance[0];
            for (int j = 1; j <= i; ++j) {
                if (volumeVariance[j] > temp) {
                    temp = volumeVariance[j];
                    next = j;
                }
            }
            if (temp <= 0.0) {
                // Nothing is left to cut. If the cut for slot 3 failed, i is back at 2 and boxes
                // 0..2 remain, so the count is 3.
                generated = i + 1;
                break;
            }
        }
        return generated;
    }

    std::vector<Argb> result(int colorCount) const {
        std::vector<Argb> colors;
        for (int i = 0; i < colorCount; ++i) {
            const Box& cube = cubes_[i];
            const double weight = volume(cube, weights_);
            // A box without pixels has no mean and is left out, which also avoids a division by
            // zero.
            if (weight > 0) {
                const int r = int(roundHalfUp(volume(cube, momentsR_) / weight));
                const int g = int(roundHalfUp(volume(cube, momentsG_) / weight));
                const int b = int(roundHalfUp(volume(cube, momentsB_) / weight));
                colors.push_back(argbFromRgb(r, g, b));
            }
        }
        return colors;
    }

    // The sum of squared distances from the box's mean colour, not divided by the pixel count, so
    // well-filled boxes weigh more. One pixel each of red 10 and 20 gives 500 - 900 / 2 = 50. The
    // box must hold pixels; it does after a cut, because maximize passes over cuts that leave one
    // side empty.
    double variance(const Box& cube) const {
        const double dr = volume(cube, momentsR_);
        const double dg = volume(cube, momentsG_);
        const double db = volume(cube, momentsB_);
        const double xx = volume(cube, moments_);
        return xx - (dr * dr + dg * dg + db * db) / volume(cube, weights_);
    }

    // Splits box one at the best position of the three axes and puts the upper part into two. When
    // no cut exists it returns false and leaves both boxes as they were.
    bool cut(Box& one, Box& two) const {
        const double wholeR = volume(one, momentsR_);
        const double wholeG = volume(one, momentsG_);
        const double wholeB = volume(one, momentsB_);
        const double wholeW = volume(one, weights_);
        const auto red = maximize(one, Axis::red, one.r0 + 1, one.r1, wholeR, wholeG, wholeB, wholeW);
        const auto green = maximize(one, Axis::green, one.g0 + 1, one.g1, wholeR, wholeG, wholeB, wholeW);
        const auto blue = maximize(one, Axis::blue, one.b0 + 1, one.b1, wholeR, wholeG, wholeB, wholeW);
        Axis direction;
        if (red.second >= green.second && red.second >= blue.second) {
            // Checking red is enough: ties go to red, so if green or blue wins, its maximum is
            // above 0 and it has a valid position.
            if (red.first < 0) return false;
            direction = Axis::red;
        } else if (green.second >= red.second && green.second >= blue.second) {
            direction = Axis::green;
        } else {
            direction = Axis::blue;
        }
        // The upper corner is copied before one shrinks below; afterwards the old upper edge would
        // be lost.
        two.r1 = one.r1;
        two.g1 = one.g1;
        two.b1 = one.b1;
        switch (direction) {
        case Axis::red:
            // The cut slice stays in the lower box: a cut of 0..32 at 10 gives cells 1..10 to one
            // and 11..32 to two.
            one.r1 = red.first;
            two.r0 = one.r1;
            two.g0 = one.g0;
            two.b0 = one.b0;
            break;
        case Axis::green:
            one.g1 = green.first;
            two.r0 = one.r0;
            two.g0 = one.g1;
            two.b0 = one.b0;
            break;
        case Axis::blue:
            one.b1 = blue.first;
            two.r0 = one.r0;
            two.g0 = one.g0;
            two.b0 = one.b1;
            break;
        }
        one.vol = (one.r1 - one.r0) * (one.g1 - one.g0) * (one.b1 - one.b0);
        two.vol = (two.r1 - two.r0) * (two.g1 - two.g0) * (two.b1 - two.b0);
        return true;
    }

    // The cut position along `axis` that maximises the split's variance
    // reduction, with that maximum (-1 when no cut helps).
    std::pair<int, double> maximize(const Box& cube, Axis axis, int first, int last, double wholeR, double wholeG,
                                    double wholeB, double wholeW) const {
        // The part of the lower half's sum that does not depend on the cut position, so it is
        // computed once; adding top at position i completes the sum.
        const double bottomR = bottom(cube, axis, momentsR_);
        const double bottomG = bottom(cube, axis, momentsG_);
        const double bottomB = bottom(cube, axis, momentsB_);
        const double bottomW = bottom(cube, axis, weights_);
        double max = 0.0;
        int cutAt = -1;
        // last is excluded, so the upper box keeps at least one slice.
        for (int i = first; i < last; ++i) {
            double halfR = bottomR + top(cube, axis, i, momentsR_);
            double halfG = bottomG + top(cube, axis, i, momentsG_);
            double halfB = bottomB + top(cube, axis, i, momentsB_);
            double halfW = bottomW + top(cube, axis, i, weights_);
            if (halfW == 0) continue;
            // The squared length of the colour sum over the weight, for each half. The sum of
            // squares in the variance is the same for every cut, so the largest total here means
            // the smallest variance left over.
            double temp = (halfR * halfR + halfG * halfG + halfB * halfB) / halfW;
            halfR = wholeR - halfR;
            halfG = wholeG - halfG;
            halfB = wholeB - halfB;
            halfW = wholeW - halfW;
            if (halfW == 0) continue;
            temp += (halfR * halfR + halfG * halfG + halfB * halfB) / halfW;
            if (temp > max) {
                max = temp;
                cutAt = i;
            }
        }
        return {cutAt, max};
    }

    // The sum over a box from eight running sums: the part below each lower edge is subtracted,
    // and what was taken off twice is added back. Along one axis, the sum up to 10 minus the sum
    // up to 4 leaves cells 5..10.
    static double volume(const Box& c, const Moments& m) {
        return m[indexOf(c.r1, c.g1, c.b1)] - m[indexOf(c.r1, c.g1, c.b0)] - m[indexOf(c.r1, c.g0, c.b1)] +
               m[indexOf(c.r1, c.g0, c.b0)] - m[indexOf(c.r0, c.g1, c.b1)] + m[indexOf(c.r0, c.g1, c.b0)] +
               m[indexOf(c.r0, c.g0, c.b1)] - m[indexOf(c.r0, c.g0, c.b0)];
    }

    // The four terms of volume that lie on the lower edge of the axis, with their signs. Together
    // with top at the upper edge they make up volume, so the three have to change together.
    static double bottom(const Box& c, Axis axis, const Moments& m) {
        switch (axis) {
        case Axis::red:
            return -m[indexOf(c.r0, c.g1, c.b1)] + m[indexOf(c.r0, c.g1, c.b0)] + m[indexOf(c.r0, c.g0, c.b1)] -
                   m[indexOf(c.r0, c.g0, c.b0)];
        case Axis::green:
            return -m[indexOf(c.r1, c.g0, c.b1)] + m[indexOf(c.r1, c.g0, c.b0)] + m[indexOf(c.r0, c.g0, c.b1)] -
                   m[indexOf(c.r0, c.g0, c.b0)];
        case Axis::blue:
            return -m[indexOf(c.r1, c.g1, c.b0)] + m[indexOf(c.r1, c.g0, c.b0)] + m[indexOf(c.r0, c.g1, c.b0)] -
                   m[indexOf(c.r0, c.g0, c.b0)];
        }
        return 0;
    }

    // The four terms of volume on the upper edge of the axis, with that edge moved to position p.
    static double top(const Box& c, Axis axis, int p, const Moments& m) {
        switch (axis) {
        case Axis::red:
            return m[indexOf(p, c.g1, c.b1)] - m[indexOf(p, c.g1, c.b0)] - m[indexOf(p, c.g0, c.b1)] +
                   m[indexOf(p, c.g0, c.b0)];
        case Axis::green:
            return m[indexOf(c.r1, p, c.b1)] - m[indexOf(c.r1, p, c.b0)] - m[indexOf(c.r0, p, c.b1)] +
                   m[indexOf(c.r0, p, c.b0)];
        case Axis::blue:
            return m[indexOf(c.r1, c.g1, p)] - m[indexOf(c.r1, c.g0, p)] - m[indexOf(c.r0, c.g1, p)] +
                   m[indexOf(c.r0, c.g0, p)];
        }
        return 0;
    }

    // Per-cell sums after histogram, running sums after computeMoments; volume, bottom and top
    // work on the second form only. moments_ holds the sums of squared channels.
    Moments weights_, momentsR_, momentsG_, momentsB_, moments_;
    std::vector<Box> cubes_;
};

// The distance is left squared, as comparing does not need the root. Code that uses a real length
// has to take the root itself.
double labDistance(const Vec3& from, const Vec3& to) {
    const double dL = from[0] - to[0], dA = from[1] - to[1], dB = from[2] - to[2];
    return dL * dL + dA * dA + dB * dB;
}

// The default of -1 stays on the diagonal of the distance table, where it keeps a cluster's own
// entry from meeting the skip test.
struct DistanceAndIndex {
    double distance = -1;
    int index = -1;
};

}  // namespace

std::vector<Argb> quantizeWu(const std::vector<Argb>& pixels, int maxColors) {
    // Without this check createBoxes would reach for a first box that does not exist.
    if (maxColors < 1) return {};
    return Wu().quantize(pixels, maxColors);
}

// Equal pixels are merged into one point with a count, so the work depends on the number of
// distinct colours. Each round moves points to nearer clusters and then moves every cluster to the
// weighted mean of its points.
ColorPopulation quantizeWsmeans(const std::vector<Argb>& inputPixels, const std::vector<Argb>& startingClusters,
                                int maxColors, const RandomSource& random) {
    constexpr int maxIterations = 10;
    constexpr double minMovementDistance = 3.0;

    std::unordered_map<Argb, std::size_t> slot;
    std::vector<Vec3> points;
    std::vector<int> counts;
    for (Argb pixel : inputPixels) {
        auto [it, fresh] = slot.try_emplace(pixel, points.size());
        if (fresh) {
            points.push_back(labFromArgb(pixel));
            counts.push_back(0);
        }
        ++counts[it->second];
    }
    const int pointCount = int(points.size());
    // There are no more clusters than distinct colours or, when given, starting clusters. Empty
    // input gives 0 and so an empty result.
    int clusterCount = std::min(maxColors, pointCount);
    if (!startingClusters.empty()) clusterCount = std::min(clusterCount, int(startingClusters.size()));
    if (clusterCount <= 0) return {};

    std::vector<Vec3> clusters;
    // All starting colours are converted, but the loops below use just the first clusterCount:
    // with 16 starts and 10 distinct colours, the last 6 play no part.
    for (Argb start : startingClusters) clusters.push_back(labFromArgb(start));
    const int additional = clusterCount - int(clusters.size());
    if (startingClusters.empty() && additional > 0) {
        for (int i = 0; i < additional; ++i) {
            // Separate statements fix the order of the random draws. L* falls in 0..100, and a and
            // b run from -100 to just below 101.
            const double l = random() * 100.0;
            const double a = random() * (100.0 - (-100.0) + 1) + -100;
            const double b = random() * (100.0 - (-100.0) + 1) + -100;
            clusters.push_back({l, a, b});
        }
    }

    std::vector<int> clusterIndices(std::size_t(pointCount), 0);
    // This needs random values below 1, as seededRandom gives; a 1.0 would produce an index one
    // past the last cluster.
    for (int& index : clusterIndices) index = int(std::floor(random() * clusterCount));

    // The reference "sorts" each row without a comparator, which orders its
    // entries by their text form ("[object Object]" for all of them) and so
    // leaves them where they are; the position of an entry is its index,
    // and that is what the skip test below relies on.
    const std::size_t clusterSlots = std::size_t(clusterCount);
    std::vector<std::vector<DistanceAndIndex>> distanceToIndex(clusterSlots, std::vector<DistanceAndIndex>(clusterSlots));
    std::vector<double> pixelCountSums(std::size_t(clusterCount), 0.0);
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        for (int i = 0; i < clusterCount; ++i) {
            for (int j = i + 1; j < clusterCount; ++j) {
                const double distance = labDistance(clusters[i], clusters[j]);
                distanceToIndex[j][i] = {distance, i};
                distanceToIndex[i][j] = {distance, j};
            }
        }

        int pointsMoved = 0;
        for (int i = 0; i < pointCount; ++i) {
            const Vec3& point = points[i];
            const int previousIndex = clusterIndices[i];
            const double previousDistance = labDistance(point, clusters[previousIndex]);
            double minimumDistance = previousDistance;
            int newIndex = -1;
            for (int j = 0; j < clusterCount; ++j) {
                // Distances are squared, so 4 stands for a factor of 2. If a point is 3 from its
                // cluster and another cluster is at least 6 from that one (36 >= 4 * 9), the other
                // is at least 3 from the point and cannot be nearer.
                if (distanceToIndex[previousIndex][j].distance >= 4 * previousDistance) continue;
                const double distance = labDistance(point, clusters[j]);
                if (distance < minimumDistance) {
                    minimumDistance = distance;
                    newIndex = j;
                }
            }
            if (newIndex != -1) {
                const double change = std::abs(std::sqrt(minimumDistance) - std::sqrt(previousDistance));
                // A point changes cluster only if this brings it more than 3 closer: from 5 to 1
                // it moves, from 5 to 3 it stays. This lets the loop settle early.
                if (change > minMovementDistance) {
                    ++pointsMoved;
                    clusterIndices[i] = newIndex;
                }
            }
        }
        // The first round goes on even if no point moved, because the means and pixel counts have
        // not been computed yet and the result would be empty.
        if (pointsMoved == 0 && iteration != 0) break;

        std::vector<double> sumA(std::size_t(clusterCount), 0.0), sumB(std::size_t(clusterCount), 0.0),
            sumC(std::size_t(clusterCount), 0.0);
        std::fill(pixelCountSums.begin(), pixelCountSums.end(), 0.0);
        for (int i = 0; i < pointCount; ++i) {
            const int cluster = clusterIndices[i];
            const double count = counts[i];
            pixelCountSums[cluster] += count;
            sumA[cluster] += points[i][0] * count;
            sumB[cluster] += points[i][1] * count;
            sumC[cluster] += points[i][2] * count;
        }
        for (int i = 0; i < clusterCount; ++i) {
            const double count = pixelCountSums[i];
            // A cluster without points goes to L*a*b* zero instead of dividing by zero; it remains
            // in play and may win points in a later round.
            clusters[i] = count == 0 ? Vec3{0.0, 0.0, 0.0} : Vec3{sumA[i] / count, sumB[i] / count, sumC[i] / count};
        }
    }

    ColorPopulation result;
    for (int i = 0; i < clusterCount; ++i) {
        const double count = pixelCountSums[i];
        // The counts match the final assignment: the loop ends either right after recomputing them
        // or in a round where no point moved.
        if (count == 0) continue;
        const Argb argb = argbFromLab(clusters[i][0], clusters[i][1], clusters[i][2]);
        // Two clusters can round to the same ARGB value. The first one is kept with its own count,
        // and the later one is left out.
        const bool seen = std::any_of(result.begin(), result.end(), [argb](const auto& e) { return e.first == argb; });
        if (!seen) result.emplace_back(argb, int(count));
    }
    return result;
}

// If the first stage finds no colours, as with no opaque pixels, the second falls back to random
// starting clusters.
ColorPopulation quantizeCelebi(const std::vector<Argb>& pixels, int maxColors, const RandomSource& random) {
    return quantizeWsmeans(pixels, quantizeWu(pixels, maxColors), maxColors, random);
}

}  // namespace tavro::color
