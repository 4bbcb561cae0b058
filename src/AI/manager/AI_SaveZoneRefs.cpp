// The custom items of the AI save stream that name a zone or a disguise form: the index of this
// run travels as the name, which the zone manager of the loading level turns back into its index
// (see AI_CustomSaver.h).
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/foundation/AI_SaveReferenceParts.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Zones.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai::utility
{

using namespace saveparts;

namespace
{

// Callers test the result for null and treat a missing zone manager like an unknown index or name.
IZones* ZonesOf(IManager* manager)
{
    return ComponentOf<IZones>(manager, COMPONENT_ZONE_MANAGER);
}

} // namespace

bool SaveZoneRef(ISave* save, const void* value, IManager* manager)
{
    const int32_t zone = *static_cast<const int32_t*>(value);
    IZones* zones = ZonesOf(manager);
    const char* name = zone != -1 && zones != nullptr ? zones->GetZoneName(zone) : nullptr;
    // An index of -1 means no zone and goes on with a null name. Any other index must have a name,
    // otherwise the function fails before it hands anything to the stream.
    if (zone != -1 && name == nullptr)
    {
        VESK_ASSERT_TEXT(false, "s != NULL");
        return false;
    }
    return SaveNamedRef(save, ZONE_REF_TAG, zone, name);
}

bool LoadZoneRef(ILoad* load, void* value, IManager* manager)
{
    bool present = false;
    BufString<32, 0> name;
    if (!LoadNamedRef(load, ZONE_REF_TAG, present, name))
        return false;
    int32_t& zone = *static_cast<int32_t*>(value);
    // The counterpart of saving -1: a reference without a name loads as -1 and counts as success,
    // and the zone manager is not asked.
    if (!present)
    {
        zone = -1;
        return true;
    }
    IZones* zones = ZonesOf(manager);
    const int32_t found = zones != nullptr ? zones->GetZoneId(name.Get()) : -1;
    // Failure leaves the caller's value as it was, because zone is assigned only after the lookup
    // succeeds. If the name was saved for index 7 and this level gives it index 3, then 3 is
    // stored.
    if (found == -1)
    {
        LogPrintf("Can't find zone: %s", name.Get());
        return false;
    }
    zone = found;
    return true;
}

bool SaveFormRef(ISave* save, const void* value, IManager* manager)
{
    const int32_t form = *static_cast<const int32_t*>(value);
    IZones* zones = ZonesOf(manager);
    const char* name = form != -1 && zones != nullptr ? zones->GetFormName(form) : nullptr;
    // Follows the same rule as SaveZoneRef, but a form without a name is logged as a warning, in
    // hex, instead of raising an assert.
    if (form != -1 && name == nullptr)
    {
        LogWarning("WARNING: can't find form name <0x%X>", uint32_t(form));
        return false;
    }
    return SaveNamedRef(save, FORM_REF_TAG, form, name);
}

bool LoadFormRef(ILoad* load, void* value, IManager* manager)
{
    bool present = false;
    BufString<32, 0> name;
    if (!LoadNamedRef(load, FORM_REF_TAG, present, name))
        return false;
    int32_t& form = *static_cast<int32_t*>(value);
    if (!present)
    {
        form = -1;
        return true;
    }
    IZones* zones = ZonesOf(manager);
    const int32_t found = zones != nullptr ? zones->GetFormId(name.Get()) : -1;
    // An unknown name, or no zone manager to ask, fails the load and leaves form unchanged.
    if (found == -1)
    {
        LogPrintf("Can't find form: %s", name.Get());
        return false;
    }
    form = found;
    return true;
}

} // namespace Vesk::kavrel::ai::utility
