// libFuzzer target: FTP replies as the control connection reads them, on arbitrary bytes.
#include "FuzzInput.h"
#include "FuzzReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize) {
    fuzz::Read(fuzz::ReadFtpReplies, fuzz::InputPath(pData, nSize));
    return 0;
}
