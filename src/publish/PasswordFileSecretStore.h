#pragma once
// The broker password of a station without a desktop (termivox --headless), which has no
// secret store to ask: a file that only its owner may read, never a setting. The file is
// the one TERMIVOX_MQTT_PASSWORD_FILE names, else "mqtt-password" in systemd's
// credentials directory ($CREDENTIALS_DIRECTORY, from LoadCredential= or
// SetCredentialEncrypted=). With neither, the desktop's secret store is asked as before.
// The password itself is never logged.

#include <optional>
#include <string>

#include "publish/SecretStore.h"

namespace tvx {

inline constexpr const char* kPasswordFileVariable = "TERMIVOX_MQTT_PASSWORD_FILE";
inline constexpr const char* kPasswordCredentialName = "mqtt-password";

struct PasswordFileContent {
    std::optional<std::string> password;
    std::string error;  // why there is none: the file, and what is wrong with it
};

// Reads the password in `path`: a regular file of this user (or root) that neither its
// group nor others may read or write (mode 0600 or stricter; an access ACL may add this
// user alone, as systemd's credentials do), at most 64 KiB; a final line end is not part of
// the password. Anything else is refused with the reason.
[[nodiscard]] PasswordFileContent readPasswordFile(const std::string& path);

class PasswordFileSecretStore final : public SecretStore {
  public:
    // `passwordFile`: the value of TERMIVOX_MQTT_PASSWORD_FILE, `credentialsDirectory`:
    // of CREDENTIALS_DIRECTORY (either may be null or empty). `desktop` answers when
    // neither names a file, and keeps every write and removal.
    PasswordFileSecretStore(SecretStore& desktop, const char* passwordFile,
                            const char* credentialsDirectory);

    // The file read, empty when the desktop's store is asked.
    [[nodiscard]] const std::string& path() const { return m_path; }

    // Answers at once with the file's password for every key: the station's configuration
    // names one broker.
    void read(const std::string& key, ReadDone done) override;
    void write(const std::string& key, const std::string& secret, WriteDone done) override;
    void remove(const std::string& key, WriteDone done) override;

  private:
    SecretStore& m_desktop;
    std::string m_path;
};

}  // namespace tvx
