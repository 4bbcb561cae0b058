// Any bytes as a combat character's saved record (the character's part, then 'BCA1'): read into a
// character of the demo figure's template, its pointers looked for (none are there), written again.
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/tests/WalkerTemplate.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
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

using RecordLoad = ai::test::MemoryLoad;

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
        Vesk::test::AddDemoFigureFiles([](const char* path, const std::vector<uint8_t>& bytes)
                                       { AddFile(path, bytes); },
                                       false); // no model: the model is warned about
        auto* t = new BaseActorTemplate();
        Vesk::test::SetUpWalkerTemplate(*t, "Player");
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
