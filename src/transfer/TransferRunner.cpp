#include "transfer/TransferRunner.h"

#include <thread>

namespace tvx {

int ThreadTransferRunner::run(const std::string&, XModemProgress&,
                              const std::function<int()>& work) {
    int result = 0;
    std::thread worker([&] { result = work(); });
    worker.join();
    return result;
}

}  // namespace tvx
