/*
 * Draws a vector picture of an Instrument, chosen by number, into any rectangle. paint() splits
 * the number into a type code and a selected or unselected look, finds the code's row in kLooks,
 * fits a fixed canvas into the area and hands over to the draw function of the row's family. Those
 * functions work in canvas units and build on shared helpers for connectors, displays and lamps.
 * Their model colours pass through one Palette, which is what makes the unselected look pale.
 * Shapes are painted back to front, so the order of calls decides what covers what.
 */
#include "app/widgets/InstrumentPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <array>

namespace tvx {

namespace {

// Pictures are drawn on a 100 x 60 canvas, then scaled to the area.
constexpr double kCanvasWidth = 100.0;
// Every coordinate and pen width in the draw functions is in these units, so changing the canvas
// size means redrawing all the pictures.
constexpr double kCanvasHeight = 60.0;

// Each value selects one draw function in the switch of paint(); a new family needs a case there
// as well as its rows in kLooks.
enum class Family { Empty, Generic, Rack, HandHeld, Bench, TouchPanel, DinRail, Lumo };

// One row of the table below. The meaning of variant belongs to the family: drawRack() tests
// whether it is odd and whether it is at least 3, while drawBench() switches on single values. The
// same number in two families has nothing in common.
struct Look {
    Family family;
    QRgb body;    // housing colour
    QRgb accent;  // display, labels, lamps
    int ports;    // fibre connectors drawn (a hint of the channel count)
    int variant;  // a family member's own detail
};

// By type code. Codes that share a name (2 and 12) share a look.
constexpr std::array<Look, 27> kLooks = {{
    {Family::Empty, 0x9aa3ad, 0x9aa3ad, 0, 0},       // 0  no Instrument
    {Family::HandHeld, 0x2f6b4a, 0x9be7a8, 1, 0},    // 1  Quillon
    {Family::Rack, 0x2c5f8f, 0x7cc0ff, 4, 0},        // 2  Merrow
    {Family::Rack, 0x1d4872, 0xffd166, 8, 1},        // 3  Merrow Plus
    {Family::Bench, 0x8a5a2b, 0xf6c28b, 4, 0},       // 4  Sablon Seq
    {Family::Bench, 0x6a3b6e, 0xe1a8f0, 2, 1},       // 5  Tolvane
    {Family::Bench, 0xa6461f, 0xffd08a, 8, 2},       // 6  Sablon Direct
    {Family::TouchPanel, 0x2b3742, 0x4fc3f7, 4, 0},  // 7  Wendal
    {Family::HandHeld, 0x8c2424, 0xff9e8f, 2, 1},    // 8  KPX220
    {Family::Bench, 0x4b6b2c, 0xcbe6a8, 4, 3},       // 9  Trevis
    {Family::DinRail, 0x6d4c41, 0xffab91, 4, 0},     // 10 PQLMN
    {Family::Rack, 0x00695c, 0x80e0d0, 8, 2},        // 11 Merrow DL
    {Family::Rack, 0x2c5f8f, 0x7cc0ff, 4, 0},        // 12 Merrow
    {Family::DinRail, 0x3a4a52, 0xffca28, 8, 1},     // 13 RIG-913
    {Family::Rack, 0x4a2fa0, 0xc3b0ff, 8, 3},        // 14 Merrow Link
    {Family::DinRail, 0x1565c0, 0x9fd0ff, 4, 2},     // 15 UNIT-274
    {Family::Lumo, 0x26282b, 0xc8c8c8, 4, 0},        // 16 Ombra
    {Family::Rack, 0x0d3f8f, 0xff7a45, 16, 4},       // 17 Merrow 871
    {Family::Rack, 0x283593, 0x4dd0e1, 8, 5},        // 18 Merrow 863
    {Family::Generic, 0x6b7580, 0xd0d6dc, 0, 0},     // 19 (no name)
    {Family::Lumo, 0x00838f, 0xd8f8fb, 4, 1},        // 20 MLK Lumo
    {Family::Lumo, 0x005f63, 0xffeb3b, 8, 2},        // 21 MLK Lumo XR
    {Family::DinRail, 0x283593, 0x4dd0e1, 8, 3},     // 22 Module 863 XR
    {Family::Rack, 0x4a2fa0, 0xffd54f, 8, 6},        // 23 MerrowLink RevB
    {Family::DinRail, 0x1565c0, 0xffd54f, 4, 4},     // 24 Module 274 RevB
    {Family::Rack, 0x2c5f8f, 0xffd54f, 8, 7},        // 25 Merrow 2 RevB
    {Family::TouchPanel, 0x1f2a30, 0x69f0ae, 4, 1},  // 26 Wendal Touch
}};

// Used for numbers outside the table, so that an unknown type still shows a box with a question
// mark.
constexpr Look kGenericLook{Family::Generic, 0x6b7580, 0xd0d6dc, 0, 0};

// Colours of one drawing: full in the selected look, washed towards grey in the other.
class Palette {
  public:
    // The flag is fixed for the life of the object, so one drawing cannot mix the two looks.
    explicit Palette(bool selected) : m_selected(selected) {}
    // Literals such as 0x202428 land here. They carry no alpha byte, and QColor(QRgb) ignores it,
    // so the result is opaque.
    [[nodiscard]] QColor operator()(QRgb rgb) const { return (*this)(QColor(rgb)); }
    [[nodiscard]] QColor operator()(const QColor& c) const {
        if (m_selected) return c;
        const QColor grey(0xd6, 0xd9, 0xdd);
        constexpr double keep = 0.42;
        // Keeps 42 % of the colour and takes 58 % from the grey. Pure red (255, 0, 0) becomes
        // about (231, 126, 128): still reddish, but clearly fainter.
        return QColor::fromRgbF(float(c.redF() * keep + grey.redF() * (1 - keep)),
                                float(c.greenF() * keep + grey.greenF() * (1 - keep)),
                                float(c.blueF() * keep + grey.blueF() * (1 - keep)));
    }

