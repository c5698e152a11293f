#pragma once
// Tools > Publishing...: where and how this station publishes to an MQTT broker, and how
// the connection goes. The settings go to <DataFolder>/publishing.conf, the password to
// the desktop's secret store (never to a file). A station name or topic prefix that would
// make an invalid topic is refused with a message saying why.

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <string>

#include "publish/PublishingConfig.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class QGroupBox;

namespace tvx {

class SecretStore;
class StationPublisher;

class PublishingDialog final : public QDialog {
    Q_OBJECT

  public:
    PublishingDialog(StationPublisher& publisher, SecretStore& secrets, std::string dataFolder,
                     QWidget* parent = nullptr);

    // Shows the one dialog, creating it when needed (it deletes itself when closed).
    static PublishingDialog* open(StationPublisher& publisher, SecretStore& secrets,
                                  const std::string& dataFolder, QWidget* parent);

    // What the fields hold.
    [[nodiscard]] PublishingConfig fieldsConfig() const;
    // Checks the fields, saves them and applies them. Returns false (with the reason shown)
    // when a field is refused or the file cannot be written.
    bool applyFields();

    // The message under the fields: a refusal, or the result of storing the password.
    [[nodiscard]] QString messageText() const;

    void accept() override;

  private:
    QGroupBox* buildBrokerBox();
    QGroupBox* buildTopicsBox();
    QGroupBox* buildConnectionBox();
    void loadFields(const PublishingConfig& config);
    void updatePreview();
    void refreshState();
    void showMessage(const QString& text, bool problem);
    void forgetPassword();
    void browseCaFile();

    StationPublisher& m_publisher;
    SecretStore& m_secrets;
    std::string m_dataFolder;
    QTimer m_refresh;

    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_caFile = nullptr;
    QPushButton* m_browse = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_forget = nullptr;
    QLineEdit* m_station = nullptr;
    QLineEdit* m_prefix = nullptr;
    QDoubleSpinBox* m_interval = nullptr;
    QCheckBox* m_acceptAck = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_queue = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_apply = nullptr;
};

}  // namespace tvx
