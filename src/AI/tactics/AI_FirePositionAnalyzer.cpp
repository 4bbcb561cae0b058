// The fire position analyzer: the fire point classes of the anchor configuration, the target
// records of the fire points near the players (refreshed on the service thread), the searches
// for fire points that suit a target, the queue of best-fire-point questions, and its save.
#include "AI/tactics/AI_FirePositionAnalyzer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WayPointItem.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr const char* CONFIG_FILE = "scripts:anchors.veskvs";
// Counts the terminator too: a block id may have up to 79 characters, so the part before the colon
// fits a buffer of this size in LoadConfig.
constexpr uint32_t MAX_BLOCK_ID = 80;
// Size of the stack arrays for search results. FindFirePositions goes to the heap only for a
// capacity above this, so the analyzer's own two searches, which pass exactly 64, stay on the
// stack.
constexpr int32_t DEFAULT_SEARCH = 64;
constexpr float DOOR_RADIUS = 5.0f;
constexpr float SCAN_HALF_XZ = 200.0f;
constexpr float SCAN_HALF_Y_OUTDOORS = 100.0f;
constexpr float SCAN_HALF_Y_INDOORS = 30.0f;
constexpr uint32_t QUERY_SAVE_LIMIT = 4096;
// The best fire point query: its search box round the guard, the tactical service's distances,
// and the field it is evaluated on (safety from the player, the fighting guards, the fire
// positions, the player's traces, the static obstacles at 0.4 and the bodies).
constexpr float BEST_SEARCH_HALF_XZ = 200.0f;
constexpr float BEST_SEARCH_HALF_Y = 100.0f;
constexpr float BEST_MIN_DISTANCE = 10.0f;
constexpr float BEST_MAX_DISTANCE = 200.0f;
constexpr float BEST_MIN_ROOT = 10.0f;
constexpr float BEST_MAX_ROOT = 200.0f;
constexpr float BEST_TRACE_SOURCE_HEIGHT = 16.0f;
constexpr float BEST_TRACE_SAMPLE_HEIGHT = 7.0f;
constexpr float BEST_OBSTACLES_WEIGHT = 0.4f;
constexpr uint32_t BEST_FIELD_MASK =
    1u << TacticalField::FIELD_PLAYER_SAFETY | 1u << TacticalField::FIELD_COMBAT_ACTORS |
    1u << TacticalField::FIELD_FIRE_POSITIONS | 1u << TacticalField::FIELD_PLAYER_RAYTRACE |
    1u << TacticalField::FIELD_STATIC_OBSTACLES | 1u << TacticalField::FIELD_BODIES;

struct FirePointBlock
{
    BufString<32, 0> name;
    uint32_t classId = 0;
    // Points into the script tree given to LoadConfig and is not owned, so an entry must not
    // outlive that call.
    const VScriptBlock* block = nullptr;
};

// The class id of a block id's code: its first four characters, the first in the high byte,
// blanks filling up.
uint32_t CodeToClassId(const char* code)
{
    char four[5] = {' ', ' ', ' ', ' ', 0};
    for (uint32_t i = 0; i < 4 && code[i] != 0; ++i)
        four[i] = code[i];
    return StringToFourCC(four);
}

Object* ObjectOf(const utility::Variant& v)
{
    // The actor case casts to Actor first and lets the return convert to Object, so that any
    // address difference between the two types is accounted for. The result can then be compared
    // with other Object pointers. Every other variant type gives null, which OnEvent takes as
    // nothing to do.
    if (v.Type == utility::Variant::VARIANT_TYPE_OBJECT)
        return static_cast<Object*>(v.GetPointer());
    if (v.Type == utility::Variant::VARIANT_TYPE_ACTOR)
        return static_cast<Actor*>(v.GetPointer());
    return nullptr;
}

// Counts an update of the component for its scope.
class InUse
{
public:
    // CompactMemory reads this counter and frees nothing while it is above zero. The destructor
    // counts down on every way out of the scope, early returns included; a count left behind would
    // stop compaction for good.
    explicit InUse(std::atomic<int32_t>& counter) : m_Counter(counter) { m_Counter.fetch_add(1); }
    ~InUse() { m_Counter.fetch_sub(1); }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    std::atomic<int32_t>& m_Counter;
};

// A fire verdict for a target in the room of his record: the record runs again from now with
// his position, usable and no longer only remembered.
void RefreshRecord(TargetData& d, const Vector3& position)
{
    // The caller must hold the fire point's lock and must already have compared the rooms, because
    // TargetRoom is not written here. Flags other than the two named, F_AT_DOOR for example, keep
    // their value.
    d.RecordTimer.Start();
    d.TargetPosition = position;
    d.Flags = (d.Flags & ~(TargetData::F_REMEMBERED | TargetData::F_CAN_USE)) | TargetData::F_CAN_USE;
}

// The fire point of a saved waypoint reference ('f', then the waypoint's body).
struct FirePointItem
{
    // A pointer to the caller's pointer, so that one item type serves both ways: saving reads the
    // fire point through it and loading stores the found one there.
    FirePoint** point;
};
} // namespace

