// Any bytes as the tactical field's saved block, and as the state a path finder's copy saves.
// What loads saves again to bytes that load once more and save the same; a failed load leaves
// the field as it was; a loaded state is then evaluated at a few points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"

#include "../EngineGlobals.h"
#include "../QuietLog.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{
void RoundTrip(TacticalField& fresh, TacticalField& again, const std::vector<uint8_t>& bytes)
{
    test::MemorySave before;
    if (!fresh.Save(&before))
        std::abort();
    test::MemoryLoad load(bytes);
    if (!fresh.Load(&load))
    {
        test::MemorySave after;
        if (!fresh.Save(&after) || after.bytes != before.bytes)
            std::abort(); // a failed load changes nothing
        return;
    }
    test::MemorySave first;
    if (!fresh.Save(&first))
        std::abort(); // what loaded must save
    test::MemoryLoad reload(first.bytes);
    if (!again.Load(&reload))
        std::abort(); // and load again
    test::MemorySave second;
    if (!again.Save(&second) || second.bytes != first.bytes)
        std::abort();
}

// The loaded state on the field, at a few points; the conference groups are the AI thread's.
void Evaluate(TacticalField& field, TacticalField::State state)
{
    state.m_Fields &= ~(1u << TacticalField::FIELD_CONFERENCE_GROUPS);
    field.Lock(nullptr, state.m_Region, state.m_Fields);
    field.SetState(state);
    for (float x : {0.0f, 35.0f, -1000.0f})
        (void)field.ValueAt(Vector3(x, 0.0f, x * 0.5f));
    field.Unlock();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    vfuzz::QuietLog();
    if (size > 4096)
        return 0;
    static Manager* manager = new Manager();
    SetAITime(100.0f);
    const std::vector<uint8_t> bytes(data, data + size);
    TacticalField* shared = manager->GetComponent<TacticalField>();
    {
        TacticalField fresh(manager, true), again(manager, true);
        RoundTrip(fresh, again, bytes);
        Evaluate(fresh, fresh.GetState());
    }
    {
        // A path finder's copy: its state alone, bound to the manager's field.
        TacticalFieldAsync* copy = TacticalFieldAsync::Create(shared);
        if (copy == nullptr)
            std::abort();
        test::MemoryLoad load(bytes);
        if (copy->Load(&load, manager))
        {
            test::MemorySave first;
            if (!copy->Save(&first, manager))
                std::abort();
            TacticalField::State state;
            test::MemoryLoad reload(first.bytes);
            if (!TacticalField::LoadState(&reload, state, manager))
                std::abort();
            test::MemorySave second;
            if (!TacticalField::SaveState(&second, state, manager) || second.bytes != first.bytes)
                std::abort();
            Evaluate(*shared, state);
        }
        copy->Release();
    }
    return 0;
}
