#pragma once
// Contrast as WCAG measures it, for icons: the alpha-weighted mean relative
// luminance of an icon's pixels against the colour of the bar it sits on.

#include <QColor>
#include <QImage>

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

}  // namespace vantrel::testing