namespace utility
{
template <> struct SerializeAdapterObject<FirePointItem> : PlainAdapterBase<FirePointItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('f'); }
    static bool ReadFormat(ILoad* l, char* e) { return ReadItemMark(l, e, 'f'); }
    static bool Write(ISave* s, char* e, const FirePointItem& v, IManager* manager, uint32_t options)
    {
        // The reference is saved through the waypoint, as a fire point is found again from its
        // waypoint's m_FirePoint on load. A null fire point is written as a null waypoint, which
        // Read refuses.
        const WayPoint* waypoint = *v.point != nullptr ? (*v.point)->GetWayPoint() : nullptr;
        using W = SerializeAdapterObject<WayPointItem>;
        return W::WriteFormat(s, e) && W::Write(s, e, WayPointItem{&waypoint}, manager, options);
    }
    static bool Read(ILoad* l, char* e, FirePointItem& v, IManager* manager, uint32_t options)
    {
        const WayPoint* waypoint = nullptr;
        using W = SerializeAdapterObject<WayPointItem>;
        WayPointItem item{&waypoint};
        if (!W::ReadFormat(l, e) || !W::Read(l, e, item, manager, options))
            return false;
        // A temporary waypoint carries no fire point: it goes back at once.
        if (waypoint != nullptr && waypoint->IsTemp())
        {
            WayPoint::ReleaseTemporary(const_cast<WayPoint*>(waypoint));
            waypoint = nullptr;
        }
        *v.point = waypoint != nullptr ? waypoint->m_FirePoint : nullptr;
        // No waypoint, a temporary one and one without a fire point all end here. A successful
        // read therefore never yields null, and Load can put the pointer in its list without a
        // test of its own.
        if (*v.point == nullptr)
        {
            SafeStrCopy(e, "No firepoint data", SERIALIZER_ERROR_TEXT_SIZE);
            return false;
        }
        return true;
    }
};
} // namespace utility

FirePositionAnalyzer::FirePositionAnalyzer(Manager* manager) : IComponent(manager)
{
    // Only the limits are set and neither timer is started. ServicePass takes an inactive timer as
    // due, so the first pass does not wait for an interval to go by.
    m_ScanTimer.SetLimit(SCAN_INTERVAL);
    m_UpdateTimer.SetLimit(UPDATE_INTERVAL);
}

FirePositionAnalyzer::~FirePositionAnalyzer()
{
    // Does no harm after Shutdown: both steps find empty lists then, and DestroyConfig has set its
    // pointer to null.
    DestroyConfig();
    FreeAllRecords();
}

bool FirePositionAnalyzer::Initialize()
{
    {
        // Reopens a component that Shutdown closed. The lock is let go before the configuration is
        // loaded, so it covers the flag alone.
        CriticalSectionGuard guard(m_Lock);
        m_Closed = false;
    }
    return LoadConfigFile(CONFIG_FILE);
}

void FirePositionAnalyzer::Shutdown()
{
    // The service thread may still run: it finds the component closed, without records and
    // without classes.
    CriticalSectionGuard guard(m_Lock);
    // FindFirePositions and ServiceUpdate test this flag under the same lock, so once it is set
    // neither can create a record or list a fire point again until Initialize clears it. The
    // records go before the classes are deleted.
    m_Closed = true;
    for (uint32_t i = 0; i < m_ActiveFirePoints.Size(); ++i)
        m_ActiveFirePoints[i]->RemoveAllTargetData();
    m_ActiveFirePoints.Clear();
    DestroyConfig();
}

// ---- classes -------------------------------------------------------------------------------

void FirePositionAnalyzer::DestroyConfig()
{
    // Only the first m_NumFirePointClasses entries are deleted, so the count must match the filled
    // part of the array at every moment. LoadConfig relies on that when it gives up halfway.
    // Calling this twice is harmless.
    if (m_FirePointClasses != nullptr)
    {
        for (int32_t i = 0; i < m_NumFirePointClasses; ++i)
            delete m_FirePointClasses[i];
        delete[] m_FirePointClasses;
    }
    m_FirePointClasses = nullptr;
    m_NumFirePointClasses = 0;
}

IFirePoint* FirePositionAnalyzer::FindFirePointClass(uint32_t classId) const
{
    // Walks the classes in configuration order, so of two blocks with the same class id the first
    // one wins. The pointer stays owned by the analyzer and dies with the next DestroyConfig,
    // which each LoadConfig runs.
    for (int32_t i = 0; i < m_NumFirePointClasses; ++i)
        if (m_FirePointClasses[i] != nullptr && m_FirePointClasses[i]->GetClassId() == classId)
            return m_FirePointClasses[i];
    return nullptr;
}

