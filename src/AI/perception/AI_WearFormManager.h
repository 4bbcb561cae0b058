// The wear form manager (component 12): which zone manager form the clothes a character wears
// count as. The game names clothes by a 16-bit wear form id; every guard of the level registers
// his own clothes with his body form, so that a player who puts them on is judged in that form.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_WearForms.h"
#include "Core/BufArray.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;

class WearFormManager : public IComponent, public IWearForms
{
public:
    static constexpr uint32_t ClassId = COMPONENT_WEAR_FORM_MANAGER;
    // The invalid wear form id of a character: all 16 bits set.
    static constexpr uint32_t INVALID_WEAR_FORM_16 = 0xFFFFu;

    struct WearForm
    {
        int32_t wearFormId = -1;
        int32_t zoneFormId = -1;
    };

    explicit WearFormManager(Manager* manager) : IComponent(manager) {}

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "wear form manager"; }
    // The records, the forms by name.
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // The record of a wear form id, or null.
    const WearForm* FindWearForm(uint32_t wearFormId) const;
    // Its zone form, -1 when the id has no record.
    int32_t GetZoneFormId(uint32_t wearFormId) const override;
    // Updates the record of the same wear form id, or appends it.
    void Store(const WearForm& record);
    bool RegisterWearForm(uint32_t wearFormId, int32_t zoneFormId);
    // By the zone manager's form name: "Can't find form %s" and false for an unknown one.
    bool RegisterWearForm(uint32_t wearFormId, const char* zoneForm) override;
    void SetZoneFormId(uint32_t wearFormId, int32_t zoneFormId) override;
    // Registers the clothes of a new actor with his body form (else his form); false when the
    // actor has neither or his clothes have no id.
    bool RegisterActor(Actor* actor) override;

    uint32_t GetNumRecords() const { return m_Records.Size(); }
    const WearForm& GetRecord(uint32_t n) const { return m_Records[n]; }

private:
    WearForm* Find(uint32_t wearFormId);

    BufArray<WearForm, 256> m_Records;
};

} // namespace Vesk::kavrel::ai
