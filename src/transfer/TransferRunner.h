#pragma once
// Runs a file transfer off the user-interface thread. The program's runner shows a modal
// progress window (bytes, packets, retries and a Cancel button) while the transfer runs on
// a worker thread, and keeps the window answering; the core waits for the result as for
// any modal dialog. Tests and programs without a screen use ThreadTransferRunner.

#include <functional>
#include <string>

#include "transfer/XModem.h"

namespace tvx {

class TransferRunner {
  public:
    virtual ~TransferRunner() = default;

    // Runs `work` on a thread of its own and returns its result once it has ended. `title`
    // names the transfer for the user; `progress` is what `work` reports and how a cancel
    // reaches it (cancelRequested). Called on the user-interface thread; returns only after
    // `work` has returned, so `work` may use anything the caller owns.
    virtual XModemResult run(const std::string& title, XModemProgress& progress,
                             const std::function<XModemResult()>& work) = 0;
};

// Runs the work on a std::thread and waits for it, showing nothing.
class ThreadTransferRunner final : public TransferRunner {
  public:
    XModemResult run(const std::string& title, XModemProgress& progress,
                     const std::function<XModemResult()>& work) override;
};

}  // namespace tvx