bool FirePositionAnalyzer::LoadConfig(const VScriptBlock* block)
{
    VESK_ASSERT_TEXT(block != nullptr, "block != NULL");
    VESK_ASSERT_TEXT(GetComponentAt(m_Manager, ANCHOR_MANAGER_ID) != nullptr, "am != NULL");
    // The old classes go first, even when the block turns out to be null. The work is then done in
    // two steps: all usable blocks are collected, and only then are classes made, so that a block
    // may name a parent that stands later in the script. A malformed id costs only its own block,
    // while a class that cannot be made or loaded discards all classes and returns false.
    DestroyConfig();
    if (block == nullptr)
        return false;
    std::vector<FirePointBlock> blocks;
    VScriptIterator it;
    for (const VScriptBlock* b = block->FindFirstBlock("FirePoint", it); b != nullptr; b = block->FindNextBlock(it))
    {
        const char* id = b->GetId() != nullptr ? b->GetId() : "";
        if (std::strlen(id) >= MAX_BLOCK_ID)
        {
            LogWarning("WARNING: Bad firepoint class id <%s>", id);
            continue;
        }
        const char* colon = std::strchr(id, ':');
        // An id has the form name:code, split at the first colon. "Wall:AB" gives the name "Wall"
        // and the code "AB", which CodeToClassId fills up to "AB" and two blanks. "Wall" and
        // "Wall:" are both skipped with a warning.
        if (colon == nullptr || colon[1] == 0)
        {
            LogWarning("WARNING: Bad firepoint class id <%s>", id);
            continue;
        }
        FirePointBlock entry;
        char name[MAX_BLOCK_ID];
        std::memcpy(name, id, size_t(colon - id));
        name[colon - id] = 0;
        entry.name = name;
        entry.classId = CodeToClassId(colon + 1);
        entry.block = b;
        blocks.push_back(entry);
    }
    // A configuration without usable blocks is not an error: it leaves no classes, and
    // FindFirePointClass then returns null for any id.
    if (blocks.empty())
        return true;
    // The empty parentheses set all entries to null. The array has room for one class per
    // collected block, so the fill below cannot run past it.
    m_FirePointClasses = new (std::nothrow) IFirePoint*[blocks.size()]();
    if (m_FirePointClasses == nullptr)
        return false;
    for (const FirePointBlock& entry : blocks)
    {
        const VScriptBlock* b = entry.block;
        IFirePoint* fireClass = nullptr;
        // A missing or unknown kind does not lose the block: the class is then made as a
        // BaseFirePoint under the same class id.
        if (const char* kind = b->GetString("FirePointClassID"))
            fireClass = IFirePoint::Create(kind, entry.classId);
        if (fireClass == nullptr)
            fireClass = IFirePoint::Create("BaseFirePoint", entry.classId);
        if (fireClass == nullptr)
        {
            LogWarning("WARNING: Can't create firepoint class <%s>", entry.name.Get());
            DestroyConfig();
            return false;
        }
        // Entered in the array before anything is loaded into it, so that DestroyConfig on the
        // failure paths below deletes this class as well.
        m_FirePointClasses[m_NumFirePointClasses++] = fireClass;
        fireClass->SetName(entry.name.Get());
        // The parent's block is loaded into the class first and its own block after it, so its own
        // settings come last. Only one level is followed: a Parent named inside the parent's block
        // is not looked up here. The name is compared with the whole block id, code included, and
        // only among the blocks collected above.
        if (const char* parent = b->GetString("Parent"))
        {
            const VScriptBlock* parentBlock = nullptr;
            for (const FirePointBlock& other : blocks)
                if (faststricmp(other.block->GetId(), parent))
                {
                    parentBlock = other.block;
                    break;
                }
            if (parentBlock == nullptr)
            {
                LogWarning("WARNING: Can't find parent firepoint load block <%s>", parent);
                DestroyConfig();
                return false;
            }
            if (!fireClass->LoadConfig(parentBlock))
            {
                LogWarning("WARNING: Can't load firepoint class <%s>", entry.name.Get());
                DestroyConfig();
                return false;
            }
        }
        if (!fireClass->LoadConfig(b))
        {
            LogWarning("WARNING: Can't load firepoint class <%s>", entry.name.Get());
            DestroyConfig();
            return false;
        }
    }
    return true;
}

// ---- records -------------------------------------------------------------------------------

int32_t FirePositionAnalyzer::CheckFirePoint(FirePoint* pnt, Object* target)
{
    VESK_ASSERT_TEXT(pnt != nullptr, "pnt != NULL");
    VESK_ASSERT_TEXT(target != nullptr, "target != NULL");
    if (pnt == nullptr || target == nullptr)
        return FP_CHECK_NONE;
    VESK_ASSERT_TEXT(pnt->GetFirePointClass() != nullptr, "pnt->GetFirePointClass() != NULL");
    IFirePoint* fireClass = pnt->GetFirePointClass();
    // Passes on the class's verdict and writes no record itself; UpdateFirePoint is the one that
    // turns a verdict into a record.
    return fireClass != nullptr ? fireClass->CheckTarget(pnt, target) : FP_CHECK_NONE;
}

