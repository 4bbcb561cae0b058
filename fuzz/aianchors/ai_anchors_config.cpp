// Any bytes as the anchors configuration file: the classes it gives take a level buffer that
// names each of them once with no parameters, and the buffer round-trips.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/logic/AI_RegCash.h"
#include "AnchorFuzzCommon.h"
#include "Core/VScript.h"
#include "support/AnchorChunkWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    if (size > (1u << 15))
        return 0;
    VScript script;
    const VScriptBlock* root = script.Load(data, uint32_t(size), "fuzz");
    if (root == nullptr)
        return 0;
    AnchorManager anchors(&vfuzz::AnchorFuzzManager());
    anchors.LoadConfig(root);
    anchorchunk::Buffer b;
    for (int32_t i = 0; i < anchors.GetNumAnchorClasses(); ++i)
    {
        const IAnchor* c = anchors.GetAnchorClass(i);
        anchorchunk::Record r;
        r.classId = c->GetClassId();
        r.id = uint32_t(i);
        // Each class's parameters from the start of pools just large enough.
        b.floats.resize(std::max<size_t>(b.floats.size(), c->GetRegCache()->GetFloatCache().Size()));
        b.ints.resize(std::max<size_t>(b.ints.size(), c->GetRegCache()->GetIntCache().Size()));
        while (b.stringOffsets.size() < c->GetRegCache()->GetStringCache().Size())
            b.AddString("text");
        b.anchors.push_back(r);
    }
    const std::vector<uint8_t> buffer = anchorchunk::Data(b);
    if (!anchors.LoadAnchors(buffer.data(), uint32_t(buffer.size()), false))
        std::abort(); // every class the configuration gave must take its anchors
    vfuzz::RoundTrip(anchors);
    return 0;
}
