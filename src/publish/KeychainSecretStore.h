#pragma once
// The desktop's secret store through QtKeychain (the Secret Service or KWallet over
// D-Bus). Nothing is ever written to a file when no store is available: the operations
// then fail with a message that says so.

#include "publish/SecretStore.h"

namespace tvx {

class KeychainSecretStore final : public SecretStore {
  public:
    // `service` names the program's entries in the store.
    explicit KeychainSecretStore(std::string service = "Termivox")
        : m_service(std::move(service)) {}

    void read(const std::string& key, ReadDone done) override;
    void write(const std::string& key, const std::string& secret, WriteDone done) override;
    void remove(const std::string& key, WriteDone done) override;

  private:
    std::string m_service;
};

}  // namespace tvx
