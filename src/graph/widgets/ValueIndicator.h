#pragma once
// What the thermometer, the dial gauge and the digital read-out have in common: a
// channel label, a value, the colour of the value's text, a scale and a status text.
// Setters ignore unchanged values. The label is the widget's accessible name and the
// value (with the status, when there is one) its accessible description, so a screen
// reader speaks "Ch 3 Top oil: 45.2, high alarm". The widget knows nothing of the
// records; its owner gives it everything it shows.

#include <QColor>
#include <QEvent>
#include <QString>
#include <QWidget>

namespace tvx {

class ValueIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(QString statusText READ statusText WRITE setStatusText)

  public:
    // The text of a reading: "%.1f", or "---.-" for the "no reading" markers (-900 or less).
    [[nodiscard]] static QString valueText(double value);
    // A round step (1, 2, 2.5 or 5 x 10^n) that divides `span` into at most `maxSteps`
    // parts, a step that divides it exactly preferred.
    [[nodiscard]] static double niceStep(double span, int maxSteps);

    [[nodiscard]] QString label() const { return m_label; }
    void setLabel(const QString& label);
    [[nodiscard]] double value() const { return m_value; }
    void setValue(double value);
    [[nodiscard]] QString displayText() const { return valueText(m_value); }
    // The colour asked for the value's text; an invalid colour (the default) asks for the
    // palette's text colour.
    [[nodiscard]] QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    // What the value's text stands on, as painted.
    [[nodiscard]] virtual QColor valueBackground() const;
    // The colour the value's text is painted in: the colour asked for, moved just enough
    // to stay readable on valueBackground() (contrast 4.5 at least).
    [[nodiscard]] QColor shownTextColor() const;
    [[nodiscard]] double minimum() const { return m_minimum; }
    void setMinimum(double minimum);
    [[nodiscard]] double maximum() const { return m_maximum; }
    void setMaximum(double maximum);
    // Both ends of the scale at once. The minimum need not be below the maximum.
    void setScale(double maximum, double minimum);
    // A word on the value's state for screen readers ("high alarm"); empty for none.
    [[nodiscard]] QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);

  protected:
    explicit ValueIndicator(QWidget* parent = nullptr);
    // Where the value sits on the scale, 0 at the minimum and 1 at the maximum, clamped;
    // 0 when the scale is empty.
    [[nodiscard]] double scaleFraction() const { return scaleFraction(m_value); }
    [[nodiscard]] double scaleFraction(double v) const;
    // A font of `pixels` pixel size, based on the widget's own.
    [[nodiscard]] QFont scaledFont(double pixels, bool bold = false) const;
    // The palette's colour for text on valueBackground().
    [[nodiscard]] virtual QColor normalTextColor() const;
    void changeEvent(QEvent* event) override;

  private:
    void updateAccessibility();

    QString m_label;
    double m_value = 0.0;
    QColor m_textColor;
    double m_minimum = 0.0;
    double m_maximum = 150.0;
    QString m_statusText;
};

}  // namespace tvx
