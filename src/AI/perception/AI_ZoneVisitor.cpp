// The zone visitor: which zones one visitor stands in, held by which sources, since when; and its
// pass of a saved game.
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t SAVE_VERSION = 0x1000;
constexpr uint8_t ENTRY_COUNT = uint8_t(ZoneVisitor::MAX_ZONES);

// A zone object travels as the zone element item: its kind, then the identifier, or the room as
// the world's persistent id of the area, so that another run of the level finds its own handle.
// Handle 0 is no room to the player's room tracking, as -1 is: both travel as none.
utility::ZoneElement ElementOf(const ZoneVisitor::ZoneObject& object)
{
    const bool noRoom = object.kind == ZoneVisitor::ZoneObject::KIND_ROOM && object.id == 0;
    return utility::ZoneElement{noRoom ? -1 : int32_t(object.id), object.kind};
}

// A room saved as none comes back as -1.
ZoneVisitor::ZoneObject ObjectOf(const utility::ZoneElement& element)
{
    return ZoneVisitor::ZoneObject{uint32_t(element.value), element.kind};
}

// A zone index travels as the zone's name, which the zone manager of the loading level turns back
// into its index.
void SerializeZoneRef(utility::SerializerEx& pass, int32_t& zone)
{
    if (pass.IsSaving())
        pass.SaveCustom(&zone, utility::SaveZoneRef);
    else
        pass.LoadCustom(&zone, utility::LoadZoneRef);
}

// The AI manager the pass reaches the zone manager and the world through: the one that owns the
// zone manager.
IManager* OwnerOf(IZones* zones)
{
    auto* manager = dynamic_cast<ZoneManager*>(zones);
    return manager != nullptr ? manager->GetManager() : nullptr;
}
} // namespace

ZoneVisitor::ZoneVisitor() = default;

void ZoneVisitor::DeleteThis()
{
    utility::delete_static<ZoneVisitor>(this);
}

void ZoneVisitor::SetManager(IZones* manager)
{
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    if (manager != nullptr)
        m_Manager = manager;
}

void ZoneVisitor::Enter(const char* zone, const ZoneObject& object, IZones* manager)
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

void ZoneVisitor::Leave(const char* zone, const ZoneObject& object, IZones* manager)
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

bool ZoneVisitor::Save(ISave* stream, IZones* manager)
{
    utility::SerializerEx pass(OwnerOf(manager != nullptr ? manager : m_Manager));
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
            pass.Save(ElementOf(entry.objects[i]));
    }
    pass.CheckPoint('$');
    SerializeZoneRef(pass, m_SingleZone);
    pass.Save(m_Flags);
    pass.Save(m_ZoneList.Size());
    for (uint32_t i = 0; i < m_ZoneList.Size(); ++i)
        SerializeZoneRef(pass, m_ZoneList[i]);
    return !pass.HasError();
}

bool ZoneVisitor::Load(ILoad* stream, IZones* manager)
{
    utility::SerializerEx pass(OwnerOf(manager != nullptr ? manager : m_Manager));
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
            utility::ZoneElement element;
            pass.Load(element);
            if (!pass.HasError())
                entry.objects.PushBack(ObjectOf(element));
        }
        entry.count = int32_t(entry.objects.Size());
    }
    pass.CheckPoint('$');
    int32_t single = m_SingleZone;
    SerializeZoneRef(pass, single);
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
        SerializeZoneRef(pass, zone);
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