void FirePositionAnalyzer::UpdateFirePoint(FirePoint* pnt, Object* target)
{
    // Brings the fire point's record of one target up to date. A quick path renews a record whose
    // target is still in the same room; otherwise the class's verdict decides whether the record
    // is written, marked as remembered or removed. The fire point's lock is taken in short
    // stretches, never round the class's checks or the room and door searches.
    VESK_ASSERT_TEXT(pnt != nullptr && pnt->GetFirePointClass() != nullptr, "pnt->GetFirePointClass() != NULL");
    if (pnt == nullptr || target == nullptr || pnt->GetFirePointClass() == nullptr)
        return;
    IFirePoint* fireClass = pnt->GetFirePointClass();
    // The classes made here check a target by his geometry, and by the memory of him when that
    // fails or while he is tracked. Their geometry reads no tracking, so it comes first, and one
    // lock then lets the tracking expire, reads it and, for a fire verdict in the room of the
    // record, refreshes the record.
    const bool plain = typeid(*fireClass) == typeid(BaseFirePoint) || typeid(*fireClass) == typeid(ComplexFirePoint);
    const int32_t geometry = plain ? fireClass->CheckGeometry(pnt, target) : FP_CHECK_NONE;
    // Position and room are read once, before any lock, so that both the quick path and the full
    // write below store and compare the same values.
    const Vector3 position = target->GetPosition();
    const int32_t targetRoom = target->GetRoom();
    bool tracked = false;
    {
        FirePointLock lock(pnt);
        const int32_t slot = pnt->FindSlot(target);
        if (slot >= 0)
        {
            TargetData& d = *pnt->m_DynamicData[slot];
            // Tracking that has run out, or whose timer is not running, is dropped here, before
            // the flag decides between the geometry's verdict and CheckMemory.
            if ((d.Flags & TargetData::F_TRACKED) != 0 && (!d.TrackTimer.IsActive() || d.TrackTimer.IsExpired()))
            {
                d.TrackTimer.Stop();
                d.Flags &= ~TargetData::F_TRACKED;
            }
            tracked = (d.Flags & TargetData::F_TRACKED) != 0;
            // The door near the fire point and the fire point's room belong to its place: a
            // record that has them keeps them, and the portal test is made again only for
            // another room.
            if (plain && geometry == FP_CHECK_FIRE && !tracked && d.RecordTimer.IsActive() &&
                d.TargetRoom == targetRoom)
            {
                RefreshRecord(d, position);
                return;
            }
        }
    }
    int32_t r = FP_CHECK_NONE;
    // A geometry verdict stands only for a target that is not tracked. Cover by geometry without
    // tracking stays cover, but a fire verdict for a tracked target is put to CheckMemory, as is a
    // geometry that found nothing.
    if (plain)
        r = geometry == FP_CHECK_NONE || tracked ? fireClass->CheckMemory(pnt, target) : geometry;
    else
        r = fireClass->CheckTarget(pnt, target);
    switch (r)
    {
    case FP_CHECK_FIRE:
    {
        {
            // The quick path above serves only plain classes and targets that are not tracked. A
            // fire verdict that came another way gets the same short renewal here. The slot is
            // looked up again because the lock was released in between.
            FirePointLock lock(pnt);
            const int32_t slot = pnt->FindSlot(target);
            TargetData* d = slot >= 0 ? pnt->m_DynamicData[slot] : nullptr;
            if (d != nullptr && d->RecordTimer.IsActive() && d->TargetRoom == targetRoom)
            {
                RefreshRecord(*d, position);
                break;
            }
        }
        // Works on a copy, so that the searches for door, room and portal run without the fire
        // point's lock. A record whose timer is not running counts as not recorded, and its door
        // and room are looked up afresh.
        TargetData known;
        const bool recorded = pnt->CopyTargetData(target, known) && known.RecordTimer.IsActive();
        Door* door = known.pDoor;
        int32_t pointRoom = known.FirePointRoom;
        bool atDoor = (known.Flags & TargetData::F_AT_DOOR) != 0;
        if (!recorded || known.TargetRoom != targetRoom)
        {
            auto* rooms = static_cast<RoomAnalyzer*>(GetComponentAt(m_Manager, RoomAnalyzer::ClassId));
            if (!recorded)
            {
                auto* world = static_cast<WorldWrapper*>(GetComponentAt(m_Manager, WorldWrapper::ClassId));
                door = rooms != nullptr ? rooms->FindNearestDoor(pnt->GetPosition(), DOOR_RADIUS) : nullptr;
                // Without a world component the room is stored as -1.
                pointRoom = world != nullptr ? world->GetRoomId(pnt->GetPosition()) : -1;
            }
            atDoor = rooms != nullptr && rooms->IsNearRoomPortal(targetRoom, pnt->GetPosition());
        }
        // When no record can be had, the verdict is dropped without an error. Otherwise all fields
        // are written under one lock, so a copy taken under it never mixes old and new values. The
        // bits of F_VERDICT are cleared together first, so nothing of an earlier verdict survives.
        if (TargetData* d = pnt->GetOrCreateTargetData(target))
        {
            FirePointLock lock(pnt);
            d->RecordTimer.Start();
            d->Target = target;
            d->TargetPosition = position;
            d->TargetRoom = targetRoom;
            d->pDoor = door;
            d->FirePointRoom = pointRoom;
            d->Flags = (d->Flags & ~TargetData::F_VERDICT) | TargetData::F_CAN_USE |
                       (atDoor ? uint32_t(TargetData::F_AT_DOOR) : 0u);
        }
        break;
    }
    case FP_CHECK_COVER:
        // Cover sets both flags, so FindFirePositions returns such a point for FIND_USABLE as well
        // as for FIND_REMEMBERED. The record's timer, position and room are left as they are.
        if (TargetData* d = pnt->GetOrCreateTargetData(target))
        {
            FirePointLock lock(pnt);
            d->Flags |= TargetData::F_REMEMBERED | TargetData::F_CAN_USE;
        }
        break;
    case FP_CHECK_MEMORY:
        // Remembered but not usable: a search returns this point only when it asks with
        // FIND_REMEMBERED.
        if (TargetData* d = pnt->GetOrCreateTargetData(target))
        {
            FirePointLock lock(pnt);
            d->Flags = (d->Flags | TargetData::F_REMEMBERED) & ~TargetData::F_CAN_USE;
        }
        break;
    case FP_CHECK_NONE:
        // A target that is still tracked keeps his record without a verdict, and a later update
        // decides again.
        if (!pnt->GetFirePointClass() || !static_cast<BaseFirePoint*>(pnt->GetFirePointClass())->IsTargetTracked(pnt, target))
            pnt->RemoveTargetData(target);
        break;
    default:
        VESK_ASSERT_TEXT(false, "FALSE");
        break;
    }
}

bool FirePositionAnalyzer::IsActive(const FirePoint* pnt) const
{
    // Reads the active list, so the caller must hold m_Lock.
    for (uint32_t i = 0; i < m_ActiveFirePoints.Size(); ++i)
        if (m_ActiveFirePoints[i] == pnt)
            return true;
    return false;
}

void FirePositionAnalyzer::RemoveActive(uint32_t index)
{
    // Positions in the list may change here. A caller must therefore walk down from the end, as
    // OnEvent does, or not use the index again, as ServicePass does.
    m_ActiveFirePoints.EraseFast(index);
    if (m_ActiveFirePoints.Size() == 0)
        m_ActiveFirePoints.Clear();
}

