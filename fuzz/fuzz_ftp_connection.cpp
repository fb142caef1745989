// libFuzzer target: a whole FTP connection against a server that answers with arbitrary bytes.
#include "FuzzInput.h"
#include "FuzzReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize) {
    fuzz::Read(fuzz::RunFtpConnection, fuzz::InputPath(pData, nSize));
    return 0;
}
