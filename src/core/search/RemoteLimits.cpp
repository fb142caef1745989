/*
 * The message names both listing bounds, bytes and entries.
 */
#include "search/RemoteLimits.h"

std::string CRemoteLimits::TooLongText() const {
    return "The listing is longer than " + std::to_string(nMaxListingBytes) + " bytes or " +
           std::to_string(nMaxListingEntries) + " entries: abandoned";
}
