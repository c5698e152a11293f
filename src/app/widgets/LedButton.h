#pragma once
// A push button with a round indicator lamp beside its text: the main panel's state
// controls. The lamp shows the `on` property, which only the program sets; a click
// emits clicked() but never changes the lamp.

#include <QAbstractButton>
#include <QColor>

namespace tvx {

class LedButton final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn WRITE setOn)
    Q_PROPERTY(QColor onColor READ onColor WRITE setOnColor)

  public:
    explicit LedButton(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] bool isOn() const { return isChecked(); }
    // Lights or darkens the lamp; an unchanged value does nothing.
    void setOn(bool on);

    [[nodiscard]] QColor onColor() const { return m_onColor; }
    void setOnColor(const QColor& color);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The user cannot switch the lamp: the program's mode decides it.
    void nextCheckState() override {}

  private:
    QColor m_onColor{0x2e, 0xc2, 0x3c};
};

}  // namespace tvx
