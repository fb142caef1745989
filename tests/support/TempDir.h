#pragma once
#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder (or under 'base'), removed with everything
// in it.
class CTempDir {
public:
    CTempDir();
    explicit CTempDir(const std::filesystem::path& base);
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& strName) const { return (m_path / strName).string(); }
    // Writes a file (creating its folders) and returns its full path.
    std::string WriteFile(const std::string& strRelative, const std::string& strContent) const;

private:
    std::filesystem::path m_path;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& strPath);
