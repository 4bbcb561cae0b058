// Any bytes as an anchor parameter buffer, in the level's form and in the save's. A buffer that
// loads is written back in its save form of exactly its size, which loads to the same bytes.
#include <cstddef>
#include <cstdint>

#include "AnchorFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    if (size > (1u << 16))
        return 0;
    static AnchorManager* anchors = []
    {
        AnchorManager* a = new AnchorManager(&vfuzz::AnchorFuzzManager());
        vfuzz::LoadDemoAnchorClasses(*a);
        return a;
    }();
    for (bool saveForm : {false, true})
        if (anchors->LoadAnchors(data, uint32_t(size), saveForm))
            vfuzz::RoundTrip(*anchors);
    return 0;
}
