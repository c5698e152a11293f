#pragma once
// The main panel's acquisition button: a push button whose icon is a ring of six
// segments. While acquiring, the program steps the highlighted segment (frames 1..6);
// frame 0 shows the ring at rest. A step repaints the button only: the frame's icon is
// painted in place of the button's own icon (frame 0's, which gives the size), so the
// window's layout is not redone several times a second. User-interface thread only.

#include <QIcon>
#include <QPushButton>
#include <array>

namespace tvx {

class AcquisitionButton final : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int frame READ frame WRITE setFrame)

  public:
    static constexpr int kFrameCount = 6;

    explicit AcquisitionButton(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] int frame() const { return m_frame; }
    // Highlights segment `frame` (1..6); 0 or an out-of-range value shows no highlight.
    // An unchanged value does nothing.
    void setFrame(int frame);
    // The icon of the current frame, as the button paints it.
    [[nodiscard]] QIcon frameIcon();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    [[nodiscard]] QIcon drawIcon(int frame, qreal ratio) const;

    int m_frame = 0;
    // Each frame's icon, drawn once: the animation steps several times a second for as long
    // as Acquisition runs, and a new icon per step would fill the style's pixmap cache.
    std::array<QIcon, kFrameCount + 1> m_icons;
    qreal m_iconRatio = 0;  // the device pixel ratio the icons were drawn for
};

}  // namespace tvx