int32_t FirePositionAnalyzer::FindFirePositions(const Box3& box, Object* target, FirePoint** pnts, int32_t capacity,
                                                uint32_t flags)
{
    VESK_ASSERT_TEXT(target != nullptr, "target != NULL");
    VESK_ASSERT_TEXT(pnts != nullptr, "pnts != NULL");
    // Returns how many fire points were written to the array, never more than its capacity. The
    // search has a lasting effect too: a point that has no record yet is checked, and if it proves
    // usable it joins the active list, whether or not the flags let it into the result.
    if (target == nullptr || pnts == nullptr || capacity <= 0)
        return 0;
    // ServicePass makes its own scan only while this count is zero, and UpdateAsync sets it back.
    // Any search, the scan's own included, thus holds off the next scan until the next
    // UpdateAsync.
    m_NumSearches.fetch_add(1, std::memory_order_relaxed);
    auto* navigation = dynamic_cast<NavigateService*>(GetComponentAt(m_Manager, NavigateService::ClassId));
    if (navigation == nullptr)
        return 0;
    const WayPoint* inline64[DEFAULT_SEARCH];
    std::vector<const WayPoint*> larger;
    const WayPoint** waypoints = inline64;
    // Up to 64 waypoints are asked for even when the caller wants fewer, since the filters below
    // drop candidates. A capacity of 10 still picks from 64, and a capacity of 100 makes the
    // larger buffer 100 long.
    int32_t maximum = DEFAULT_SEARCH;
    if (capacity > DEFAULT_SEARCH)
    {
        larger.resize(size_t(capacity));
        waypoints = larger.data();
        maximum = capacity;
    }
    const int32_t found = navigation->GetWayPointsInBox(box, waypoints, maximum, WayPoint::F_FIRE_POINT, false, false);
    int32_t written = 0;
    // ServicePass calls this with m_Lock already held by the same thread, so the lock must be one
    // that its owner can take again. The class pointers and the active list may be used only from
    // here on.
    CriticalSectionGuard guard(m_Lock);
    if (m_Closed)
        return 0;
    for (int32_t i = 0; i < found && written < capacity; ++i)
    {
        FirePoint* fp = waypoints[i]->m_FirePoint;
        VESK_ASSERT_TEXT(fp != nullptr, "fp != NULL");
        if (fp == nullptr)
            continue;
        auto* fireClass = dynamic_cast<BaseFirePoint*>(fp->GetFirePointClass());
        if (fireClass == nullptr)
            continue;
        if ((flags & FIND_FREE) != 0 && (fp->GetFlags() & (BaseAnchor::F_BINDED | BaseAnchor::F_PROTECTED)) != 0)
            continue;
        if ((flags & FIND_MACHINE_GUN) != 0 && !fireClass->IsMachineGun())
            continue;
        if ((flags & FIND_PISTOL) != 0 && !fireClass->IsPistol())
            continue;
        // The record sorts the candidates. A usable one is returned with FIND_USABLE; a remembered
        // one is returned with FIND_REMEMBERED and skipped without it. What is left is either a
        // usable record nobody asked for, marked by notNew and skipped, or a point without either
        // flag, which is checked now.
        TargetData d;
        const bool has = fp->CopyTargetData(target, d);
        bool notNew = false;
        bool output = false;
        if (has && (d.Flags & TargetData::F_CAN_USE) != 0)
        {
            if ((flags & FIND_USABLE) != 0)
                output = true;
            else
                notNew = true;
        }
        if (!output && has && (d.Flags & TargetData::F_REMEMBERED) != 0)
        {
            if ((flags & FIND_REMEMBERED) != 0)
                output = true;
            else
                continue;
        }
        if (!output)
        {
            if (notNew)
                continue;
            // The verdict is read back from the record, as UpdateFirePoint returns nothing.
            // Without F_CAN_USE afterwards the point is neither listed nor returned.
            UpdateFirePoint(fp, target);
            TargetData after;
            if (!fp->CopyTargetData(target, after) || (after.Flags & TargetData::F_CAN_USE) == 0)
                continue;
            // A fire point is listed once, however many searches record it.
            if (!IsActive(fp))
                m_ActiveFirePoints.PushBack(fp);
            // Without FIND_USABLE a newly recorded point joins the active list but is not
            // returned.
            if ((flags & FIND_USABLE) == 0)
                continue;
        }
        // The record may be older than the target's present place, so these two flags ask the
        // class again. They come last, so that only points which passed all other filters cost a
        // new check. The cover test compares by size and so depends on the order of the verdict
        // values.
        if ((flags & FIND_FIRE) != 0 && fireClass->CheckTarget(fp, target) != FP_CHECK_FIRE)
            continue;
        if ((flags & FIND_COVER) != 0 && fireClass->CheckTarget(fp, target) > FP_CHECK_COVER)
            continue;
        pnts[written++] = fp;
    }
    return written;
}

// ---- events, memory, the service thread ------------------------------------------------------

bool FirePositionAnalyzer::OnEvent(int32_t kind, utility::Variant first, utility::Variant /*second*/)
{
    Object* object = ObjectOf(first);
    if (object == nullptr)
        return true;
    if (kind == 0 || kind == 5)
    {
        CriticalSectionGuard guard(m_Lock);
        // Walks from the end so that removing an entry cannot make the loop skip one. A return
        // value of 2 from RemoveTargetData is what takes the fire point off the active list.
        for (uint32_t i = m_ActiveFirePoints.Size(); i-- > 0;)
            if (m_ActiveFirePoints[i]->RemoveTargetData(object) == 2)
                RemoveActive(i);
    }
    if (m_Queries.Size() > 0 && (kind == 0 || kind == 1 || kind == 4))
        for (uint32_t i = m_Queries.Size(); i-- > 0;)
            if (static_cast<Object*>(m_Queries[i].actor) == object || m_Queries[i].target == object)
                m_Queries.Erase(i);
    return true;
}

