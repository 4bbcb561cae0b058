// Any bytes as the anchor manager's saved record. A record that loads saves again, and that save
// loads and saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "AnchorFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    if (size > (1u << 16))
        return 0;
    Manager& manager = vfuzz::AnchorFuzzManager();
    AnchorManager* anchors = manager.GetComponent<AnchorManager>();
    static const bool configured = [anchors]
    {
        vfuzz::LoadDemoAnchorClasses(*anchors);
        return true;
    }();
    (void)configured;
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (!anchors->Load(&load))
        return 0;
    test::MemorySave first;
    if (!anchors->Save(&first))
        std::abort();
    test::MemoryLoad reload(first.bytes);
    if (!anchors->Load(&reload))
        std::abort(); // what saved must load
    test::MemorySave second;
    if (!anchors->Save(&second) || second.bytes != first.bytes)
        std::abort();
    return 0;
}
