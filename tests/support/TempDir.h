#pragma once
// A temporary folder removed at the end of the test.

#include <filesystem>
#include <string>

namespace tvx::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    // The folder as the program's DataFolder text: ending in '/'.
    [[nodiscard]] std::string folder() const { return m_path.string() + "/"; }

    // Helpers for byte-exact file checks.
    [[nodiscard]] std::string read(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;

  private:
    std::filesystem::path m_path;
};

// The whole content of the file at `path`; "" when it cannot be read.
[[nodiscard]] std::string fileText(const std::filesystem::path& path);

}  // namespace tvx::test