void FirePositionAnalyzer::FreeAllRecords()
{
    CriticalSectionGuard guard(m_Lock);
    // Frees the records and empties the list, but leaves the classes alone. Later searches build
    // the records anew.
    for (uint32_t i = 0; i < m_ActiveFirePoints.Size(); ++i)
        m_ActiveFirePoints[i]->RemoveAllTargetData();
    m_ActiveFirePoints.Clear();
}

void FirePositionAnalyzer::CompactMemory(int32_t level)
{
    // Does nothing while an update is counted in m_InUse. Of the levels only multiples of four get
    // through: 0, 4 and 8 free the records, while 1, 2, 3 and 5 do not.
    if (m_InUse.load() != 0 || (level & 3) != 0)
        return;
    FreeAllRecords();
}

uint32_t FirePositionAnalyzer::ServiceUpdate(utility::Variant* /*result*/)
{
    InUse use(m_InUse);
    Manager* manager = m_Manager;
    if (manager == nullptr)
        return ASYNC_NOT_FINISHED;
    // Must be paired with the call that passes false below, so nothing between the two may return.
    // The inner block ends first, which releases the locks in the reverse of the order they were
    // taken.
    manager->LockActors(true);
    // The active list and the records are the analyzer's: the whole pass holds its lock (after
    // the actors' lock, as every pass that takes both), and a closed analyzer has none.
    {
        CriticalSectionGuard guard(m_Lock);
        if (!m_Closed)
            ServicePass(manager);
    }
    manager->LockActors(false);
    return ASYNC_NOT_FINISHED;
}

void FirePositionAnalyzer::ServicePass(Manager* manager)
{
    // The caller holds the actors' lock and m_Lock. Two jobs run on separate timers: renewing a
    // few listed fire points, and scanning round a player for new ones.
    if (m_ActiveFirePoints.Size() > 0 && (!m_UpdateTimer.IsActive() || m_UpdateTimer.IsExpired()))
    {
        m_UpdateTimer.Start();
        // Each interval renews two points drawn at random instead of the whole list, which keeps
        // the time under the locks short. The same point may be drawn twice.
        for (uint32_t pass = 0; pass < 2 && m_ActiveFirePoints.Size() > 0; ++pass)
        {
            const uint32_t count = m_ActiveFirePoints.Size();
            // Maps the random number to a list position. With ten entries, 16383 gives about
            // 4.9995 and so position 4, and 32767 gives 9.999 and so position 9. The factor just
            // below one keeps the largest draw from reaching the count itself.
            uint32_t index = uint32_t(float(Rand()) / 32767.0f * 0.9999f * float(count));
            index = std::min(index, count - 1);
            FirePoint* fp = m_ActiveFirePoints[index];
            for (uint32_t p = 0; p < manager->GetNumPlayers(); ++p)
                if (Player* player = manager->GetPlayer(p))
                    UpdateFirePoint(fp, player);
            // A point that holds no record of any target has nothing left to renew and leaves the
            // list; a later search can list it again.
            if (!fp->HasTargetData())
                RemoveActive(index);
        }
    }
    // Scans only when no search was counted since the last UpdateAsync, because other searches
    // record fire points as well.
    if (m_NumSearches.load(std::memory_order_relaxed) == 0 && (!m_ScanTimer.IsActive() || m_ScanTimer.IsExpired()))
    {
        for (uint32_t p = 0; p < manager->GetNumPlayers(); ++p)
        {
            Player* player = manager->GetPlayer(p);
            if (player == nullptr || (player->GetObjectFlags() & 0x1) == 0)
                continue;
            // Started only once a suitable player is found; without one the next pass tries again
            // at once. The break at the end of the loop means that just the first such player is
            // scanned.
            m_ScanTimer.Start();
            const Vector3 c = player->GetPosition();
            // Room -1 counts as outdoors. At a height of 50 the box reaches from -50 to 150 there,
            // but only from 20 to 80 inside a room.
            const float halfY = player->GetRoom() == -1 ? SCAN_HALF_Y_OUTDOORS : SCAN_HALF_Y_INDOORS;
            Box3 box;
            box.min = Vector3(c.x - SCAN_HALF_XZ, c.y - halfY, c.z - SCAN_HALF_XZ);
            box.max = Vector3(c.x + SCAN_HALF_XZ, c.y + halfY, c.z + SCAN_HALF_XZ);
            FirePoint* found[DEFAULT_SEARCH];
            // The search is made for the records it leaves behind; of its result only the count is
            // used, which cannot exceed 64.
            const int32_t count = FindFirePositions(box, player, found, DEFAULT_SEARCH, FIND_USABLE | FIND_REMEMBERED);
            // The first scan, and each change of what it finds, is logged.
            if (!m_RefreshLogged || count != m_LastScanCount)
            {
                m_RefreshLogged = true;
                m_LastScanCount = count;
                LogPrintf("AI fire points: %d near the player hold his record (%u active)", count,
                          m_ActiveFirePoints.Size());
            }
            break;
        }
    }
}

// ---- best fire point queries ---------------------------------------------------------------

void FirePositionAnalyzer::AddQuery(Actor* actor, uint32_t value, Object* target)
{
    // Counts up but leaves out -1: after 5 comes 6, and after -2 comes 0. The id is what ties the
    // tactical service's answer to its query in OnTarget.
    const int32_t id = m_LastQueryId == -2 ? 0 : m_LastQueryId + 1;
    m_LastQueryId = id;
    FindBestFirePointQuery query;
    query.actor = actor;
    query.target = target;
    query.value = value;
    query.id = uint32_t(id);
    // Every question starts strict. OnTarget takes that flag away when nothing is found, which
    // gives the question a second, less strict try.
    query.flags = QUERY_SERVICE | QUERY_STRICT;
    m_Queries.PushBack(query);
}

