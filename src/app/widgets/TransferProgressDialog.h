#pragma once
// The modal window of a running file transfer: what has moved so far (bytes, packets,
// retries) and a Cancel button that stops the transfer (the Instrument is sent CAN). The
// transfer itself runs on a worker thread (QtTransferRunner); the window reads its progress
// ten times a second and closes when the worker has ended, never before: closing it (Escape,
// the title bar, a quit) asks for the cancel and waits for the worker like Cancel does.

#include <QDialog>
#include <QTimer>

#include "transfer/TransferRunner.h"

class QProgressBar;
class QPushButton;

namespace tvx {

class ValueLabel;

class TransferProgressDialog final : public QDialog {
    Q_OBJECT

  public:
    TransferProgressDialog(const QString& title, XModemProgress& progress,
                           QWidget* parent = nullptr);

    // The worker has ended: the window closes (accepted). User-interface thread.
    void workEnded();
    // Shows the progress as it is now.
    void refresh();

  public slots:
    // Cancel, Escape and closing the window.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void requestCancel();

    XModemProgress& m_progress;
    QTimer m_timer;
    bool m_ended = false;
    ValueLabel* m_state = nullptr;
    QProgressBar* m_bar = nullptr;
    ValueLabel* m_bytes = nullptr;
    ValueLabel* m_packets = nullptr;
    ValueLabel* m_retries = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Runs each transfer on a std::thread behind a TransferProgressDialog.
class QtTransferRunner final : public TransferRunner {
  public:
    // `parent`: the window the progress window belongs to; may be null. Not owned.
    explicit QtTransferRunner(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParentWidget(QWidget* parent) { m_parent = parent; }

    XModemResult run(const std::string& title, XModemProgress& progress,
                     const std::function<XModemResult()>& work) override;

  private:
    QWidget* m_parent;
};

}  // namespace tvx
