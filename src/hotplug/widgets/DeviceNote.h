#pragma once
// The window's note that a serial device appeared: "Serial device <path> appeared (COM<n>)"
// and the offer to scan the COM ports, non-modal, so the user goes on working meanwhile.
// "Scan now" runs the user's scan (as the scan button does); "Not now" closes the note. A
// device that appears while the note is shown updates it.
//
// Threading and ownership: user-interface thread; an ordinary child of its parent window.
// `scans` must outlive it.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace tvx {

class StationScans;

class DeviceNote final : public QDialog {
    Q_OBJECT

  public:
    DeviceNote(StationScans& scans, QWidget* parent = nullptr);

    // Shows (or updates) the note for the device at `path` on COM `com`.
    void offer(const std::string& path, int com);

    [[nodiscard]] QString text() const;
    [[nodiscard]] QPushButton* scanButton() const { return m_scan; }
    [[nodiscard]] QPushButton* laterButton() const { return m_later; }

  private:
    StationScans& m_scans;
    QLabel* m_text = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_later = nullptr;
};

}  // namespace tvx