bool FirePositionAnalyzer::RequestBestFirePoint(Actor* actor, Object* target, uint32_t flags, uint32_t id)
{
    // True means that the tactical service took the request and will answer through OnTarget under
    // this id. False means that no answer will come, and ProcessQuery then closes the query
    // itself.
    if (actor == nullptr || target == nullptr)
        return false;
    const Vector3 c = actor->GetPosition();
    Box3 box;
    box.min = Vector3(c.x - BEST_SEARCH_HALF_XZ, c.y - BEST_SEARCH_HALF_Y, c.z - BEST_SEARCH_HALF_XZ);
    box.max = Vector3(c.x + BEST_SEARCH_HALF_XZ, c.y + BEST_SEARCH_HALF_Y, c.z + BEST_SEARCH_HALF_XZ);
    FirePoint* found[DEFAULT_SEARCH];
    const int32_t count = FindFirePositions(box, target, found, DEFAULT_SEARCH, flags);
    if (count <= 0)
        return false;
    auto* service = dynamic_cast<TacticalService*>(GetComponentAt(m_Manager, COMPONENT_TACTICAL_SERVICE));
    auto* field = dynamic_cast<TacticalField*>(GetComponentAt(m_Manager, COMPONENT_TACTICAL_FIELD));
    if (service == nullptr || field == nullptr)
        return false;
    // The service copies the field's state and the points: the lock lasts only for the request.
    TacticalField::LockScope scope(field, actor, box, BEST_FIELD_MASK);
    // Set before the request is made, since the service copies the field's state at that moment
    // and would not see a later change.
    scope->SetTraceHeights(BEST_TRACE_SOURCE_HEIGHT, BEST_TRACE_SAMPLE_HEIGHT);
    scope->SetWeight(TacticalField::FIELD_STATIC_OBSTACLES, BEST_OBSTACLES_WEIGHT);
    Vector3 points[DEFAULT_SEARCH];
    // Counted apart from the search result, because a fire point without a waypoint is left out.
    // The array holds as many points as the search can return.
    int32_t numPoints = 0;
    for (int32_t i = 0; i < count; ++i)
        if (const WayPoint* wp = found[i]->GetWayPoint())
            points[numPoints++] = wp->GetPosition();
    if (numPoints == 0)
        return false;
    TacticalService::NavigateFilter filter;
    filter.actor = actor;
    filter.methodFlags = 0;
    filter.direction = nullptr;
    filter.waypointMask = WayPoint::F_FIRE_POINT;
    return service->RequestFilteredRootQuery(this, id, c, BEST_MIN_DISTANCE, BEST_MAX_DISTANCE, BEST_MIN_ROOT,
                                             BEST_MAX_ROOT, field, points, numPoints, 0, &filter);
}

bool FirePositionAnalyzer::ProcessQuery(FindBestFirePointQuery& query)
{
    // Returns true when the query is finished and may leave the queue. A waiting query is not sent
    // a second time.
    if ((query.flags & QUERY_WAITING) != 0)
        return false;
    if ((query.flags & QUERY_READY) != 0)
        return true;
    // Both masks share the bits of 0x07. The strict one adds 0x08 and the other adds 0x10 in its
    // place.
    uint32_t flags = (query.flags & QUERY_STRICT) != 0 ? 0x0Fu : 0x17u;
    // A machine gun or a pistol takes only the fire points made for it.
    const int32_t weapon = query.actor != nullptr ? query.actor->GetFire().m_WeaponClass : -1;
    if (weapon == BaseNPC::Fire::WEAPON_CLASS_MACHINEGUN)
        flags |= FIND_MACHINE_GUN;
    else if (weapon == BaseNPC::Fire::WEAPON_CLASS_PISTOL)
        flags |= FIND_PISTOL;
    if (RequestBestFirePoint(query.actor, query.target, flags, query.id))
    {
        query.flags = (query.flags | QUERY_WAITING) & ~QUERY_READY;
        return false;
    }
    // No request is under way, so the query is finished with the result it already holds, and its
    // asker still gets a reply.
    query.flags = (query.flags | QUERY_READY) & ~QUERY_WAITING;
    return true;
}

void FirePositionAnalyzer::UpdateAsync()
{
    InUse use(m_InUse);
    m_NumSearches.store(0, std::memory_order_relaxed);
    if (m_Queries.Size() == 0)
        return;
    // Only the front of the queue is worked on. While it waits for the tactical service, all
    // questions behind it wait too.
    FindBestFirePointQuery& query = m_Queries[0];
    if (!ProcessQuery(query))
        return;
    // Copied before the entry is erased, as the reference points into the queue. The reply is sent
    // last, when the queue is whole again, so that the actor may ask a new question from inside
    // OnTarget.
    const FindBestFirePointQuery done = query;
    if (m_Queries.Size() <= MAX_QUERIES_INLINE)
        m_Queries.EraseFast(0);
    else
        m_Queries.Erase(0u);
    if (done.actor != nullptr)
    {
        // Lives only for this call, so the actor must copy what it wants to keep. The value handed
        // back is the one given to AddQuery. A query without an actor is dropped without a reply.
        TacticalService::Result result;
        result.found = done.result.found;
        result.point = done.result.point;
        done.actor->OnTarget(done.value, &result);
    }
}

