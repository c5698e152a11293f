#pragma once
// The pictures of the Instrument models, drawn with QPainter. A picture is chosen by a
// number: the type code t (0..26) shows model t in its selected look, t + 100 the same model
// in its unselected look, and 100 is the neutral picture of an empty slot. Each model
// family has its own silhouette (rack unit, hand-held meter, bench instrument, touch panel,
// DIN-rail modules, compact Lumo head) and each model its own colours, so that models tell
// apart at a glance; the widgets that show a picture write the model name under it.
//
// Pure painting: no state, user-interface thread (QPainter).

#include <QRectF>

class QPainter;

namespace tvx {

class InstrumentPicture {
  public:
    // The neutral picture: an empty slot in its unselected look, and the acquisition view.
    static constexpr int kNeutral = 100;
    // Added to a type code for its unselected look.
    static constexpr int kUnselected = 100;
    // Width over height of every picture.
    static constexpr double kAspect = 5.0 / 3.0;

    // The model a picture number shows (0 for an empty slot); numbers that fit no model
    // show a generic Instrument.
    [[nodiscard]] static int typeCodeOf(int number);
    [[nodiscard]] static bool isSelectedLook(int number) { return number < kUnselected; }

    // Paints picture `number` centred in `area`, as large as fits at the picture's
    // proportions. The painter's state is left as it was.
    static void paint(QPainter& painter, const QRectF& area, int number);
};

}  // namespace tvx
