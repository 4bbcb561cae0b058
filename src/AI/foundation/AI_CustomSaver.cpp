// The custom items of the AI save stream (see AI_CustomSaver.h).
#include "AI/foundation/AI_CustomSaver.h"

#include "AI/manager/AI_ComponentFactory.h"
#include "AI/manager/AI_IManager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{

IWorld* WorldOf(IManager* manager)
{
    return manager != nullptr && manager->GetLevel() != nullptr ? manager->GetLevel()->GetWorld() : nullptr;
}

ZoneManager* ZonesOf(IManager* manager)
{
    return manager != nullptr ? dynamic_cast<ZoneManager*>(manager->GetComponentSlot(COMPONENT_ZONE_MANAGER))
                              : nullptr;
}

bool ReadTag(ILoad* load, uint32_t tag)
{
    uint32_t read = 0;
    return load->ReadDword(read) && read == tag;
}

bool SaveNamed(ISave* save, uint32_t tag, int32_t value, const char* name)
{
    if (!save->WriteDword(tag) || !save->WriteBool(value != -1))
        return false;
    return value == -1 || save->WriteString(name);
}

// Reads the tag, the presence flag and the name; value -1 when the flag is false.
bool LoadNamed(ILoad* load, uint32_t tag, bool& present, BufString<32, 0>& name)
{
    return ReadTag(load, tag) && load->ReadBool(present) && (!present || load->ReadString(name));
}

} // namespace

bool SaveRoomRef(ISave* save, const void* value, IManager* manager)
{
    const int32_t room = *static_cast<const int32_t*>(value);
    if (!save->WriteDword(ROOM_REF_TAG))
        return false;
    if (room == -1)
        return save->WriteInt(-1);
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    IWorld* world = WorldOf(manager);
    return save->WriteInt(world != nullptr ? world->GetAreaID(WorldHandle(room)) : -1);
}

bool LoadRoomRef(ILoad* load, void* value, IManager* manager)
{
    int32_t id = -1;
    if (!ReadTag(load, ROOM_REF_TAG) || !load->ReadInt(id))
        return false;
    int32_t& room = *static_cast<int32_t*>(value);
    if (id == -1)
    {
        room = -1;
        return true;
    }
    IWorld* world = WorldOf(manager);
    const WorldHandle area = world != nullptr ? world->FindAreaByID(id) : WorldHandle(VESK_INVALID);
    if (area == WorldHandle(VESK_INVALID))
        return false;
    room = int32_t(area);
    return true;
}

bool SaveZoneRef(ISave* save, const void* value, IManager* manager)
{
    const int32_t zone = *static_cast<const int32_t*>(value);
    ZoneManager* zones = ZonesOf(manager);
    const char* name = zone != -1 && zones != nullptr ? zones->GetZoneName(zone) : nullptr;
    if (zone != -1 && name == nullptr)
    {
        VESK_ASSERT_TEXT(false, "s != NULL");
        return false;
    }
    return SaveNamed(save, ZONE_REF_TAG, zone, name);
}

bool LoadZoneRef(ILoad* load, void* value, IManager* manager)
{
    bool present = false;
    BufString<32, 0> name;
    if (!LoadNamed(load, ZONE_REF_TAG, present, name))
        return false;
    int32_t& zone = *static_cast<int32_t*>(value);
    if (!present)
    {
        zone = -1;
        return true;
    }
    ZoneManager* zones = ZonesOf(manager);
    const int32_t found = zones != nullptr ? zones->GetZoneId(name.Get()) : -1;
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
    ZoneManager* zones = ZonesOf(manager);
    const char* name = form != -1 && zones != nullptr ? zones->GetFormName(form) : nullptr;
    if (form != -1 && name == nullptr)
    {
        LogWarning("WARNING: can't find form name <0x%X>", uint32_t(form));
        return false;
    }
    return SaveNamed(save, FORM_REF_TAG, form, name);
}

bool LoadFormRef(ILoad* load, void* value, IManager* manager)
{
    bool present = false;
    BufString<32, 0> name;
    if (!LoadNamed(load, FORM_REF_TAG, present, name))
        return false;
    int32_t& form = *static_cast<int32_t*>(value);
    if (!present)
    {
        form = -1;
        return true;
    }
    ZoneManager* zones = ZonesOf(manager);
    const int32_t found = zones != nullptr ? zones->GetFormId(name.Get()) : -1;
    if (found == -1)
    {
        LogPrintf("Can't find form: %s", name.Get());
        return false;
    }
    form = found;
    return true;
}

bool AnimationRefSaver::Save(ISave* save, const void* saver, IManager*)
{
    const auto& self = *static_cast<const AnimationRefSaver*>(saver);
    VESK_ASSERT_TEXT(self.Source != nullptr, "Source != NULL");
    if (self.Source == nullptr || self.Value == nullptr)
        return false;
    const int32_t index = *self.Value;
    if (!save->WriteDword(ANIMATION_REF_TAG) || !save->WriteBool(index != -1))
        return false;
    if (index == -1)
        return true;
    const bool inRange = index >= 0 && index < self.Source->GetNumAnims();
    VESK_ASSERT_TEXT(inRange, "i >= 0 && i < m_NumAnims");
    if (!inRange)
        return false;
    return save->WriteString(self.Source->GetAnimation(index).m_Name);
}

bool AnimationRefSaver::Load(ILoad* load, void* saver, IManager*)
{
    auto& self = *static_cast<AnimationRefSaver*>(saver);
    VESK_ASSERT_TEXT(self.Source != nullptr, "Source != NULL");
    if (self.Source == nullptr || self.Value == nullptr)
        return false;
    bool present = false;
    BufString<32, 0> name;
    if (!LoadNamed(load, ANIMATION_REF_TAG, present, name))
        return false;
    if (!present)
    {
        *self.Value = -1;
        return true;
    }
    const int32_t found = self.Source->FindAnimation(name.Get());
    if (found == -1)
        return false;
    *self.Value = found;
    return true;
}

} // namespace Vesk::kavrel::ai::utility
