#pragma once
// The features that use the Instruments' ports of their own accord, as the core tells them
// to let go (PortUser). `main` (or a test's fixture) adds each one once; the core calls them
// in the order they were added. User-interface thread only. Not owned: a user must outlive
// its place in the list, or be removed first.

#include <vector>

#include "model/PortUser.h"

namespace tvx {

class PortUsers final : public PortUser {
  public:
    void add(PortUser& user) { m_users.push_back(&user); }
    void remove(const PortUser& user) { std::erase(m_users, &user); }

    void releasePorts() override {
        for (PortUser* user : m_users) user->releasePorts();
    }
    void instrumentsChanged() override {
        for (PortUser* user : m_users) user->instrumentsChanged();
    }
    void closeForModeSwitch() override {
        for (PortUser* user : m_users) user->closeForModeSwitch();
    }

  private:
    std::vector<PortUser*> m_users;
};

}  // namespace tvx
