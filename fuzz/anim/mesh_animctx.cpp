// Any bytes as a chunk file holding an animator context's save record, read through the core's
// load stream into a context of the tests' rig animator, which then plays on.
#include "Animation/VmfAnimator.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "mesh/AnimatorWriters.h"

#include "../mesh/MeshFuzz.h"
#include "AnimFuzz.h"

#include <vector>

namespace
{

void OnStop(Vesk::VmfAnimator::Context*, int32_t, void*, int32_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    // The script and the animator built from its blocks are made on the first run and never freed,
    // so later runs share one rig and differ only in the context they load.
    static VScript* script = new VScript();
    static VmfAnimator* animator = []
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        writers::AppendAnimator(root, writers::RigAnimatorDesc());
        // The in-memory load is given the file image without its first four bytes, and the static
        // keeps those bytes alive as long as the script.
        static const writers::Bytes image = [&] {
            const writers::Bytes file = writers::VScriptFile(root);
            return writers::Bytes(file.begin() + 4, file.end());
        }();
        auto* a = new VmfAnimator();
        a->Load(script->Load(image.data(), uint32_t(image.size()), "rig"));
        return a;
    }();
    static int32_t remap[] = {3, 30, 4, -1, -1};
    static int user = 0;
    // One entry carries a user pointer and a remap array, the other null for both, so a record can
    // meet either form.
    static const VmfAnimator::Context::NotifyEntry table[2] = {
        {OnStop, &user, StringToFourCC("STEP"), remap},
        {OnStop, nullptr, StringToFourCC("WAVE"), nullptr},
    };
    vfuzz::FuzzFile file("fuzz.sav", data, size);
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_VFS, "fuzz.sav");
    if (load == nullptr)
        return 0;
    VmfAnimator::Context context;
    vfuzz::BindActive(*animator, context);
    // The context is bound to its animator before the record is read into it. The result of the
    // load is not looked at, so the frames below also run on whatever a refused record left
    // behind.
    if (load->BeginChunk())
        context.Load(*load, table, 2);
    load->Release();
    vfuzz::Exercise(context, uint32_t(size));
    return 0;
}
