/*
 * Gives each test a uniquely named folder of its own, reads and writes files in it byte for byte,
 * and deletes it with its content on destruction.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tvx::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "termivox-test.XXXXXX").string();
    // mkdtemp() replaces the X's in place, so `templ` holds the real path only after this call.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken write permission from the folder, which would keep its entries from
    // being removed.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::read(const std::string& name) const {
    return fileText(m_path / name);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(m_path / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tvx::test
