// The input is a VScript image (from its version word on); its root's "Ragdoll" block, or the
// root itself when there is none, is loaded into the ragdoll template. Every limb axis must come
// out as 0, 1 or 2, whatever the image holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/VScript.h"
#include "World/INodeRagdollController.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    const std::vector<uint8_t> image(bytes, bytes + size);
    VScript script;
    const VScriptBlock* root = script.Load(image.data(), uint32_t(image.size()), "fuzz");
    if (root == nullptr)
        return 0;
    const VScriptBlock* block = root->GetChildBlock("Ragdoll");
    RagdollTemplate r{};
    LoadRagdollTemplate(r, block != nullptr ? block : root);
    const RagdollLimbBody* limbs[] = {&r.UpperLeftArm, &r.UpperRightArm, &r.ForeLeftArm, &r.ForeRightArm,
                                      &r.HipLeft,      &r.HipRight,      &r.CalfLeft,    &r.CalfRight};
    for (const RagdollLimbBody* limb : limbs)
        if (limb->Axis > 2)
            std::abort();
    return 0;
}
