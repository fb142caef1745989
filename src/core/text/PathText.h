#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Path and address texts shared by the local walk, the FTP walk, the server list and the results.

// The attribute bit that marks a folder, as listings and result files carry it.
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;

// The scheme that begins every FTP server entry and every FTP result's folder: "ftp://", or for
// FTP over TLS "ftpes://" (explicit: AUTH TLS on the FTP port) or "ftps://" (implicit).
constexpr std::string_view kFtpScheme = "ftp://";
// Whether the text begins with one of the three schemes in any letter case.
bool HasFtpScheme(std::string_view s);
// The length of the scheme the text begins with (in any letter case), 0 when none.
std::size_t FtpSchemeLength(std::string_view s);

// The text without its trailing '/' and '\' (any mix of them); may leave it empty.
std::string_view StripTrailingSeparators(std::string_view s);
// The text without its trailing '/', but never shorter than one byte: "/" stays the root.
std::string_view StripTrailingSlashes(std::string_view s);

// folder + '/' + name, without a second '/' when the folder ends in one.
std::string JoinPath(std::string_view folder, std::string_view name);
