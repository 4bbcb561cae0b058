// Any bytes as a chunk of model-node save records, loaded and linked to their parents and their
// parent tag nodes.
#include "WorldFuzz.h"
#include "World/VmfNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::LoadNodes<Vesk::VmfNode>(data, size, "fuzz.vmfnode");
    return 0;
}
