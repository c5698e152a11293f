/*
 * Paints the history's traces into one image and marks the points that lie off the value axis.
 * Each redraw decimates the visible key range into m_samples, widens m_top and m_bottom piece by
 * piece for one trace, turns those runs into pixels and goes on to the next, so later traces cover
 * earlier ones. The edge marks come last because they read the m_samples this redraw has just
 * filled. An SVG device gets polylines instead, followed by the same marks.
 */
#include "graph/widgets/TrendTraces.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tvx {

// keyAxis is dereferenced for its plot, so it must not be null here. Later the QPointers turn null
// if an axis is deleted; draw() checks both before its helpers use them.
TrendTraces::TrendTraces(QCPAxis* keyAxis, QCPAxis* valueAxis, const TrendHistory& history)
    : QCPLayerable(keyAxis->parentPlot(), QStringLiteral("main")),
      m_keyAxis(keyAxis),
      m_valueAxis(valueAxis),
      m_history(history) {}

void TrendTraces::setColors(std::vector<QColor> colors) {
    m_colors = std::move(colors);
}

void TrendTraces::setLineWidth(int pixels) {
    m_lineWidth = std::clamp(pixels, 1, 4);
}

void TrendTraces::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    painter->setAntialiasing(false);  // the image is drawn at whole pixels
}

QRect TrendTraces::clipRect() const {
    return m_keyAxis ? m_keyAxis->axisRect()->rect() : QCPLayerable::clipRect();
}

void TrendTraces::draw(QCPPainter* painter) {
    // Reset before the early returns, so drawnPoints() and edgeMarks() do not report an earlier
    // redraw when nothing is drawn.
    m_drawnPoints = 0;
    m_marks.clear();
    if (!m_keyAxis || !m_valueAxis) return;
    const QRect area = m_keyAxis->axisRect()->rect();
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    if (painter->paintEngine() != nullptr && painter->paintEngine()->type() == QPaintEngine::SVG) {
        drawLines(painter, area);
        drawEdgeMarks(painter, area);
        return;
    }
    // In device pixels: an area 500 wide at ratio 1.5 gives 750 columns, one run each.
    const QSize size(static_cast<int>(std::ceil(area.width() * ratio)),
                     static_cast<int>(std::ceil(area.height() * ratio)));
    if (size.isEmpty() || m_history.empty()) return;
    if (m_image.size() != size) m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);

    const QCPRange keys = m_keyAxis->range();
    m_history.decimate(keys.lower, keys.upper, size.width(), m_samples);
    // Both axes are linear: a value maps to a pixel as a + b * value.
    const double xScale = size.width() / keys.size();
    // Two axis lookups replace one per point. If 0 lies at pixel 420 and 1 at 416, with the area's
    // top at 20 and ratio 1, yScale is -4 and yOffset 400, so a value of 25 lands on image row
    // 300.
    const double y0 = m_valueAxis->coordToPixel(0.0);
    const double yScale = (m_valueAxis->coordToPixel(1.0) - y0) * ratio;
    const double yOffset = (y0 - area.top()) * ratio;

    const std::size_t traces = std::min(m_samples.size(), m_colors.size());
    const auto columns = static_cast<std::size_t>(size.width());
    for (std::size_t t = 0; t < traces; ++t) {
        if (m_colors[t].alpha() == 0) continue;  // hidden
        // An empty column has top above all numbers and bottom below them, so the first min and
        // max take over the piece's own values, and the top <= bottom tests below skip columns
        // that no piece reached.
        m_top.assign(columns, std::numeric_limits<float>::infinity());
        m_bottom.assign(columns, -std::numeric_limits<float>::infinity());
        bool havePrevious = false;
        double px = 0;
        double py = 0;
        for (const TrendSample& s : m_samples[t]) {
            if (std::isnan(s.value)) {
                havePrevious = false;
                continue;
            }
            const double x = (s.key - keys.lower) * xScale;
            const double y = yOffset + s.value * yScale;
            if (havePrevious) {
                rasterise(px, py, x, y);
            } else {
                // A piece of no length, so a point standing alone between gaps still marks its
                // column.
                rasterise(x, y, x, y);
            }
            px = x;
            py = y;
            havePrevious = true;
        }
        m_drawnPoints += m_samples[t].size();
        const QColor& color = m_colors[t];
        // The grey levels differ by less than 60 of 255. The outline moves each component 11/20 of
        // the way to white (40 becomes 158) and goes down for the whole trace first, so the
        // trace's own colour then covers all but the rim.
        if (std::abs(qGray(color.rgb()) - qGray(m_background.rgb())) < 60) {
            // A light tint of the trace's own colour keeps its hue recognisable.
            const QRgb outline = qRgb(qRed(color.rgb()) + (255 - qRed(color.rgb())) * 11 / 20,
                                      qGreen(color.rgb()) + (255 - qGreen(color.rgb())) * 11 / 20,
                                      qBlue(color.rgb()) + (255 - qBlue(color.rgb())) * 11 / 20);
            for (std::size_t c = 0; c < columns; ++c) {
                if (m_top[c] <= m_bottom[c])
                    fillRun(static_cast<int>(c), m_top[c], m_bottom[c], outline, 1);
            }
        }
        const QRgb colour = qPremultiply(color.rgba());
        for (std::size_t c = 0; c < columns; ++c) {
            if (m_top[c] <= m_bottom[c])
                fillRun(static_cast<int>(c), m_top[c], m_bottom[c], colour);
        }
    }
    m_image.setDevicePixelRatio(ratio);
    painter->drawImage(area.topLeft(), m_image);
    drawEdgeMarks(painter, area);
}

