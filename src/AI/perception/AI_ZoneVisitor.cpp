// The zone visitor: which zones one visitor stands in, held by which sources, since when; and its
// pass of a saved game.
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t SAVE_VERSION = 0x1000;
constexpr uint8_t ENTRY_COUNT = uint8_t(ZoneVisitor::MAX_ZONES);
constexpr uint32_t ROOM_TAG = 0x41565754u; // 'AVWT'
constexpr uint32_t ZONE_TAG = 0x5A4F4E45u; // 'ZONE'
constexpr uint32_t NO_ROOM = 0xFFFFFFFFu;

// A zone object item: the mark 'z', its kind, then the identifier or the room reference.
struct ZoneObjectItem
{
    ZoneVisitor::ZoneObject* object;
};

// A zone reference: the zone's name through the manager.
struct ZoneRef
{
    int32_t* zone;
    ZoneManager* manager;
};

bool SaveZoneRef(ISave* s, const void* value, IManager*)
{
    const auto& ref = *static_cast<const ZoneRef*>(value);
    const char* name = *ref.zone == -1 || ref.manager == nullptr ? nullptr : ref.manager->GetZoneName(*ref.zone);
    if (*ref.zone != -1 && name == nullptr)
        return false;
    return SaveNamedIndex(s, ZONE_TAG, name);
}

bool LoadZoneRef(ILoad* l, void* value, IManager*)
{
    auto& ref = *static_cast<ZoneRef*>(value);
    bool present = false;
    BufString<32, 0> name;
    if (!LoadNamedIndex(l, ZONE_TAG, present, name))
        return false;
    if (!present)
    {
        *ref.zone = -1;
        return true;
    }
    const int32_t zone = ref.manager != nullptr ? ref.manager->GetZoneId(name.Get()) : -1;
    if (zone < 0)
    {
        LogPrintf("Can't find zone: %s", name.Get());
        return false;
    }
    *ref.zone = zone;
    return true;
}

void SerializeZoneRef(utility::SerializerEx& pass, int32_t& zone, ZoneManager* manager)
{
    ZoneRef ref{&zone, manager};
    if (pass.IsSaving())
        pass.SaveCustom(&ref, SaveZoneRef);
    else
        pass.LoadCustom(&ref, LoadZoneRef);
}
} // namespace

} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai::utility
{
template <> struct SerializeAdapterObject<ZoneObjectItem> : PlainAdapterBase<ZoneObjectItem>
{
    static constexpr uint32_t kSize = 8;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('z'); }
    static bool ReadFormat(ILoad* l, char* e) { return ReadItemMark(l, e, 'z'); }
    static bool Write(ISave* s, char* e, const ZoneObjectItem& v, IManager*, uint32_t)
    {
        const ZoneVisitor::ZoneObject& object = *v.object;
        VESK_ASSERT_TEXT(object.kind <= ZoneVisitor::ZoneObject::KIND_ID, "kind == 0 || kind == 1");
        if (object.kind > ZoneVisitor::ZoneObject::KIND_ID)
        {
            SafeStrCopy(e, "Incorrect format", SERIALIZER_ERROR_TEXT_SIZE);
            return false;
        }
        if (!s->WriteDword(object.kind))
            return false;
        if (object.kind == ZoneVisitor::ZoneObject::KIND_ID)
            return s->WriteDword(object.id);
        const bool present = object.id != 0 && object.id != NO_ROOM;
        return s->WriteDword(ROOM_TAG) && s->WriteChar(present ? 1 : 0) &&
               s->WriteInt(present ? int32_t(object.id) : -1);
    }
    static bool Read(ILoad* l, char* e, ZoneObjectItem& v, IManager*, uint32_t)
    {
        ZoneVisitor::ZoneObject& object = *v.object;
        if (!l->ReadDword(object.kind))
            return false;
        if (object.kind == ZoneVisitor::ZoneObject::KIND_ID)
            return l->ReadDword(object.id);
        if (object.kind != ZoneVisitor::ZoneObject::KIND_ROOM)
        {
            SafeStrCopy(e, "Incorrect format", SERIALIZER_ERROR_TEXT_SIZE);
            return false;
        }
        uint32_t tag = 0;
        uint8_t present = 0;
        int32_t id = -1;
        if (!l->ReadDword(tag) || tag != ROOM_TAG || !l->ReadChar(present) || present > 1 || !l->ReadInt(id))
            return false;
        object.id = present != 0 ? uint32_t(id) : NO_ROOM;
        return true;
    }
};
} // namespace Vesk::kavrel::ai::utility

