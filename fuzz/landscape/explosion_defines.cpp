// Any bytes as an explosion definitions file: the VScript image is read from memory and every
// model looked up by its own name.
#include <cstring>

#include "Core/VScript.h"
#include "World/ExplosionDefines.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    // A file begins with "VDVS"; the image read from memory begins after it.
    if (size >= 4 && std::memcmp(data, "VDVS", 4) == 0)
    {
        data += 4;
        size -= 4;
    }
    VScript script;
    const VScriptBlock* root = script.Load(data, uint32_t(size), "fuzz");
    if (root == nullptr)
        return 0;
    ExplosionDefines defs;
    defs.Load(*root);
    for (int32_t i = 0; i < defs.GetNumModels(); ++i)
        if (defs.Find(defs.GetModel(i).m_Name.Get()) == nullptr)
            __builtin_trap();
    return 0;
}