void TrendTraces::drawEdgeMarks(QCPPainter* painter, const QRect& area) {
    constexpr double kSpacing = 12.0;
    constexpr double kHalfWidth = 5.0;
    constexpr double kHeight = 8.0;
    constexpr int kMaxLevel = 5;
    if (m_history.empty()) return;
    const QCPRange values = m_valueAxis->range();
    const std::size_t traces = std::min(m_samples.size(), m_colors.size());
    // One cell more than the width, since a mark may sit right on the area's right edge.
    m_stackAbove.assign(static_cast<std::size_t>(area.width() + 1), 0);
    m_stackBelow.assign(static_cast<std::size_t>(area.width() + 1), 0);
    for (std::size_t t = 0; t < traces; ++t) {
        if (m_colors[t].alpha() == 0) continue;
        double lastAbove = -std::numeric_limits<double>::infinity();
        double lastBelow = lastAbove;
        for (const TrendSample& s : m_samples[t]) {
            if (std::isnan(s.value)) continue;
            const bool above = s.value > values.upper;
            if (!above && !(s.value < values.lower)) continue;
            const double x = m_keyAxis->coordToPixel(s.key);
            if (x < area.left() || x > area.right()) continue;
            double& last = above ? lastAbove : lastBelow;
            // At 12 pixels apart, marks 10 wide of one trace do not overlap, so a trace never
            // stacks on itself: a mark at 100 fills cells 95 to 105 and the next begins at 107 or
            // later.
            if (x - last < kSpacing) continue;
            last = x;
            // Inwards of the marks of earlier traces that it would hide.
            std::vector<int>& stack = above ? m_stackAbove : m_stackBelow;
            const int from = std::max(0, static_cast<int>(x - kHalfWidth) - area.left());
            const int to = std::min(static_cast<int>(stack.size()) - 1,
                                    static_cast<int>(x + kHalfWidth) - area.left());
            int level = 0;
            for (int p = from; p <= to; ++p)
                level = std::max(level, stack[static_cast<std::size_t>(p)]);
            // Capped so the marks do not march across the plot; beyond level 5 they share one
            // place and the later trace lies on top.
            level = std::min(level, kMaxLevel);
            for (int p = from; p <= to; ++p) stack[static_cast<std::size_t>(p)] = level + 1;
            m_marks.push_back({static_cast<int>(t), x, above, level});
        }
    }
    if (m_marks.empty()) return;
    painter->save();
    painter->setClipRect(area);
    painter->setAntialiasing(true);
    const QColor outline = qGray(m_background.rgb()) < 128 ? QColor(Qt::white) : QColor(Qt::black);
    painter->setPen(QPen(outline, 1));
    for (const EdgeMark& m : m_marks) {
        painter->setBrush(m_colors[static_cast<std::size_t>(m.trace)]);
        const double inwards = m.level * (kHeight + 1.0);
        const double edge = m.above ? area.top() + 1.0 + inwards : area.bottom() - 1.0 - inwards;
        const double base = m.above ? edge + kHeight : edge - kHeight;
        const QPointF triangle[3] = {QPointF(m.x, edge), QPointF(m.x - kHalfWidth, base),
                                     QPointF(m.x + kHalfWidth, base)};
        painter->drawPolygon(triangle, 3);
    }
    painter->restore();
}

