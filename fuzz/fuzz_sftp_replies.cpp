// libFuzzer target: what an SFTP server sends on its channel, on arbitrary bytes.
#include "FuzzInput.h"
#include "FuzzReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize) {
    fuzz::Read(fuzz::ReadSftpReplies, fuzz::InputPath(pData, nSize));
    return 0;
}
