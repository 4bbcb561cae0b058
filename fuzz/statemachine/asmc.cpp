// Any bytes as a context's 'ASMC' record of the demo figure's machine, read into a bound context
// which then plays on through its events.
#include "Client/objects/AnimationStateMachine.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"
#include "mesh/StateMachineWriters.h"

#include "../mesh/MeshFuzz.h"
#include "MachineFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    static VScript* script = new VScript();
    static AnimationStateMachine* machine = []
    {
        static const writers::Bytes image = []
        {
            const writers::Bytes file = writers::StateMachineFile(writers::DemoFigureMachineDesc());
            return writers::Bytes(file.begin() + 4, file.end());
        }();
        auto* m = new AnimationStateMachine();
        m->LoadFromRoot(script->Load(image.data(), uint32_t(image.size()), "figure"), "figure.vsm");
        return m;
    }();
    AnimationStateMachine::Context context;
    vfuzz::Bind(*machine, context);
    vfuzz::RecordLoad load(std::vector<uint8_t>(data, data + size));
    if (context.LoadState(load, nullptr, 0))
        vfuzz::Drive(*machine, context, uint32_t(size));
    return 0;
}