  private:
    bool m_selected;
};

// Shades a body from light at the top to dark at the bottom, with the plain colour just below the
// middle. The gradient is placed in canvas coordinates, so r has to be the bounds of the shape
// being filled. The body colour is expected to have been through the Palette already.
QBrush housing(const QColor& body, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, body.lighter(135));
    g.setColorAt(0.55, body);
    g.setColorAt(1.0, body.darker(135));
    return g;
}

// The width is in canvas units and scales with the picture.
QPen outline(const QColor& body) {
    return QPen(body.darker(170), 0.8);
}

// A fibre connector seen from the front: a ring with a dark core.
void connector(QPainter& p, const Palette& c, QPointF at, double r, const Look& look) {
    // Sets its own pen and brush and leaves them changed, as the other helpers do; callers set
    // theirs again before drawing on.
    p.setPen(QPen(c(0x202428), 0.5));
    p.setBrush(c(0xc9ced3));
    p.drawEllipse(at, r, r);
    p.setBrush(c(0x30363c));
    p.drawEllipse(at, r * 0.45, r * 0.45);
}

// `count` connectors spread over a row, in two rows when there are many.
void connectorField(QPainter& p, const Palette& c, const QRectF& field, int count,
                    const Look& look) {
    // Also keeps perRow from being 0, which would break the divisions below.
    if (count <= 0) return;
    const int rows = count > 8 ? 2 : 1;
    // Rounded up, so an odd count puts the extra connector in the first row: 9 gives rows of 5 and
    // 4.
    const int perRow = (count + rows - 1) / rows;
    const double step = field.width() / perRow;
    // The smaller limit wins, so neighbours touch neither sideways nor between rows. On the rack's
    // 44 x 24 field, 16 connectors make two rows of 8 with a step of 5.5 and a radius of 1.98; 4
    // connectors get a step of 11 and a radius of 3.96.
    const double r = std::min(step * 0.36, field.height() / (rows * 2.2));
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        const int col = i % perRow;
        // Centres each row in its share of the height: two rows sit at a quarter and three
        // quarters, one row in the middle.
        const double y = field.top() + field.height() * (row + 0.5) / rows;
        connector(p, c, QPointF(field.left() + step * (col + 0.5), y), r, look);
    }
}

