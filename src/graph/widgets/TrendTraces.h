#pragma once
// The traces of the trend chart, drawn straight from the TrendHistory: the history is
// decimated to the width of the plot in device pixels, and each trace is rasterised as
// one vertical run of pixels per column (the span its line covers there) into an image
// the size of the axis rect, which is then drawn in one go. A column's run is the span
// of all the pieces of the line that cross it. The cost of a redraw thus
// depends on the plot's width and the number of traces, not on the points held.
// Lines are not antialiased; a trace has its own colour and all share one width. A
// trace too dark to stand out on the plot's background gets a light outline. A trace
// whose colour is fully transparent is not drawn (a hidden channel).
//
// Painted into a vector device (an SVG file), the traces are drawn as lines instead, from
// the same decimated points.
//
// Points above or below the value axis's range are marked at that edge of the plot: a
// small triangle in the trace's colour pointing out of the plot, at least 12 pixels
// apart per trace and edge, so a reading off the scale is never simply missing; the marks
// of several traces at one place stack inwards from the edge.

#include <qcustomplot.h>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <vector>

#include "graph/TrendHistory.h"

namespace tvx {

class TrendTraces final : public QCPLayerable {
  public:
    // Draws the rows of `history` (which must outlive it) against the two axes, on the
    // plot's main layer. The plot owns it.
    TrendTraces(QCPAxis* keyAxis, QCPAxis* valueAxis, const TrendHistory& history);

    // One colour per trace of the history, in order; traces without one are not drawn.
    void setColors(std::vector<QColor> colors);
    [[nodiscard]] int traceCount() const { return static_cast<int>(m_colors.size()); }
    [[nodiscard]] QColor color(int trace) const {
        return m_colors.at(static_cast<std::size_t>(trace));
    }

    // The plot's background, against which dark traces are outlined.
    void setBackground(const QColor& color) { m_background = color; }

    // Line width in device pixels, 1 to 4.
    void setLineWidth(int pixels);
    [[nodiscard]] int lineWidth() const { return m_lineWidth; }

    // The points drawn at the last redraw, all traces together.
    [[nodiscard]] std::size_t drawnPoints() const { return m_drawnPoints; }

    // A mark of points beyond the value axis: at pixel column `x` of the plot, on its top
    // edge (`above`) or its bottom edge.
    struct EdgeMark {
        int trace;
        double x;
        bool above;
        int level = 0;  // 0 at the edge, 1 the next one inwards, ...
    };
    // The marks drawn at the last redraw.
    [[nodiscard]] const std::vector<EdgeMark>& edgeMarks() const { return m_marks; }

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    [[nodiscard]] QRect clipRect() const override;

  private:
    // Widens the pixel runs of columns x0..x1 to hold one straight piece of a trace.
    // The traces as polylines, for vector output.
    void drawLines(QCPPainter* painter, const QRect& area);
    void rasterise(double x0, double y0, double x1, double y1);
    // Finds and draws the edge marks of the decimated points.
    void drawEdgeMarks(QCPPainter* painter, const QRect& area);
    // Sets the pixels of one column's run, widened to the line width and `extra` more
    // pixels on every side.
    void fillRun(int column, double yTop, double yBottom, QRgb colour, int extra = 0);

    QPointer<QCPAxis> m_keyAxis;
    QPointer<QCPAxis> m_valueAxis;
    const TrendHistory& m_history;
    std::vector<QColor> m_colors;
    QColor m_background{Qt::black};
    int m_lineWidth = 1;
    std::vector<std::vector<TrendSample>> m_samples;
    QImage m_image;
    std::vector<float> m_top;  // per column: the run of the trace being drawn
    std::vector<float> m_bottom;
    std::size_t m_drawnPoints = 0;
    std::vector<EdgeMark> m_marks;
    std::vector<int> m_stackAbove;  // per pixel column: the marks stacked there
    std::vector<int> m_stackBelow;
};

}  // namespace tvx
