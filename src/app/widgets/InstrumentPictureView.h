#pragma once
// The large Instrument picture of the setup area, with a caption (the model name) under it.
// The picture number follows InstrumentPicture's numbering.

#include <QWidget>

namespace tvx {

class InstrumentPictureView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int pictureNumber READ pictureNumber WRITE setPictureNumber)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)

  public:
    explicit InstrumentPictureView(QWidget* parent = nullptr);

    [[nodiscard]] int pictureNumber() const { return m_picture; }
    // An unchanged value does nothing.
    void setPictureNumber(int number);

    [[nodiscard]] QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_picture = 100;
    QString m_caption;
};

}  // namespace tvx