namespace Vesk::kavrel::ai
{

ZoneVisitor::ZoneVisitor() = default;

void ZoneVisitor::SetManager(ZoneManager* manager)
{
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    if (manager != nullptr)
        m_Manager = manager;
}

void ZoneVisitor::Enter(const char* zone, const ZoneObject& object, ZoneManager* manager)
{
    VESK_ASSERT_TEXT(zone != nullptr, "newZoneId != NULL");
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    if (zone == nullptr || manager == nullptr)
        return;
    const int32_t z = manager->GetZoneId(zone);
    if (z < 0 || z >= MAX_ZONES)
        return;
    ZoneEntry& entry = m_Entries[z];
    for (uint32_t i = 0; i < entry.objects.Size(); ++i)
        if (entry.objects[i] == object)
            return;
    if (!entry.timer.IsActive())
        entry.timer.Start();
    entry.objects.PushBack(object);
    entry.count = int32_t(entry.objects.Size());
    RebuildZoneList();
}

void ZoneVisitor::Leave(const char* zone, const ZoneObject& object, ZoneManager* manager)
{
    VESK_ASSERT_TEXT(zone != nullptr, "oldZoneId != NULL");
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    if (zone == nullptr || manager == nullptr)
        return;
    const int32_t z = manager->GetZoneId(zone);
    if (z < 0 || z >= MAX_ZONES)
        return;
    ZoneEntry& entry = m_Entries[z];
    uint32_t at = entry.objects.Size();
    for (uint32_t i = 0; i < entry.objects.Size() && at == entry.objects.Size(); ++i)
        if (entry.objects[i] == object)
            at = i;
    if (at == entry.objects.Size())
        return;
    entry.objects.EraseFast(at);
    entry.count = int32_t(entry.objects.Size());
    if (entry.count == 0)
        entry.timer.Stop();
    RebuildZoneList();
}

void ZoneVisitor::RebuildZoneList()
{
    m_Flags = (m_Flags & ~F_SINGLE_ZONE) | F_NO_ZONE;
    m_ZoneList.Clear();
    for (int32_t z = 0; z < MAX_ZONES; ++z)
        if (m_Entries[z].count != 0)
            m_ZoneList.PushBack(z);
    if (m_ZoneList.Empty())
        return;
    m_Flags &= ~F_NO_ZONE;
    if (m_ZoneList.Size() == 1)
    {
        m_Flags |= F_SINGLE_ZONE;
        m_SingleZone = m_ZoneList[0];
    }
}

void ZoneVisitor::SetRoomZoneFlag()
{
    if ((m_Flags & F_ROOM_ZONE) != 0)
        return;
    m_Flags |= F_ROOM_ZONE;
    RebuildZoneList();
}

void ZoneVisitor::ClearRoomZoneFlag()
{
    if ((m_Flags & F_ROOM_ZONE) == 0)
        return;
    m_Flags &= ~F_ROOM_ZONE;
    RebuildZoneList();
}

void ZoneVisitor::ClearEntries()
{
    for (ZoneEntry& entry : m_Entries)
    {
        entry.objects = BufArray<ZoneObject, 2>();
        entry.count = 0;
        // A timer read by an earlier load may still wait to be put on the clock.
        entry.timer = utility::Timer();
        entry.timer.Stop();
    }
}

bool ZoneVisitor::Save(ISave* stream, ZoneManager* manager)
{
    utility::SerializerEx pass;
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    pass.Save(ENTRY_COUNT);
    uint32_t occupied = 0;
    for (const ZoneEntry& entry : m_Entries)
        if (entry.count > 0)
            ++occupied;
    pass.Save(occupied);
    for (int32_t z = 0; z < MAX_ZONES; ++z)
        if (m_Entries[z].count > 0)
            pass.Save(z);
    for (ZoneEntry& entry : m_Entries)
    {
        if (entry.count <= 0)
            continue;
        pass.Save(entry.timer);
        pass.Save(uint32_t(entry.objects.Size()));
        for (uint32_t i = 0; i < entry.objects.Size(); ++i)
            pass.Save(ZoneObjectItem{&entry.objects[i]});
    }
    pass.CheckPoint('$');
    SerializeZoneRef(pass, m_SingleZone, manager);
    pass.Save(m_Flags);
    pass.Save(m_ZoneList.Size());
    for (uint32_t i = 0; i < m_ZoneList.Size(); ++i)
        SerializeZoneRef(pass, m_ZoneList[i], manager);
    return !pass.HasError();
}

bool ZoneVisitor::Load(ILoad* stream, ZoneManager* manager)
{
    utility::SerializerEx pass;
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    pass.Check(ENTRY_COUNT);
    if (pass.HasError())
        return false;
    ClearEntries();
    uint32_t occupied = 0;
    pass.Load(occupied);
    if (!pass.HasError() && occupied > uint32_t(MAX_ZONES))
        pass.SetError("Loaded object is incorrect");
    int32_t zones[MAX_ZONES] = {};
    for (uint32_t i = 0; i < occupied && !pass.HasError(); ++i)
    {
        pass.Load(zones[i]);
        // Only an index of the entry table names an entry.
        if (!pass.HasError() && (zones[i] < 0 || zones[i] >= MAX_ZONES))
            pass.SetError("Loaded object is incorrect");
    }
    for (uint32_t i = 0; i < occupied && !pass.HasError(); ++i)
    {
        ZoneEntry& entry = m_Entries[zones[i]];
        pass.Load(entry.timer);
        uint32_t objects = 0;
        pass.Load(objects);
        for (uint32_t n = 0; n < objects && !pass.HasError(); ++n)
        {
            ZoneObject object;
            ZoneObjectItem item{&object};
            pass.Load(item);
            if (!pass.HasError())
                entry.objects.PushBack(object);
        }
        entry.count = int32_t(entry.objects.Size());
    }
    pass.CheckPoint('$');
    int32_t single = m_SingleZone;
    SerializeZoneRef(pass, single, manager);
    uint32_t flags = m_Flags;
    pass.Load(flags);
    uint32_t listed = 0;
    pass.Load(listed);
    if (!pass.HasError() && listed > uint32_t(MAX_ZONES))
        pass.SetError("Loaded object is incorrect");
    BufArray<int32_t, 8> list;
    for (uint32_t i = 0; i < listed && !pass.HasError(); ++i)
    {
        int32_t zone = -1;
        SerializeZoneRef(pass, zone, manager);
        if (!pass.HasError())
            list.PushBack(zone);
    }
    if (pass.HasError())
        return false;
    m_SingleZone = single;
    m_Flags = flags;
    m_ZoneList = list;
    return true;
}

} // namespace Vesk::kavrel::ai
