/*
 * Creates a uniquely named folder with mkdtemp and removes it recursively on destruction; helpers
 * write and read whole files inside it.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

CTempDir::CTempDir() : CTempDir(std::filesystem::temp_directory_path()) {}

CTempDir::CTempDir(const std::filesystem::path& base) {
    std::string tmpl = (base / "trawlex-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, which is why the mutable string becomes
    // m_path only after it succeeds.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = tmpl;
}

CTempDir::~CTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string CTempDir::WriteFile(const std::string& strRelative,
                                const std::string& strContent) const {
    std::filesystem::path p = m_path / strRelative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << strContent;
    return p.string();
}

std::string ReadWholeFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
