// Any bytes as an animation state machine file: loaded, bound to a context, driven through its
// groups, states and events, then its context saved and restored into a second context.
#include "Client/objects/AnimationStateMachine.h"
#include "Core/LoadBuffer.h"

#include "../mesh/MeshFuzz.h"
#include "MachineFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    vfuzz::FuzzFile file("fuzz.vsm", data, size);
    AnimationStateMachine* machine = AnimationStateMachine::Load("fuzz.vsm");
    if (machine == nullptr)
        return 0;
    {
        AnimationStateMachine::Context context;
        vfuzz::Bind(*machine, context);
        vfuzz::Drive(*machine, context, uint32_t(size));
        Vesk::kavrel::ai::test::MemorySave save;
        if (context.SaveState(save, nullptr, 0))
        {
            AnimationStateMachine::Context again;
            vfuzz::Bind(*machine, again);
            vfuzz::RecordLoad load(save.bytes);
            if (again.LoadState(load, nullptr, 0))
                vfuzz::Drive(*machine, again, uint32_t(size) >> 3);
        }
    }
    machine->Release();
    return 0;
}