void TrendTraces::drawLines(QCPPainter* painter, const QRect& area) {
    if (m_history.empty() || area.isEmpty()) return;
    const QCPRange keys = m_keyAxis->range();
    m_history.decimate(keys.lower, keys.upper, area.width(), m_samples);
    painter->save();
    painter->setClipRect(area);
    painter->setAntialiasing(true);
    const std::size_t traces = std::min(m_samples.size(), m_colors.size());
    QPolygonF line;
    for (std::size_t t = 0; t < traces; ++t) {
        if (m_colors[t].alpha() == 0) continue;
        painter->setPen(QPen(m_colors[t], m_lineWidth));
        const auto flush = [&] {
            if (line.size() > 1) painter->drawPolyline(line);
            // A polyline needs two points, so a lone one is drawn as a dot.
            if (line.size() == 1) painter->drawPoint(line.front());
            line.clear();
        };
        for (const TrendSample& s : m_samples[t]) {
            if (std::isnan(s.value)) {
                flush();
                continue;
            }
            line.append(
                QPointF(m_keyAxis->coordToPixel(s.key), m_valueAxis->coordToPixel(s.value)));
        }
        flush();
        m_drawnPoints += m_samples[t].size();
    }
    painter->restore();
}

// Clips the piece to each column it crosses and widens that column's run. From (2.5, 10) to (4.5,
// 30) the slope is 10, giving 10 to 15 in column 2, 15 to 25 in column 3 and 25 to 30 in column 4.
// A nearly vertical piece puts its full height into its column, which avoids dividing by almost
// zero.
void TrendTraces::rasterise(double x0, double y0, double x1, double y1) {
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int width = m_image.width();
    if (x1 < 0 || x0 >= width) return;
    const int first = std::max(0, static_cast<int>(std::floor(x0)));
    const int last = std::min(width - 1, static_cast<int>(std::floor(x1)));
    const double dx = x1 - x0;
    const double slope = dx < 1e-9 ? 0.0 : (y1 - y0) / dx;
    for (int c = first; c <= last; ++c) {
        double ya = y0;
        double yb = y1;
        if (dx >= 1e-9) {
            // The part of the piece inside column c.
            ya = y0 + (std::max(x0, double(c)) - x0) * slope;
            yb = y0 + (std::min(x1, double(c + 1)) - x0) * slope;
        }
        const auto i = static_cast<std::size_t>(c);
        m_top[i] = std::min(m_top[i], static_cast<float>(std::min(ya, yb)));
        m_bottom[i] = std::max(m_bottom[i], static_cast<float>(std::max(ya, yb)));
    }
}

// An even width cannot be centred on a column, so the spare pixel goes right: width 2 covers
// column and column + 1, width 4 column - 1 to column + 2. Rows and columns are clamped to the
// image because the writes below go straight to memory.
void TrendTraces::fillRun(int column, double yTop, double yBottom, QRgb colour, int extra) {
    const int height = m_image.height();
    const double half = (m_lineWidth - 1) / 2.0 + extra;
    if (yBottom + half < 0 || yTop - half >= height) return;
    const int top = std::max(0, static_cast<int>(std::floor(yTop - half)));
    const int bottom = std::min(height - 1, static_cast<int>(std::floor(yBottom + half)));
    const int left = std::max(0, column - (m_lineWidth - 1) / 2 - extra);
    const int right = std::min(m_image.width() - 1, column + m_lineWidth / 2 + extra);
    const qsizetype stride = m_image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    auto* pixels = reinterpret_cast<QRgb*>(m_image.bits());
    for (int r = top; r <= bottom; ++r) {
        QRgb* line = pixels + r * stride;
        for (int c = left; c <= right; ++c) line[c] = colour;
    }
}

}  // namespace tvx
