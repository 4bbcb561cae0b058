// The clothes' forms as the manager and its players ask them of the component in the wear form
// manager's slot: which zone form a wear form id counts as, and the forms the level and the actors
// register.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"

namespace Vesk::kavrel::ai
{

class Actor;

class IWearForms
{
public:
    static constexpr uint32_t ClassId = COMPONENT_WEAR_FORM_MANAGER;

    // The zone form of a wear form id, -1 when the id has no record.
    virtual int32_t GetZoneFormId(uint32_t wearFormId) const = 0;
    // By the zone manager's form name: "Can't find form %s" and false for an unknown one.
    virtual bool RegisterWearForm(uint32_t wearFormId, const char* zoneForm) = 0;
    virtual void SetZoneFormId(uint32_t wearFormId, int32_t zoneFormId) = 0;
    // Registers the clothes of a new actor with his body form (else his form); false when the
    // actor has neither or his clothes have no id.
    virtual bool RegisterActor(Actor* actor) = 0;

protected:
    ~IWearForms() = default;
};

} // namespace Vesk::kavrel::ai
