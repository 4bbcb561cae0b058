// Any bytes as a combat character's saved record (the character's part, then 'BCA1'): read into a
// character of the demo figure's template, its pointers looked for (none are there), written again.
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/BaseActorTemplate.h"
#include "Client/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"

#include "../mesh/MeshFuzz.h"
#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"

#include <cstring>
#include <vector>

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;

class RecordLoad : public ai::test::MemoryLoad
{
public:
    using MemoryLoad::MemoryLoad;
    int32_t ReadCString(char* buffer, uint32_t size) override
    {
        uint32_t length = 0;
        if (!ReadDword(length))
            return -1;
        if (length == 0 || length > size)
            return int32_t(length);
        if (!ReadBytes(buffer, length))
            return -1;
        buffer[length - 1] = '\0';
        return 0;
    }
};

void AddFile(const char* name, const std::vector<uint8_t>& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    if (VFS_AddMemoryFile(name, block, int(bytes.size())) != 1)
        std::free(block);
}

// The demo figure's template as the tests make it: its machine, states and weapon events.
BaseActorTemplate* FigureTemplate()
{
    static BaseActorTemplate* tmpl = []
    {
        AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
        AddFile(writers::kDemoFigureMachinePath, writers::StateMachineFile(writers::DemoFigureMachineDesc()));
        auto* t = new BaseActorTemplate();
        t->SetName("Player");
        t->m_Model = writers::kDemoFigureModelPath; // not there: the model is warned about
        t->m_StateMachine = AnimationStateMachine::Load(writers::kDemoFigureMachinePath);
        std::memset(t->m_States, 255, sizeof(t->m_States));
        t->m_States[BaseActorTemplate::ST_IDLE] = writers::kStIdle;
        t->m_StateGroups[BaseActorTemplate::SG_STAND] = 0;
        t->m_StateGroups[BaseActorTemplate::SG_CROUCH] = 1;
        std::memset(t->m_Events, 255, sizeof(t->m_Events));
        std::memset(t->m_Notifys, 255, sizeof(t->m_Notifys));
        for (auto& kind : t->m_WeaponEvents)
            for (uint8_t& e : kind)
                e = 10;
        return t;
    }();
    return tmpl;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    BaseActorTemplate* tmpl = FigureTemplate();
    {
        BaseCombatActor actor;
        actor.m_Template = tmpl;
        RecordLoad load(std::vector<uint8_t>(data, data + size));
        if (actor.LoadState(&load))
        {
            actor.RestorePointers();
            ai::test::MemorySave save;
            actor.SaveState(&save);
        }
        // Nothing may stay that points into the record's ids.
        actor.m_CurrentWeapon = nullptr;
    }
    ILoad::ClearPointers();
    return 0;
}