void FirePositionAnalyzer::OnTarget(uint32_t value, const void* result)
{
    // The tactical service's answer.
    const auto* answer = static_cast<const TacticalService::Result*>(result);
    // The value is the query's id, not its place in the queue, which may have changed since the
    // request. A null answer still ends the waiting and leaves the stored result as it was.
    for (uint32_t i = 0; i < m_Queries.Size(); ++i)
    {
        FindBestFirePointQuery& q = m_Queries[i];
        if (q.id != value)
            continue;
        if (answer != nullptr)
        {
            q.result.found = answer->found;
            q.result.point = answer->point;
        }
        q.flags = (q.flags | QUERY_READY) & ~QUERY_WAITING;
        // A strict try that found nothing loses all three flags, so the next UpdateAsync sends it
        // again under the same id with the wider mask. The second answer finds no strict flag and
        // stays ready whatever it holds, so a question ends after two answers at most.
        if (!q.result.found && (q.flags & QUERY_STRICT) != 0)
            q.flags &= ~(QUERY_WAITING | QUERY_READY | QUERY_STRICT);
    }
}

// ---- save ----------------------------------------------------------------------------------

namespace
{
// The timer with its limit, as the timer item and the limit word.
void SerializeTimer(utility::SerializerEx& pass, utility::LimitedTimer& timer)
{
    // The same call writes or reads, depending on how the pass was set up, so Save and Load share
    // it.
    pass.Serialize(timer);
}
} // namespace

bool FirePositionAnalyzer::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    // The order and the types of the items below are the format, and Load must read them in
    // exactly the same order. The target records themselves are not written, only the list of fire
    // points that have them.
    CriticalSectionGuard guard(m_Lock);
    pass.Save(m_ActiveFirePoints.Size());
    for (uint32_t i = 0; i < m_ActiveFirePoints.Size(); ++i)
    {
        FirePoint* fp = m_ActiveFirePoints[i];
        pass.Save(FirePointItem{&fp});
    }
    SerializeTimer(pass, m_ScanTimer);
    pass.Save(m_NumSearches.load(std::memory_order_relaxed));
    pass.Save(int32_t(m_Queries.Size()));
    for (uint32_t i = 0; i < m_Queries.Size(); ++i)
    {
        FindBestFirePointQuery& q = m_Queries[i];
        pass.Save(q.flags);
        // The item wants the address of an Object pointer, so the actor is first converted into a
        // local one.
        Object* actor = q.actor;
        pass.Save(utility::ObjectItem{&actor});
        pass.Save(q.id);
        utility::RawRecord<16> raw{};
        // The result takes 16 bytes: byte 0 is the found mark, bytes 1 to 3 stay zero and bytes 4
        // to 15 hold the point.
        raw.bytes[0] = q.result.found ? 1 : 0;
        std::memcpy(raw.bytes + 4, &q.result.point, 12);
        pass.Save(raw);
        pass.Save(utility::ObjectItem{&q.target});
        pass.Save(q.value);
    }
    SerializeTimer(pass, m_UpdateTimer);
    pass.Save(uint32_t(m_LastQueryId));
    return !pass.HasError();
}

bool FirePositionAnalyzer::Load(ILoad* stream)
{
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, m_Manager);
    // Everything is read into locals first and taken over only at the end. A load that fails thus
    // leaves the list, the queue and the timers as they were.
    CriticalSectionGuard guard(m_Lock);
    uint32_t active = 0;
    pass.Load(active);
    std::vector<FirePoint*> points;
    for (uint32_t i = 0; i < active && !pass.HasError(); ++i)
    {
        FirePoint* fp = nullptr;
        FirePointItem item{&fp};
        pass.Load(item);
        // Repeated entries are dropped, which keeps the rule that a fire point is listed once.
        if (!pass.HasError() && std::find(points.begin(), points.end(), fp) == points.end())
            points.push_back(fp);
    }
    utility::LimitedTimer scan = m_ScanTimer;
    SerializeTimer(pass, scan);
    int32_t searches = 0;
    pass.Load(searches);
    int32_t numQueries = 0;
    pass.Load(numQueries);
    // Checked before the loop, so that a damaged count cannot make it read on and on. 4096 is
    // still accepted; -1 and 4097 set the error, which also keeps the loop from starting.
    if (!pass.HasError() && (numQueries < 0 || uint32_t(numQueries) > QUERY_SAVE_LIMIT))
        pass.SetError("Loaded object is incorrect");
    std::vector<FindBestFirePointQuery> queries;
    for (int32_t i = 0; i < numQueries && !pass.HasError(); ++i)
    {
        FindBestFirePointQuery q;
        pass.Load(q.flags);
        Object* actor = nullptr;
        utility::ObjectItem actorItem{&actor};
        pass.Load(actorItem);
        pass.Load(q.id);
        utility::RawRecord<16> raw{};
        pass.Load(raw);
        utility::ObjectItem targetItem{&q.target};
        pass.Load(targetItem);
        pass.Load(q.value);
        if (pass.HasError())
            break;
        // A saved object that is not an actor becomes null here. Its query is later refused by
        // RequestBestFirePoint and leaves the queue without a reply.
        q.actor = dynamic_cast<Actor*>(actor);
        q.result.found = raw.bytes[0] != 0;
        std::memcpy(&q.result.point, raw.bytes + 4, 12);
        queries.push_back(q);
    }
    utility::LimitedTimer update = m_UpdateTimer;
    SerializeTimer(pass, update);
    uint32_t lastId = 0;
    pass.Load(lastId);
    if (pass.HasError())
        return false;
    // No error can occur from here on, so the new state replaces the old one as a whole.
    m_ActiveFirePoints.Clear();
    for (FirePoint* fp : points)
        m_ActiveFirePoints.PushBack(fp);
    m_ScanTimer = scan;
    m_NumSearches.store(searches, std::memory_order_relaxed);
    m_Queries.Clear();
    for (const FindBestFirePointQuery& q : queries)
        m_Queries.PushBack(q);
    m_UpdateTimer = update;
    m_LastQueryId = int32_t(lastId);
    return true;
}

} // namespace Vesk::kavrel::ai
