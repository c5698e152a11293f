#pragma once
// Where the broker password is kept: the desktop's secret store, never a file. Every
// operation is asynchronous and answers on the user-interface thread; the secret itself
// is never logged.

#include <functional>
#include <optional>
#include <string>

namespace tvx {

class SecretStore {
  public:
    // `secret` is nullopt when none could be read; `error` is then empty when the store
    // holds no such secret, else it says why the store could not be read.
    using ReadDone = std::function<void(std::optional<std::string> secret, std::string error)>;
    // `error` is empty on success.
    using WriteDone = std::function<void(std::string error)>;

    virtual ~SecretStore() = default;
    virtual void read(const std::string& key, ReadDone done) = 0;
    virtual void write(const std::string& key, const std::string& secret, WriteDone done) = 0;
    virtual void remove(const std::string& key, WriteDone done) = 0;
};

}  // namespace tvx
