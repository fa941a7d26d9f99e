#pragma once
// Contrast as WCAG measures it, for icons: the alpha-weighted mean relative
// luminance of an icon's pixels against the colour of the bar it sits on;
// for controls drawn on screen: what surrounds one, its ink and its outline.

#include <QColor>
#include <QImage>
#include <QRect>

#include <map>
#include <vector>

#include <algorithm>
#include <cmath>

namespace vantrel::testing {

inline double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

inline double luminance(const QColor& colour) {
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

inline double contrastRatio(double first, double second) {
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Every pixel counts by its opacity; a fully transparent image has none (0).
inline double meanLuminance(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    double weight = 0, sum = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor colour = QColor::fromRgba(pixels.pixel(x, y));
            weight += colour.alphaF();
            sum += colour.alphaF() * luminance(colour);
        }
    return weight > 0 ? sum / weight : 0;
}

inline double contrastOn(const QImage& icon, const QColor& bar) {
    return contrastRatio(meanLuminance(icon), luminance(bar));
}

// The colour most of the pixels on a ring `gap` pixels outside `rect` have:
// what the control in `rect` sits on.
inline QColor colourAround(const QImage& image, const QRect& rect, int gap = 2) {
    const QRect ring = rect.adjusted(-gap, -gap, gap, gap).intersected(image.rect());
    std::map<QRgb, int> counts;
    auto count = [&](int x, int y) {
        if (!rect.contains(x, y)) ++counts[image.pixel(x, y) | 0xFF000000u];
    };
    for (int x = ring.left(); x <= ring.right(); ++x) {
        count(x, ring.top());
        count(x, ring.bottom());
    }
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        count(ring.left(), y);
        count(ring.right(), y);
    }
    QRgb most = 0;
    int best = -1;
    for (const auto& [colour, n] : counts)
        if (n > best) {
            best = n;
            most = colour;
        }
    return QColor::fromRgb(most);
}

// How well the control in `rect` is seen on `around`: by its fill (the
// colour most of its pixels have) where that differs from what surrounds
// it, or else by its ink (title, symbol, border), taken where it differs
// most both from the fill and from the surroundings: the contrast that the
// strongest `share` of its pixels reach (by default the strongest pixel,
// the core of a stroke, which has the colour the ink is drawn in; the
// smoothed edges of thin strokes never do).
inline double inkContrast(const QImage& image, const QRect& rect, const QColor& around, double share = 0) {
    const QRect inside = rect.intersected(image.rect());
    if (inside.isEmpty()) return 1;
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb fill = 0;
    int best = -1;
    for (const auto& [colour, n] : counts)
        if (n > best) {
            best = n;
            fill = colour;
        }
    const double background = luminance(around), own = luminance(QColor::fromRgb(fill));
    std::vector<double> ratios;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const double pixel = luminance(QColor::fromRgb(image.pixel(x, y)));
            ratios.push_back(std::min(contrastRatio(pixel, background), contrastRatio(pixel, own)));
        }
    const size_t at = std::min(ratios.size() - 1, static_cast<size_t>(ratios.size() * (1 - share)));
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(at), ratios.end());
    return std::max(contrastRatio(own, background), ratios[at]);
}

// The contrast against `around` of the edge of a shape drawn in `rect` (a
// check box): the median over the strongest pixel of each row and column
// crossing its two outermost pixels on every side.
inline double outlineContrast(const QImage& image, const QRect& rect, const QColor& around) {
    const double background = luminance(around);
    auto ratioAt = [&](int x, int y) {
        return image.rect().contains(x, y) ? contrastRatio(luminance(QColor::fromRgb(image.pixel(x, y))), background)
                                           : 1.0;
    };
    std::vector<double> edges;
    for (int x = rect.left() + 3; x <= rect.right() - 3; ++x) {
        edges.push_back(std::max({ratioAt(x, rect.top()), ratioAt(x, rect.top() + 1), ratioAt(x, rect.top() + 2)}));
        edges.push_back(
            std::max({ratioAt(x, rect.bottom()), ratioAt(x, rect.bottom() - 1), ratioAt(x, rect.bottom() - 2)}));
    }
    for (int y = rect.top() + 3; y <= rect.bottom() - 3; ++y) {
        edges.push_back(std::max({ratioAt(rect.left(), y), ratioAt(rect.left() + 1, y), ratioAt(rect.left() + 2, y)}));
        edges.push_back(
            std::max({ratioAt(rect.right(), y), ratioAt(rect.right() - 1, y), ratioAt(rect.right() - 2, y)}));
    }
    if (edges.empty()) return 1;
    std::nth_element(edges.begin(), edges.begin() + static_cast<long>(edges.size() / 2), edges.end());
    return edges[edges.size() / 2];
}

}  // namespace vantrel::testing
