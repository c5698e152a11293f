/*
 * Runs the work on a new thread and joins it, so `result` is complete before it is read.
 */
#include "transfer/TransferRunner.h"

#include <thread>

namespace tvx {

XModemResult ThreadTransferRunner::run(const std::string&, XModemProgress&,
                                       const std::function<XModemResult()>& work) {
    XModemResult result = XModemResult::Ok;
    std::thread worker([&] { result = work(); });
    worker.join();
    return result;
}

}  // namespace tvx
