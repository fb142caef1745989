// libFuzzer target: the replies to STATs sent together, read by the pipeline, on arbitrary bytes.
#include "FuzzInput.h"
#include "FuzzReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize) {
    fuzz::Read(fuzz::ReadStatReplies, fuzz::InputPath(pData, nSize));
    return 0;
}
