#include "EngineTestSupport.h"

#include <thread>

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool RunToEnd(CSearchEngine& engine, std::chrono::milliseconds bound) {
    return WaitFor([&] { return !engine.IsRunning(); }, bound) && engine.Finish();
}

std::vector<std::string> ViewNames(const CSearchEngine& engine) {
    std::vector<std::string> names;
    for (int i = 0; i < engine.GetResultCount(); ++i)
        names.push_back(engine.GetResult(i)->m_strName);
    return names;
}

CResultItem MakeItem(const std::string& strName, const std::string& strFolder, uint64_t nSize,
                     uint32_t dwAttributes) {
    CResultItem item;
    item.m_strName = strName;
    item.m_strFolder = strFolder;
    item.SetSize(nSize);
    item.m_dwAttributes = dwAttributes;
    return item;
}
