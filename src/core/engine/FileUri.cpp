#include "engine/FileUri.h"

#include <filesystem>

#include "ftp/UrlEncode.h"

std::string FileUriFromPath(std::string_view strPath) {
    std::filesystem::path path{std::string(strPath)};
    if (path.is_relative()) {
        std::error_code ec;
        std::filesystem::path current = std::filesystem::current_path(ec);
        path = ec ? std::filesystem::path("/") / path : current / path;
    }
    return "file://" + PercentEncodePath(path.lexically_normal().string());
}
