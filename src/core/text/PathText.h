#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Path and address texts shared by the local walk, the FTP walk, the server list and the results.

// The attribute bit that marks a folder, as listings and result files carry it.
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;

// The scheme that begins every server entry and every server result's folder: "ftp://", for
// FTP over TLS "ftpes://" (explicit: AUTH TLS on the FTP port) or "ftps://" (implicit), or for
// SFTP (over SSH) "sftp://".
constexpr std::string_view kFtpScheme = "ftp://";
constexpr std::string_view kSftpScheme = "sftp://";
// Whether the text begins with one of the four schemes in any letter case.
bool HasFtpScheme(std::string_view s);
// The length of the scheme the text begins with (in any letter case), 0 when none.
std::size_t FtpSchemeLength(std::string_view s);
// Whether the text begins with "sftp://" in any letter case.
bool HasSftpScheme(std::string_view s);
// The port a server entry means when it names none: 22 for "sftp://", else 21.
int32_t DefaultServerPort(std::string_view strHost);

// The text without its trailing '/' and '\' (any mix of them); may leave it empty.
std::string_view StripTrailingSeparators(std::string_view s);
// The text without its trailing '/', but never shorter than one byte: "/" stays the root.
std::string_view StripTrailingSlashes(std::string_view s);

// folder + '/' + name, without a second '/' when the folder ends in one.
std::string JoinPath(std::string_view folder, std::string_view name);
// The names of a '/' path, without empty ones: "/a//b/" gives "a", "b".
std::vector<std::string> PathNames(std::string_view strPath);
