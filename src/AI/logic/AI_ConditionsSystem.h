// The conditions system (component 15): the registry of the condition register groups of the
// level's AI. Its one group, the actor conditions, lays out the registers every actor keeps;
// the four maps translate the code's constants into register indices of the group's cache.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/RefPointer.h"

namespace Vesk::kavrel::ai
{

namespace logic
{
class Conditions;
}

class ConditionsSystem : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_CONDITIONS_SYSTEM;
    static constexpr uint32_t ACTOR_CONDITIONS = 0;

    // One group: its cache and the maps over its bool, float, int and string lists.
    struct RegCondCacheSys
    {
        ConditionsRegCache* cache = nullptr;
        RegsMap* pCondsMap[4] = {};
    };

    explicit ConditionsSystem(Manager* manager);
    ~ConditionsSystem() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "conditions system"; }
    bool Initialize() override;
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }

    // New registers over the group's cache, from the logic space; null when memory runs out.
    // The caller destroys them (destructor, then lgc_delete).
    logic::Conditions* NewConditions(uint32_t gameReg);
    // The register cache of a group, or null (reported) for a group that is not registered.
    ConditionsRegCache* GetRegCache(uint32_t gameReg) const;
    RegsMap* GetBoolMap(uint32_t classId) const { return GetMap(classId, 0); }
    RegsMap* GetFloatMap(uint32_t classId) const { return GetMap(classId, 1); }
    RegsMap* GetIntMap(uint32_t classId) const { return GetMap(classId, 2); }
    RegsMap* GetStringMap(uint32_t classId) const { return GetMap(classId, 3); }

    RegsMap* GetActorBoolMap() const { return m_BoolMap; }
    RegsMap* GetActorFloatMap() const { return m_FloatMap; }
    RegsMap* GetActorIntMap() const { return m_IntMap; }
    RegsMap* GetActorStringMap() const { return m_StringMap; }

private:
    RegsMap* GetMap(uint32_t classId, uint32_t kind) const;

    RegsSystem<RegCondCacheSys> m_RegsSystem;
    RegsMap* m_BoolMap = nullptr;
    RegsMap* m_FloatMap = nullptr;
    RegsMap* m_IntMap = nullptr;
    RegsMap* m_StringMap = nullptr;
};

} // namespace Vesk::kavrel::ai
