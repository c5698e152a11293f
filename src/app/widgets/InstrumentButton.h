#pragma once
// An Instrument button of the main panel: a push button that shows an Instrument picture
// (InstrumentPicture numbering: type code for the selected look, + 100 for the unselected
// look, 100 for an empty slot), the model name under it and the button's text ("Instrument
// 1") below that.

#include <QPushButton>

namespace tvx {

class InstrumentButton final : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int pictureNumber READ pictureNumber WRITE setPictureNumber)
    Q_PROPERTY(QString modelName READ modelName WRITE setModelName)

  public:
    explicit InstrumentButton(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] int pictureNumber() const { return m_picture; }
    // An unchanged value does nothing.
    void setPictureNumber(int number);

    [[nodiscard]] QString modelName() const { return m_modelName; }
    // Written under the picture; also the button's accessible description.
    void setModelName(const QString& name);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_picture = 100;
    QString m_modelName;
};

}  // namespace tvx
