#pragma once
// The excluded-ports panel: a window with two tab pages of 32 check boxes, one per COM
// port. Page 1 ticks the ports the scan skips, page 2 the ports whose Instruments get
// the port flag. Each check box names its port and the device the port maps to.
//
// The panel only edits what it was given: it never reads or writes the settings. OK
// accepts (QDialog::accepted); Cancel, Escape and the title bar's close button reject.
// Either way the owner reads the boxes back with excludedPorts() / portFlags() and
// decides what to keep. It is not modal: the main window stays usable while it is open.

#include <QDialog>
#include <QString>
#include <array>

class QCheckBox;
class QPushButton;
class QTabWidget;

namespace tvx {

class PortExclusionPanel final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kPortCount = 32;
    // Entry n - 1 is COM port n. Non-zero shows a ticked box; read back as 1 or 0.
    using PortValues = std::array<int, kPortCount>;
    // Entry n - 1 is the device behind COM port n; empty when the port has none.
    using DeviceNames = std::array<QString, kPortCount>;

    explicit PortExclusionPanel(QWidget* parent = nullptr);

    // Shows `excluded` on page 1, `flags` on page 2 and each port's device in the labels
    // of both pages.
    void setPorts(const PortValues& excluded, const PortValues& flags, const DeviceNames& devices);

    // What the boxes show now, 1 for ticked and 0 for not.
    [[nodiscard]] PortValues excludedPorts() const;
    [[nodiscard]] PortValues portFlags() const;

    // clr_all_exl_port: unticks every box of page 1. Nothing is stored until OK.
    void clearExcludedPorts();

    // The label of COM port `com`: "COM1  /dev/ttyUSB0", or "COM7  (no device)".
    [[nodiscard]] static QString portLabel(int com, const QString& device);

  private:
    using Boxes = std::array<QCheckBox*, kPortCount>;

    // A page: the note, the 32 boxes named `boxPrefix`1..32, and `extraButton` (may be
    // null) below them.
    QWidget* buildPage(const QString& note, const char* boxPrefix, Boxes& boxes,
                       QPushButton* extraButton);
    [[nodiscard]] static PortValues read(const Boxes& boxes);

    QTabWidget* m_tabs = nullptr;
    QPushButton* m_clearAll = nullptr;
    Boxes m_excluded{};
    Boxes m_flags{};
};

}  // namespace tvx