// A small dark display with a reading in the accent colour.
void display(QPainter& p, const Palette& c, const QRectF& r, const Look& look) {
    p.setPen(QPen(c(0x0b0f14), 0.6));
    p.setBrush(c(0x122030));
    p.drawRoundedRect(r, 1.2, 1.2);
    // Three digit blocks and a unit mark.
    const double h = r.height() * 0.5;
    // Each digit block is 17 % of the width and the pitch is 1.25 blocks. On a 28-wide display the
    // blocks start 2.8 in and end at about 19.5, which leaves room for the unit mark centred at
    // about 24.4.
    const double w = r.width() * 0.17;
    p.setPen(Qt::NoPen);
    p.setBrush(c(look.accent));
    for (int i = 0; i < 3; ++i) {
        p.drawRoundedRect(
            QRectF(r.left() + r.width() * 0.1 + i * w * 1.25, r.center().y() - h / 2, w, h), 0.6,
            0.6);
    }
    p.drawEllipse(QPointF(r.right() - r.width() * 0.13, r.center().y() - h / 3), h / 6, h / 6);
}

// The colour is given unwashed; the Palette is applied here.
void lamp(QPainter& p, const Palette& c, QPointF at, double r, QRgb color) {
    p.setPen(QPen(c(0x1a1a1a), 0.4));
    p.setBrush(c(color));
    p.drawEllipse(at, r, r);
}

// The ears fill x 2 to 8 and 92 to 98, right against the box between them. The left part of the
// front holds the display and lamps, the right part from x 45 the connectors.
void drawRack(QPainter& p, const Palette& c, const Look& look) {
    const QColor body = c(look.body);
    const QRectF box(8, 15, 84, 32);
    // Rack ears with their screw holes.
    p.setPen(outline(body));
    p.setBrush(c(0xaeb6be));
    for (const double x : {2.0, 92.0}) {
        p.drawRect(QRectF(x, 15, 6, 32));
        p.setBrush(c(0x555c63));
        p.drawEllipse(QPointF(x + 3, 20), 1.2, 1.2);
        p.drawEllipse(QPointF(x + 3, 42), 1.2, 1.2);
        // Back to the ear colour, or the second ear would be filled with the dark colour of the
        // screw holes.
        p.setBrush(c(0xaeb6be));
    }
    p.setBrush(housing(body, box));
    p.drawRect(box);
    // An accent stripe along the top: the family's mark.
    p.setPen(Qt::NoPen);
    p.setBrush(c(look.accent));
    p.drawRect(QRectF(box.left(), box.top(), box.width(), 2.2));
    display(p, c, QRectF(13, 21, 28, 12), look);
    lamp(p, c, QPointF(15, 40), 1.4, 0x41d36b);
    // The second lamp is amber for even variants and red for odd ones.
    lamp(p, c, QPointF(20, 40), 1.4, look.variant % 2 == 0 ? 0xffc107 : 0xff5252);
    // Later revisions carry a network socket beside the display.
    if (look.variant >= 3) {
        p.setPen(QPen(c(0x15191c), 0.5));
        p.setBrush(c(0x3b4247));
        p.drawRect(QRectF(26, 37, 7, 6));
    }
    connectorField(p, c, QRectF(45, 20, 44, 24), look.ports, look);
}

