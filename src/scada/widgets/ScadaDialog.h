#pragma once
// Tools > SCADA server...: whether and how this station serves its readings, alarm and fault
// states to a SCADA system over Modbus TCP, how the server is doing (listening, clients
// connected, requests a minute, the last refusal), and the register map as CSV. The
// settings go to <DataFolder>/scada.conf. (The Instruments' own Modbus settings are the
// Setup panel's, not this.)

#include <QDialog>
#include <QTimer>
#include <string>

#include "scada/ScadaConfig.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tvx {

class ScadaServer;

class ScadaDialog final : public QDialog {
    Q_OBJECT

  public:
    ScadaDialog(ScadaServer& server, std::string dataFolder, QWidget* parent = nullptr);

    // Shows the one dialog, creating it when needed (it deletes itself when closed).
    static ScadaDialog* open(ScadaServer& server, const std::string& dataFolder, QWidget* parent);

    [[nodiscard]] ScadaConfig fieldsConfig() const;
    // Checks the fields, saves them and applies them. Returns false (with the reason shown)
    // when a field is refused or the file cannot be written.
    bool applyFields();
    // Writes the register map as CSV to `path`; false (with the reason shown) on failure.
    bool exportRegisterMap(const QString& path);
    [[nodiscard]] QString messageText() const;

    void accept() override;

  private:
    void loadFields(const ScadaConfig& config);
    void refreshState();
    void showMessage(const QString& text, bool problem);
    void chooseExportFile();

    ScadaServer& m_server;
    std::string m_dataFolder;
    QTimer m_refresh;

    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_bind = nullptr;
    QSpinBox* m_port = nullptr;
    QSpinBox* m_unitId = nullptr;
    QLineEdit* m_allowed = nullptr;
    QSpinBox* m_maxClients = nullptr;
    QComboBox* m_wordOrder = nullptr;
    QCheckBox* m_allowWrites = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_clients = nullptr;
    QLabel* m_requests = nullptr;
    QLabel* m_refusal = nullptr;
    QLabel* m_message = nullptr;
};

}  // namespace tvx
