/*
 * Converts an item's fixed fields to and from the 32-byte little-endian block. The three file
 * times sit at offsets 0, 8 and 16, the low size word at 24 and the attributes at 28. The high
 * size word is not in the block.
 */
#include "results/ResultItem.h"

#include "results/ByteOrder.h"

void CResultItem::EncodeBlock(uint8_t out[kResultBlockSize]) const {
    PutLE64(out, m_ftCreation);
    PutLE64(out + 8, m_ftLastAccess);
    PutLE64(out + 16, m_ftLastWrite);
    PutLE32(out + 24, m_dwSize);
    PutLE32(out + 28, m_dwAttributes);
}

void CResultItem::DecodeBlock(const uint8_t in[kResultBlockSize]) {
    m_ftCreation = GetLE64(in);
    m_ftLastAccess = GetLE64(in + 8);
    m_ftLastWrite = GetLE64(in + 16);
    m_dwSize = GetLE32(in + 24);
    m_dwAttributes = GetLE32(in + 28);
}