// The inputs are drawn before the housing, which then covers their lower ends: they reach y 6 and
// the housing begins at y 5, so no gap shows. Variant 1 gets a keypad and every other variant a
// knob with two keys.
void drawHandHeld(QPainter& p, const Palette& c, const Look& look) {
    const QColor body = c(look.body);
    const QRectF box(35, 5, 30, 53);
    // The fibre input on top.
    p.setPen(outline(body));
    p.setBrush(c(0xb9c0c6));
    p.drawRect(QRectF(46, 1, 8, 5));
    // At most two inputs are drawn here, whatever the ports value.
    if (look.ports > 1) p.drawRect(QRectF(38, 2, 6, 4));
    p.setBrush(housing(body, box));
    p.drawRoundedRect(box, 5, 5);
    // Rubber grip along the sides.
    p.setPen(Qt::NoPen);
    p.setBrush(c(look.body).darker(140));
    p.drawRoundedRect(QRectF(35, 30, 3, 22), 1.5, 1.5);
    p.drawRoundedRect(QRectF(62, 30, 3, 22), 1.5, 1.5);
    display(p, c, QRectF(39, 10, 22, 14), look);
    if (look.variant == 1) {
        // Keypad: three rows of three keys.
        p.setPen(QPen(c(0x111111), 0.4));
        p.setBrush(c(0xe8eaec));
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                // The columns run from x 40.5 to 59.3, between the grips that end at 38 and begin
                // at 62; the last row ends at y 49.2, inside the housing.
                p.drawRoundedRect(QRectF(40.5 + col * 6.8, 29 + row * 7.5, 5.2, 5.2), 1, 1);
            }
        }
    } else {
        // One large selector knob and two keys.
        p.setPen(QPen(c(0x111111), 0.5));
        p.setBrush(c(look.accent));
        p.drawEllipse(QPointF(50, 40), 7, 7);
        p.setBrush(c(look.body).darker(160));
        p.drawEllipse(QPointF(50, 40), 2.5, 2.5);
        p.setBrush(c(0xe8eaec));
        p.drawRoundedRect(QRectF(40, 50, 7, 4), 1, 1);
        p.drawRoundedRect(QRectF(53, 50, 7, 4), 1, 1);
    }
}

// The handle comes first so that the housing, whose top is at y 18, hides its ends at y 20.
void drawBench(QPainter& p, const Palette& c, const Look& look) {
    const QColor body = c(look.body);
    // Carrying handle.
    p.setPen(QPen(c(0x4a5056), 2.6, Qt::SolidLine, Qt::RoundCap));
    // Needed because drawPath also fills with the current brush, which would turn the handle into
    // a solid shape.
    p.setBrush(Qt::NoBrush);
    QPainterPath handle;
    handle.moveTo(28, 20);
    handle.cubicTo(28, 7, 72, 7, 72, 20);
    p.drawPath(handle);
    // Sloped front.
    const QPolygonF shape({QPointF(12, 18), QPointF(88, 18), QPointF(94, 52), QPointF(6, 52)});
    p.setPen(outline(body));
    // The gradient needs a rectangle, so the sloped front is shaded by its bounding box.
    p.setBrush(housing(body, shape.boundingRect()));
    p.drawPolygon(shape);
    p.setPen(Qt::NoPen);
    p.setBrush(c(look.accent));
    p.drawRect(QRectF(12, 18, 76, 2));
    display(p, c, QRectF(16, 25, 30, 14), look);
    // Members of the family differ by their controls beside the display.
    switch (look.variant) {
        case 1:  // two round dials
            p.setPen(QPen(c(0x15191c), 0.5));
            p.setBrush(c(0xe0e3e6));
            p.drawEllipse(QPointF(22, 46), 3.2, 3.2);
            p.drawEllipse(QPointF(32, 46), 3.2, 3.2);
            break;
        case 3:  // a row of soft keys
            p.setPen(QPen(c(0x15191c), 0.4));
            p.setBrush(c(0xe0e3e6));
            // Four keys with a pitch of 8 run from x 16 to 46, exactly the width of the display
            // above them.
            for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(16 + i * 8, 43, 6, 4), 1, 1);
            break;
        // Covers variants 0 and 2 of the table, and any value added without a case of its own.
        default:  // status lamps
            lamp(p, c, QPointF(19, 46), 1.5, 0x41d36b);
            lamp(p, c, QPointF(25, 46), 1.5, 0xffc107);
            break;
    }
    connectorField(p, c, QRectF(52, 25, 36, 22), look.ports, look);
    // Feet.
    p.setPen(Qt::NoPen);
    p.setBrush(c(0x30363c));
    p.drawRect(QRectF(10, 52, 8, 3));
    p.drawRect(QRectF(82, 52, 8, 3));
}

