#pragma once
// A data log that never runs, for tests of outlets that only ask whether one does.

#include "model/DataLog.h"

namespace tvx::test {

class IdleDataLog final : public DataLog {
  public:
    void settingsLoaded() override {}
    void panelReady() override {}
    void serviceDataLog(int) override {}
    [[nodiscard]] bool running() const override { return false; }
    void completeLogStopOnLeave() override {}
    void StartLogging(bool) override {}
};

}  // namespace tvx::test
