/*
 * Measures the contrast of two colours and, where it falls short, blends one towards black or
 * white. The search in readableOn tests blends made by mixColors, already rounded to 8 bits, and
 * the palette functions at the end apply it to theme colours.
 */
#include "widgets/ReadableColors.h"

#include <algorithm>
#include <cmath>

namespace tvx {

namespace {

// Undoes the sRGB coding of a channel given as 0 to 1, because luminance adds up light: 0.5 gives
// about 0.21.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Larger over smaller, so argument order does not matter; black and white give 1.05 / 0.05 =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mixColors(const QColor& a, const QColor& b, double amount) {
    const double t = std::clamp(amount, 0.0, 1.0);
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    const auto mix = [t](int p, int q) { return static_cast<int>(std::lround(p + (q - p) * t)); };
    return QColor(mix(x.red(), y.red()), mix(x.green(), y.green()), mix(x.blue(), y.blue()));
}

QColor readableOn(const QColor& wanted, const QColor& background, double minimum) {
    const QColor opaque = QColor(wanted.rgb());
    if (contrastRatio(opaque, background) >= minimum) return opaque;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor towards =
        contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
    // Past this line a full mix is known to reach the minimum. The ratios of black and white
    // multiply to 21, so the better is at least 4.58 and the default minimum never returns here.
    if (contrastRatio(towards, background) < minimum) return towards;
    // The contrast grows steadily along the mix: halve the interval down to one step of 8 bits.
    double lo = 0.0;
    double hi = 1.0;
    // Throughout, hi reaches the minimum and lo does not; nine halvings bring the gap to 1/512.
    while (hi - lo > 1.0 / 512) {
        const double mid = (lo + hi) / 2;
        if (contrastRatio(mixColors(opaque, towards, mid), background) >= minimum) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    // Rounding to 8 bits may lose a hair of contrast: step on until it holds.
    QColor shown = mixColors(opaque, towards, hi);
    for (double t = hi; contrastRatio(shown, background) < minimum && t < 1.0;) {
        t = std::min(1.0, t + 1.0 / 256);
        shown = mixColors(opaque, towards, t);
    }
    return shown;
}

QColor problemTextColor(const QPalette& palette) {
    return readableOn(QColor(0xb0, 0x00, 0x20), palette.color(QPalette::Window));
}

PanelColors highlightedPanelColors(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor highlight = palette.color(QPalette::Highlight);
    PanelColors c;
    c.background = mixColors(base, highlight, 0.12);
    c.text = readableOn(palette.color(QPalette::Text), c.background);
    // Measured against the window around the panel, whereas the text is measured against the
    // tinted field.
    c.border = readableOn(mixColors(base, highlight, 0.6), palette.color(QPalette::Window),
                          kMinimumOutlineContrast);
    return c;
}

bool isDarkPalette(const QPalette& palette) {
    return relativeLuminance(palette.color(QPalette::Window)) <
           relativeLuminance(palette.color(QPalette::WindowText));
}

}  // namespace tvx
