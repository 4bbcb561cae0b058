// Any bytes as a chunk of scene-node save records, loaded and linked to their parents.
#include "WorldFuzz.h"
#include "World/INode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::LoadNodes<Vesk::INode>(data, size, "fuzz.node");
    return 0;
}
