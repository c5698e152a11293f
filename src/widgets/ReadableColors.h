#pragma once
// Colours of the texts the program paints itself, checked against what they stand on: the
// contrast ratio of two colours (as WCAG 2 defines it, 1 to 21), and a colour moved just far
// enough towards black or white, keeping its hue, to reach a wanted contrast. A colour that
// already reaches it is returned unchanged, so the Instruments' alarm colours stay what they
// are wherever they are readable (red and green on the digital read-out's black).
// Pure functions; any thread.

#include <QColor>
#include <QPalette>

namespace tvx {

// The least contrast of any text against its background.
inline constexpr double kMinimumTextContrast = 4.5;
// The least contrast of a control's outline against the window (a check box's frame).
inline constexpr double kMinimumOutlineContrast = 3.0;

// The relative luminance of a colour, 0 (black) to 1 (white); its alpha is ignored.
[[nodiscard]] double relativeLuminance(const QColor& color);
// The contrast ratio of two opaque colours: 1 (the same) to 21 (black on white).
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
// `wanted` when it reaches `minimum` against `background`; otherwise the colour mixed with
// black or with white (the one that gives more contrast) by the least amount that reaches
// it. Black or white when nothing else does.
[[nodiscard]] QColor readableOn(const QColor& wanted, const QColor& background,
                                double minimum = kMinimumTextContrast);
// `a` mixed with `b`: `amount` 0 gives `a`, 1 gives `b`.
[[nodiscard]] QColor mixColors(const QColor& a, const QColor& b, double amount);
// The colour of a text that reports a problem (a failed check, a log cut short) on the
// palette's window: a dark red on light windows, a light one on dark windows.
[[nodiscard]] QColor problemTextColor(const QPalette& palette);
// The colours of a highlighted panel (the main window's status line) in `palette`: a field
// tinted with the highlight colour and text readable on it.
struct PanelColors {
    QColor background;
    QColor text;
    QColor border;
};
[[nodiscard]] PanelColors highlightedPanelColors(const QPalette& palette);
// True for a palette whose windows are darker than their text (a dark theme).
[[nodiscard]] bool isDarkPalette(const QPalette& palette);

}  // namespace tvx
