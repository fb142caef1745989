/*
 * Keeps a server's name to one entry of its folder: cut to kMaxLocalNameBytes, then each '/',
 * control byte and DEL replaced in place.
 */
#include "transfer/LocalName.h"

std::string SafeLocalName(std::string_view name) {
    std::string strName(name.substr(0, kMaxLocalNameBytes));
    for (char& c : strName) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7f)
            c = '_';
    }
    if (strName.empty() || strName == "." || strName == "..")
        strName.insert(0, "_");
    return strName;
}