// Variant 0 stands on a desk foot; other variants have a larger housing without one. Only variant
// 1 adds the tiles. Screen, trend and tiles are placed relative to the housing, so they follow its
// size.
void drawTouchPanel(QPainter& p, const Palette& c, const Look& look) {
    const QColor body = c(look.body);
    if (look.variant == 0) {
        // Desk stand.
        p.setPen(outline(body));
        p.setBrush(c(0x8a939b));
        // The foot starts at y 50, two units above the lower edge of the housing, which is drawn
        // over it afterwards.
        p.drawPolygon(
            QPolygonF({QPointF(42, 50), QPointF(58, 50), QPointF(64, 58), QPointF(36, 58)}));
    }
    const QRectF box = look.variant == 0 ? QRectF(14, 4, 72, 48) : QRectF(8, 5, 84, 51);
    p.setPen(outline(body));
    p.setBrush(housing(body, box));
    p.drawRoundedRect(box, 4, 4);
    // The bottom margin is wider than the others to leave a strip for the home key, which is
    // centred 3.5 above the housing's edge.
    const QRectF screen = box.adjusted(4, 4, -4, -7);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0, c(0x0f2a3a));
    glass.setColorAt(1, c(0x061018));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawRect(screen);
    // A live trend on the screen, and tiles for the touch model.
    p.setPen(QPen(c(look.accent), 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath trace;
    const double w = screen.width();
    // The trend starts 30 % up the screen. Each value of ys lifts it by up to half the screen
    // height, so the last one, 0.7, ends at 65 % of the height.
    const double base = screen.bottom() - screen.height() * 0.3;
    trace.moveTo(screen.left() + 2, base);
    const std::array<double, 8> ys = {0.1, 0.25, 0.2, 0.45, 0.4, 0.6, 0.55, 0.7};
    for (std::size_t i = 0; i < ys.size(); ++i) {
        // i + 1 because moveTo already set the point at the left edge; the eighth step ends 2
        // units before the right edge.
        trace.lineTo(screen.left() + 2 + (w - 4) * double(i + 1) / ys.size(),
                     base - screen.height() * 0.5 * ys[i]);
    }
    p.drawPath(trace);
    if (look.variant == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(c(look.accent).darker(170));
        for (int i = 0; i < 4; ++i) {
            p.drawRoundedRect(
                QRectF(screen.left() + 3 + i * (w - 6) / 4, screen.top() + 3, (w - 6) / 4 - 2, 7),
                1, 1);
        }
    }
    // Home key under the screen.
    p.setPen(QPen(c(0x90a4ae), 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(box.center().x(), box.bottom() - 3.5), 1.8, 1.8);
}

void drawDinRail(QPainter& p, const Palette& c, const Look& look) {
    // The rail behind the modules.
    p.setPen(QPen(c(0x7b848c), 0.5));
    p.setBrush(c(0xc3c9ce));
    p.drawRect(QRectF(2, 27, 96, 7));
    // One module for the display plus one for every four ports: 4 ports give two modules, 8 give
    // three. The DinRail rows of kLooks use just these two counts; another count would not be
    // shown exactly.
    const int modules = look.ports > 4 ? 3 : 2;
    const double width = 20;
    const double gap = 2;
    // Centres the group on x 50. Three modules are 64 wide and start at 18; two are 42 wide and
    // start at 29.
    const double left = 50 - (modules * width + (modules - 1) * gap) / 2;
    const QColor body = c(look.body);
    for (int m = 0; m < modules; ++m) {
        const QRectF box(left + m * (width + gap), 6, width, 48);
        p.setPen(outline(body));
        p.setBrush(housing(body, box));
        p.drawRoundedRect(box, 1.5, 1.5);
        // Screw terminals at top and bottom.
        p.setBrush(c(0xd9dde0));
        p.setPen(QPen(c(0x3a3f44), 0.4));
        for (int t = 0; t < 3; ++t) {
            const double x = box.left() + 2.5 + t * 5.5;
            p.drawRect(QRectF(x, box.top() + 2, 4.2, 4.2));
            // 6.2 is the terminal height of 4.2 plus the margin of 2 used at the top, so both rows
            // sit equally far from the edge.
            p.drawRect(QRectF(x, box.bottom() - 6.2, 4.2, 4.2));
        }
        // Label strip in the model's colour, and a lamp.
        p.setPen(Qt::NoPen);
        p.setBrush(c(look.accent));
        p.drawRect(QRectF(box.left() + 2, box.top() + 10, width - 4, 3));
        lamp(p, c, QPointF(box.left() + 5, box.top() + 17), 1.3,
             m == 0 ? 0x41d36b : (look.variant % 2 == 0 ? 0xffc107 : 0x40c4ff));
        // The first module carries the display, the others the fibre inputs.
        if (m == 0) {
            display(p, c, QRectF(box.left() + 2, box.top() + 22, width - 4, 9), look);
        } else {
            // Always 4, not look.ports, since the ports are shared out among the modules.
            connectorField(p, c, QRectF(box.left() + 2, box.top() + 21, width - 4, 16), 4, look);
        }
    }
}

// Pins, housing, window and inner disc are stacked in that order. The pins reach y 9 and the
// housing starts at y 8, so it covers their lower ends.
void drawLumo(QPainter& p, const Palette& c, const Look& look) {
    const QColor body = c(look.body);
    // Fibre pins on top.
    p.setPen(outline(body));
    p.setBrush(c(0xb9c0c6));
    const int pins = std::min(look.ports, 8);
    // The pins share 40 units: 4 get a pitch of 10, 8 a pitch of 5, which still clears their width
    // of 3. With no pins the loop body never runs, so there is no division by zero.
    for (int i = 0; i < pins; ++i) p.drawRect(QRectF(30 + i * (40.0 / pins) + 1, 3, 3, 6));
    const QRectF box(22, 8, 56, 48);
    p.setBrush(housing(body, box));
    p.drawRoundedRect(box, 12, 12);
    // The round window with its ring in the model's colour.
    const QPointF centre(50, 31);
    p.setPen(QPen(c(look.accent), 2.4));
    p.setBrush(c(0x0e1a22));
    p.drawEllipse(centre, 13, 13);
    p.setPen(Qt::NoPen);
    // A higher factor gives a darker disc, so variant 0 has the dimmer centre.
    p.setBrush(c(look.accent).darker(look.variant == 0 ? 180 : 130));
    p.drawEllipse(centre, 6, 6);
    p.setBrush(c(0xffffff));
    p.drawEllipse(centre + QPointF(-3.5, -3.5), 1.6, 1.6);
    if (look.variant == 2) {
        // The XR's second ring.
        p.setPen(QPen(c(look.accent), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 17, 17);
    }
    lamp(p, c, QPointF(30, 50), 1.4, 0x41d36b);
}

void drawGeneric(QPainter& p, const Palette& c, const Look& look) {
    const QColor body = c(look.body);
    const QRectF box(18, 12, 64, 38);
    p.setPen(outline(body));
    p.setBrush(housing(body, box));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(c(0xffffff));
    QFont f;
    // Pixel size is measured before the painter's scaling, so 26 means canvas units and the mark
    // grows with the picture.
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
}

// An empty slot: the dashed outline where an Instrument would stand, and a fibre plug
// waiting to be connected.
void drawEmpty(QPainter& p, const Palette& c) {
    // The colours are fixed here and no Look is passed in, so the Empty row's own colours have no
    // effect on the picture.
    p.setPen(QPen(c(0x7d8791), 1.0, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(14, 12, 72, 38), 4, 4);
    p.setPen(QPen(c(0x8a949e), 1.6, Qt::SolidLine, Qt::RoundCap));
    QPainterPath cable;
    cable.moveTo(30, 56);
    cable.cubicTo(36, 40, 44, 36, 50, 31);
    p.drawPath(cable);
    p.setPen(QPen(c(0x5f6870), 0.6));
    p.setBrush(c(0xb9c0c6));
    // Drawn after the cable, whose end at (50, 31) disappears under the plug.
    p.drawRoundedRect(QRectF(48, 27, 10, 8), 1.5, 1.5);
    p.setBrush(c(0x30363c));
    p.drawRect(QRectF(58, 29.5, 4, 3));
}

void drawBackdrop(QPainter& p, bool selected) {
    // The unselected look has no backdrop, so whatever the caller painted stays visible around the
    // drawing. That is also why the colours below do not go through the Palette.
    if (!selected) return;
    const QRectF r(0.5, 0.5, kCanvasWidth - 1, kCanvasHeight - 1);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0xee, 0xf5, 0xfd));
    g.setColorAt(1, QColor(0xc9, 0xdd, 0xf4));
    p.setPen(QPen(QColor(0x2f, 0x7a, 0xd0), 1.4));
    p.setBrush(g);
    p.drawRoundedRect(r, 6, 6);
}

}  // namespace

// Maps both looks of a type to the same table index, or to -1 when there is none. In the numbering
// InstrumentButton uses, 3 and 103 both give 3, 100 gives 0 (an empty slot), and 99 or a negative
// number gives -1.
int InstrumentPicture::typeCodeOf(int number) {
    const int code = number >= kUnselected ? number - kUnselected : number;
    return code >= 0 && code < int(kLooks.size()) ? code : -1;
}

void InstrumentPicture::paint(QPainter& painter, const QRectF& area, int number) {
    // Returns before the painter is touched; a zero size would otherwise give a scale of zero.
    if (area.width() <= 0 || area.height() <= 0) return;
    const int code = typeCodeOf(number);
    // typeCodeOf() has checked the code against the table size, so the index is in range.
    const Look& look = code >= 0 ? kLooks[std::size_t(code)] : kGenericLook;
    const bool selected = isSelectedLook(number);

    double w = area.width();
    // Fits the width first and falls back to the height when that is too tall. The two scale
    // factors below are equal only while kAspect matches kCanvasWidth / kCanvasHeight; otherwise
    // circles become ellipses.
    double h = w / kAspect;
    if (h > area.height()) {
        h = area.height();
        w = h * kAspect;
    }
    // The draw functions change the pen, brush and font as well as the transform. The matching
    // restore() gives callers such as InstrumentButton their painter back for the text they draw
    // next, so no path may return in between.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Translate before scale: the offset is in the caller's units and centres the picture in the
    // area.
    painter.translate(area.center().x() - w / 2, area.center().y() - h / 2);
    painter.scale(w / kCanvasWidth, h / kCanvasHeight);

    drawBackdrop(painter, selected);
    const Palette colours(selected);
    switch (look.family) {
        case Family::Empty:
            drawEmpty(painter, colours);
            break;
        case Family::Rack:
            drawRack(painter, colours, look);
            break;
        case Family::HandHeld:
            drawHandHeld(painter, colours, look);
            break;
        case Family::Bench:
            drawBench(painter, colours, look);
            break;
        case Family::TouchPanel:
            drawTouchPanel(painter, colours, look);
            break;
        case Family::DinRail:
            drawDinRail(painter, colours, look);
            break;
        case Family::Lumo:
            drawLumo(painter, colours, look);
            break;
        case Family::Generic:
            drawGeneric(painter, colours, look);
            break;
    }
    painter.restore();
}

}  // namespace tvx
