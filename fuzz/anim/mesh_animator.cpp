// Any bytes as a character configuration file: its "animator" block (or the root) is read, a
// context bound to it and played through a few frames.
#include "Animation/VmfAnimator.h"
#include "Core/VScript.h"

#include "../mesh/MeshFuzz.h"
#include "AnimFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    vfuzz::FuzzFile file("fuzz.veskvs", data, size);
    VScript script;
    if (!script.Load("fuzz.veskvs"))
        return 0;
    const VScriptBlock* root = script.GetRootBlock();
    if (root == nullptr)
        return 0;
    const VScriptBlock* block = root->GetChildBlock("animator");
    VmfAnimator animator;
    animator.Load(block != nullptr ? block : root);
    VmfAnimator::Context context;
    vfuzz::BindActive(animator, context);
    vfuzz::Exercise(context, uint32_t(size));
    return 0;
}
