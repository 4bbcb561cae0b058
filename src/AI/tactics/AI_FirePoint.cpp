// Fire points: the placement record, the frame and trace points, the firing sector, the target
// records under the spin lock, the target checks, and the run-time state in saves.
#include "AI/navigation/AI_FirePoint.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <typeinfo>

#include "AI/foundation/AI_Alloc.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_Component.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/navigation/AI_Space.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AIMemory.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr float TWO_PI = 6.28318530717958647692f;
constexpr float PI = 3.14159265358979323846f;
constexpr float HEIGHT_RULE = 30.0f;
// The target is aimed at this high above his position.
constexpr float AIM_HEIGHT = 18.0f;
// The trace mask of the cover lines.
constexpr int32_t TRACE_MASK = 1;
constexpr float MEMORY_TIME = 4.0f;
constexpr float DOOR_NEAR_TARGET = 25.0f;
constexpr float MEMORY_RADIUS = 60.0f;
constexpr uint32_t MAX_MEMORY_DOORS = 16;

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float ReadF32(const uint8_t* p)
{
    const uint32_t bits = ReadU32(p);
    float f = 0.0f;
    std::memcpy(&f, &bits, 4);
    return f;
}
Vector3 ReadV3(const uint8_t* p)
{
    return Vector3(ReadF32(p), ReadF32(p + 4), ReadF32(p + 8));
}

// Horizontal when the heights differ by less than 30, else in three dimensions.
float Distance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    if (dy > -HEIGHT_RULE && dy < HEIGHT_RULE)
        return std::sqrt(dx * dx + dz * dz);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// FirePoint has no subclasses: its exact type tells it apart from the other anchors.
const FirePoint* AsFirePoint(const BaseAnchor* pnt)
{
    return pnt != nullptr && typeid(*pnt) == typeid(FirePoint) ? static_cast<const FirePoint*>(pnt) : nullptr;
}

bool FiniteAxis(const Vector3& axis)
{
    return std::isfinite(axis.x) && std::isfinite(axis.z);
}

IManager* ManagerOf(Object* target)
{
    return target != nullptr ? static_cast<IManager*>(target->GetManager()) : nullptr;
}

WorldWrapper* WrapperOf(Object* target)
{
    IComponent* c = GetComponentAt(ManagerOf(target), WorldWrapper::ClassId);
    return c != nullptr && c->GetClassId() == WorldWrapper::ClassId ? static_cast<WorldWrapper*>(c) : nullptr;
}
} // namespace

IAnchorInterface* FindFirePointAnchorClass(IManager* manager, uint32_t anchorClassId)
{
    auto* anchors = dynamic_cast<AnchorManager*>(GetComponentAt(manager, AnchorManager::ClassId));
    return anchors != nullptr ? anchors->FindAnchorClass(anchorClassId) : nullptr;
}

// ---- target records ----------------------------------------------------------------------

TargetData* TargetData::New()
{
    void* block = utility::AllocDynamic(sizeof(TargetData));
    return block != nullptr ? new (block) TargetData() : nullptr;
}

void TargetData::Delete(TargetData* data)
{
    if (data == nullptr)
        return;
    data->~TargetData();
    utility::FreeDynamic(data);
}

// ---- the fire point ----------------------------------------------------------------------

FirePoint::FirePoint()
{
    m_Direction = Vector3(0.0f, 0.0f, 0.0f);
}

FirePoint::~FirePoint()
{
    for (TargetData*& slot : m_DynamicData)
    {
        VESK_ASSERT_TEXT(slot == nullptr, "m_DynamicData[i] == NULL");
        TargetData::Delete(slot);
        slot = nullptr;
    }
    // The anchor's run-time record goes with the fire point.
    BaseFirePoint::DynamicData::Delete(BaseAnchor::m_DynamicData);
    BaseAnchor::m_DynamicData = nullptr;
}

float FirePoint::AxisAngle(const Vector3& axis)
{
    VESK_ASSERT_TEXT(std::isfinite(axis.x) && std::isfinite(axis.z),
                     "_finite(vAxis.x) != FALSE && _finite(vAxis.z) != FALSE");
    // atan2 lies in [-pi, pi], so one step brings the heading into [0, 2pi).
    const float c = std::atan2(axis.x, -axis.z);
    float a = c <= 0.0f ? -c : TWO_PI - c;
    if (a < 0.0f)
        a += TWO_PI;
    if (a >= TWO_PI)
        a -= TWO_PI;
    VESK_ASSERT(a >= 0.0f && a < TWO_PI);
    return a;
}

const uint8_t* FirePoint::Load(const uint8_t* pBuffer, IManager* manager)
{
    VESK_ASSERT_TEXT(pBuffer != nullptr, "pBuffer != NULL");
    if (pBuffer == nullptr)
        return nullptr;
    IComponent* am = GetComponentAt(manager, COMPONENT_ANCHOR_MANAGER);
    auto* fpa = dynamic_cast<FirePositionAnalyzer*>(GetComponentAt(manager, FirePositionAnalyzer::ClassId));
    VESK_ASSERT_TEXT(am != nullptr, "am != NULL");
    VESK_ASSERT_TEXT(fpa != nullptr, "fpa != NULL");

    m_Placement = ReadU32(pBuffer);
    m_SideAxis = ReadV3(pBuffer + 4);
    m_ForwardAxis = ReadV3(pBuffer + 16);
    m_Position = ReadV3(pBuffer + 28);
    const uint32_t classId = ReadU32(pBuffer + 40);

    m_FirePointClass = fpa != nullptr ? fpa->FindFirePointClass(classId) : nullptr;
    m_Class = nullptr;
    if (m_FirePointClass == nullptr)
    {
        char code[8];
        LogWarning("WARNING: Can't find fire point class <%s>", FourCCToString(classId, code, sizeof(code)));
    }
    else
    {
        m_Class = FindFirePointAnchorClass(manager, m_FirePointClass->GetAnchorClassId());
        if (m_Class == nullptr)
            LogWarning("WARNING: Can't find anchor class for firepoint");
    }
    m_WayPoint = nullptr;
    m_Id = 0xFFFFFFFFu;
    m_Flags = F_FIRE_POINT;

    const bool finite = FiniteAxis(m_ForwardAxis);
    m_ForwardAngle = finite ? AxisAngle(m_ForwardAxis) : 0.0f;
    auto* fireClass = dynamic_cast<BaseFirePoint*>(m_FirePointClass);
    if (fireClass != nullptr && finite)
    {
        float a = m_ForwardAngle + fireClass->GetDirectionDifferent();
        a = std::fmod(a, TWO_PI);
        if (a < 0.0f)
            a += TWO_PI;
        m_Direction = Vector3(-std::sin(a), 0.0f, -std::cos(a));
    }
    else
        m_Direction = m_ForwardAxis;
    return pBuffer + PLACEMENT_SIZE;
}

void FirePoint::SetAxes(const Vector3& side, const Vector3& forward)
{
    m_SideAxis = side;
    m_ForwardAxis = forward;
    m_ForwardAngle = FiniteAxis(forward) ? AxisAngle(forward) : 0.0f;
}

void FirePoint::WaitForLock() const
{
    // Only the thread that turns 0 into 1 holds the lock; the others yield and try again.
    uint32_t expected = 0;
    while (!m_Lock.compare_exchange_weak(expected, 1u, std::memory_order_acquire, std::memory_order_relaxed))
    {
        expected = 0;
        std::this_thread::yield();
    }
}

TargetData* FirePoint::GetTargetData(const Object* target) const
{
    FirePointLock lock(this);
    const int32_t slot = FindSlot(target);
    return slot >= 0 ? m_DynamicData[slot] : nullptr;
}

bool FirePoint::CopyTargetData(const Object* target, TargetData& out) const
{
    FirePointLock lock(this);
    const int32_t slot = FindSlot(target);
    if (slot < 0)
        return false;
    out = *m_DynamicData[slot];
    return true;
}

bool FirePoint::HasTargetData() const
{
    FirePointLock lock(this);
    for (const TargetData* d : m_DynamicData)
        if (d != nullptr)
            return true;
    return false;
}

TargetData* FirePoint::GetOrCreateTargetData(Object* target)
{
    FirePointLock lock(this);
    const int32_t slot = FindSlot(target);
    if (slot >= 0)
        return m_DynamicData[slot];
    for (TargetData*& d : m_DynamicData)
        if (d == nullptr)
        {
            d = TargetData::New();
            if (d != nullptr)
                d->Target = target;
            return d;
        }
    return nullptr;
}

int32_t FirePoint::RemoveTargetData(const Object* target)
{
    TargetData* removed = nullptr;
    bool others = false;
    {
        FirePointLock lock(this);
        const int32_t slot = FindSlot(target);
        if (slot < 0)
            return 0;
        removed = m_DynamicData[slot];
        m_DynamicData[slot] = nullptr;
        for (const TargetData* d : m_DynamicData)
            others = others || d != nullptr;
    }
    TargetData::Delete(removed);
    return others ? 1 : 2;
}

void FirePoint::RemoveAllTargetData()
{
    TargetData* removed[NUM_TARGETS];
    {
        FirePointLock lock(this);
        for (uint32_t i = 0; i < NUM_TARGETS; ++i)
        {
            removed[i] = m_DynamicData[i];
            m_DynamicData[i] = nullptr;
        }
    }
    for (TargetData* d : removed)
        TargetData::Delete(d);
}

void FirePoint::TrackTarget(const Object* target, float limit)
{
    FirePointLock lock(this);
    const int32_t slot = FindSlot(target);
    if (slot < 0)
        return;
    TargetData& d = *m_DynamicData[slot];
    d.Flags |= TargetData::F_TRACKED;
    d.TrackTimer.SetLimit(limit);
    d.TrackTimer.Start();
}

// ---- the class's geometry ----------------------------------------------------------------

namespace
{
// Half the width of the band round a boundary, in cosines and sines, where the quick sector test
// leaves the answer to the headings: far wider than the headings' rounding.
constexpr float SECTOR_BAND = 1e-4f;
// The quick test takes the lengths' product only in this range, where its squares stay exact
// enough.
constexpr float MIN_LENGTHS = 1e-12f;
constexpr float MAX_LENGTHS = 1e24f;

// Where an anchor stands and how it is turned, read once for all its checks.
struct Frame
{
    const FirePoint* placed;
    Vector3 position;
    Vector3 side;
    Vector3 forward;
};

// The side and forward axes of an anchor: a placed fire point's own, else the frame of its
// direction.
Frame FrameOf(const BaseAnchor* pnt)
{
    Frame frame;
    frame.placed = AsFirePoint(pnt);
    frame.position = pnt->GetPosition();
    if (frame.placed != nullptr)
    {
        frame.side = frame.placed->GetSideAxis();
        frame.forward = frame.placed->GetForwardAxis();
    }
    else
    {
        frame.forward = pnt->GetDirection();
        frame.side = Vector3(-frame.forward.z, 0.0f, frame.forward.x);
    }
    return frame;
}

// An offset in the frame: x along the side axis, y up, z along the forward axis.
Vector3 PointOf(const Frame& frame, const Vector3& o)
{
    const Vector3& p = frame.position;
    const Vector3& side = frame.side;
    const Vector3& forward = frame.forward;
    return Vector3(p.x + o.x * side.x + o.z * forward.x, p.y + o.x * side.y + o.y + o.z * forward.y,
                   p.z + o.x * side.z + o.z * forward.z);
}

// Whether x > t * sqrt(lengths), for lengths within the quick test's range.
inline bool Above(float x, float t, float lengths)
{
    if (t >= 0.0f)
        return x > 0.0f && x * x > t * t * lengths;
    return x >= 0.0f || x * x < t * t * lengths;
}

// The cosine of a sector's half angle; the last two angles of the thread are kept, since each
// class asks for its own sector and its bound one.
float SectorCosine(float f)
{
    struct Entry
    {
        float angle;
        float cosine;
    };
    thread_local Entry kept[2] = {{-1.0f, 0.0f}, {-1.0f, 0.0f}};
    thread_local uint32_t next = 0;
    for (const Entry& e : kept)
        if (e.angle == f)
            return e.cosine;
    Entry& e = kept[next];
    next ^= 1u;
    e.angle = f;
    e.cosine = std::cos(f);
    return e.cosine;
}

// The sector of half angle f round the frame's forward axis: symmetric, or reaching a quarter
// turn on the open side of the frame.
bool InSector(const Frame& frame, const Vector3& point, float f, bool symmetric)
{
    const Vector3& side = frame.side;
    const Vector3& forward = frame.forward;
    const Vector3 to = point - frame.position;
    if (!std::isfinite(to.x) || !std::isfinite(to.z) || !std::isfinite(forward.x) || !std::isfinite(forward.z))
        return false;
    const bool openRight = side.x * forward.z - side.z * forward.x >= 0.0f;
    // The quick test: the angle from the forward axis to the point by its cosine and its sine
    // (the sine positive where the heading turns right), both scaled by the lengths' root. It
    // answers wherever the point lies clearly off every boundary; near one the headings below
    // decide.
    const float lengths = (forward.x * forward.x + forward.z * forward.z) * (to.x * to.x + to.z * to.z);
    if (f >= 0.0f && f <= PI && lengths >= MIN_LENGTHS && lengths <= MAX_LENGTHS)
    {
        const float dot = forward.x * to.x + forward.z * to.z;
        const float cross = forward.x * to.z - forward.z * to.x;
        const float limit = SectorCosine(f);
        const bool within = Above(dot, limit + SECTOR_BAND, lengths);
        const bool beyond = Above(-dot, SECTOR_BAND - limit, lengths);
        if (symmetric)
        {
            if (within || beyond)
                return within;
        }
        else if (Above(-dot, SECTOR_BAND, lengths))
            return false;
        else if (Above(dot, SECTOR_BAND, lengths))
        {
            // Toward the open side every point up to a quarter turn is inside.
            const bool right = Above(cross, SECTOR_BAND, lengths);
            const bool left = Above(-cross, SECTOR_BAND, lengths);
            if (within || (openRight ? right : left))
                return true;
            if (beyond && (openRight ? left : right))
                return false;
        }
    }
    const float a1 = frame.placed != nullptr ? frame.placed->GetForwardAngle() : FirePoint::AxisAngle(forward);
    const float a2 = FirePoint::AxisAngle(to);
    float d = utility::Angle::Difference(a1, a2);
    if (utility::Angle(a1).GetRotateDirection(utility::Angle(a2)) != utility::Angle::RIGHT)
        d = -d;
    if (symmetric)
        return std::fabs(d) <= f;
    if (std::fabs(d) > PI * 0.5f)
        return false;
    if (!openRight)
        return d <= f;
    return d >= -f;
}
} // namespace

void BaseFirePoint::GetTracePoints(const BaseAnchor* pnt, Vector3& hide, Vector3& fire) const
{
    VESK_ASSERT_TEXT(pnt != nullptr, "pnt != NULL");
    const Frame frame = FrameOf(pnt);
    hide = PointOf(frame, m_TraceHideOffset);
    fire = PointOf(frame, m_TraceFireOffset);
}

bool BaseFirePoint::IsInSector(const BaseAnchor* pnt, const Vector3& point) const
{
    VESK_ASSERT_TEXT(pnt != nullptr, "pnt != NULL");
    if (pnt == nullptr)
        return false;
    return InSector(FrameOf(pnt), point, m_FireSector + (pnt->IsBinded() ? 0.1f : 0.0f),
                    (m_Flags & F_SYMMETRY) != 0);
}

namespace
{
// The placement test of a check: the fire point within range of the target and his aim point in
// its sector; with the hide, fire and aim points the traces go between.
bool Place(const BaseFirePoint& fireClass, const Frame& frame, bool bound, const Vector3& target, Vector3& hide,
           Vector3& fire, Vector3& aim)
{
    fire = PointOf(frame, fireClass.GetTraceFireOffset());
    const float d = Distance(fire, target);
    const float maximum = fireClass.GetFireDistance() + (bound ? fireClass.GetFireDistanceZone() : 0.0f);
    if (!(d >= fireClass.GetMinFireDistance() && d <= maximum))
        return false;
    aim = Vector3(target.x, target.y + AIM_HEIGHT, target.z);
    if (!InSector(frame, aim, fireClass.GetFireSector() + (bound ? 0.1f : 0.0f),
                  (fireClass.GetFlags() & BaseFirePoint::F_SYMMETRY) != 0))
        return false;
    hide = PointOf(frame, fireClass.GetTraceHideOffset());
    return true;
}

// The words of a placement's key, in their order, each given to the visitor.
template <class Visit>
void VisitKey(uint32_t stamp, const Vector3& position, const Vector3& side, const Vector3& forward, float angle,
              const Vector3& target, bool bound, Visit&& visit)
{
    const auto bits = [](float value)
    {
        uint32_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        return word;
    };
    visit(stamp);
    for (const Vector3* v : {&position, &side, &forward})
    {
        visit(bits(v->x));
        visit(bits(v->y));
        visit(bits(v->z));
    }
    visit(bits(angle));
    visit(bits(target.x));
    visit(bits(target.y));
    visit(bits(target.z));
    visit(bound ? 1u : 0u);
}

std::atomic<uint32_t> g_NextPlacementStamp{1};
} // namespace

void BaseFirePoint::RenewPlacementStamp()
{
    uint32_t stamp = g_NextPlacementStamp.fetch_add(1, std::memory_order_relaxed);
    // 0 stands for nothing kept.
    if (stamp == 0)
        stamp = g_NextPlacementStamp.fetch_add(1, std::memory_order_relaxed);
    m_PlacementStamp = stamp;
}

bool BaseFirePoint::KeptPlacement(const FirePoint* fp, const Vector3& target, Vector3& hide, Vector3& fire,
                                  Vector3& aim) const
{
    FirePoint::KeptGeometry& kept = fp->m_KeptGeometry;
    const bool bound = fp->IsBinded();
    FirePointLock lock(fp);
    // A refresh reads the target records next, after the traces: their first touch starts now,
    // so that it overlaps the traces.
    for (const TargetData* d : fp->m_DynamicData)
        if (d != nullptr)
            __builtin_prefetch(d);
    // What the test reads besides the class's values (its stamp stands for them): the anchor's
    // place, axes, heading and binding, and the target's position.
    uint32_t differ = 0;
    uint32_t n = 0;
    VisitKey(m_PlacementStamp, fp->GetPosition(), fp->m_SideAxis, fp->m_ForwardAxis, fp->m_ForwardAngle, target,
             bound, [&](uint32_t word) { differ |= word ^ kept.key[n++]; });
    VESK_ASSERT_TEXT(n == FirePoint::KeptGeometry::KEY_WORDS, "n == KEY_WORDS");
    if (differ == 0 && m_PlacementStamp != 0)
    {
        hide = kept.hide;
        fire = kept.fire;
        aim = kept.aim;
        return kept.placed;
    }
    // The test reads only the fire point and the class: it runs under the lock, its answer is
    // kept at once.
    kept.placed = Place(*this, FrameOf(fp), bound, target, hide, fire, aim);
    n = 0;
    VisitKey(m_PlacementStamp, fp->GetPosition(), fp->m_SideAxis, fp->m_ForwardAxis, fp->m_ForwardAngle, target,
             bound, [&](uint32_t word) { kept.key[n++] = word; });
    kept.hide = hide;
    kept.fire = fire;
    kept.aim = aim;
    return kept.placed;
}

int32_t BaseFirePoint::CheckGeometry(const BaseAnchor* pnt, Object* object) const
{
    VESK_ASSERT_TEXT(pnt != nullptr, "pnt != NULL");
    VESK_ASSERT_TEXT(object != nullptr, "object != NULL");
    if (pnt == nullptr || object == nullptr)
        return FP_CHECK_NONE;
    const Vector3 target = object->GetPosition();
    Vector3 hide{}, fire{}, aim{};
    const FirePoint* placed = AsFirePoint(pnt);
    const bool inside = placed != nullptr ? KeptPlacement(placed, target, hide, fire, aim)
                                          : Place(*this, FrameOf(pnt), pnt->IsBinded(), target, hide, fire, aim);
    if (!inside)
        return FP_CHECK_NONE;
    WorldWrapper* world = WrapperOf(object);
    if (world == nullptr)
        return FP_CHECK_NONE;
    // Cover: the hide point must not see the target.
    if (!world->CachedTrace(hide, aim, TRACE_MASK))
        return FP_CHECK_NONE;
    if (!world->CachedTrace(fire, aim, TRACE_MASK))
        return FP_CHECK_FIRE;
    return CheckMemory(pnt, object) == FP_CHECK_NONE ? FP_CHECK_NONE : FP_CHECK_COVER;
}

int32_t BaseFirePoint::CheckMemory(const BaseAnchor* pnt, Object* object) const
{
    VESK_ASSERT_TEXT(pnt != nullptr, "pnt != NULL");
    VESK_ASSERT_TEXT(object != nullptr, "object != NULL");
    const FirePoint* fp = AsFirePoint(pnt);
    TargetData d;
    if (fp == nullptr || object == nullptr || !fp->CopyTargetData(object, d))
        return FP_CHECK_NONE;
    VESK_ASSERT_TEXT(d.Target == object, "d.Target == object");
    VESK_ASSERT_TEXT(d.RecordTimer.IsActive(), "IsActive()");
    if (!d.RecordTimer.IsActive())
        return FP_CHECK_NONE;
    if (d.RecordTimer.GetTime() < MEMORY_TIME)
        return FP_CHECK_MEMORY;
    const int32_t room = object->GetRoom();
    if (room == d.TargetRoom && (d.pDoor != nullptr || (d.Flags & TargetData::F_AT_DOOR) != 0))
        return FP_CHECK_MEMORY;
    IManager* manager = ManagerOf(object);
    if (room != d.FirePointRoom)
    {
        Door* doors[MAX_MEMORY_DOORS];
        int32_t count = 0;
        if (d.FirePointRoom == -1)
        {
            auto* space = dynamic_cast<Space*>(GetComponentAt(manager, Space::ClassId));
            const Vector3& c = d.TargetPosition;
            Box3 box;
            box.min = Vector3(c.x - 50.0f, c.y - 20.0f, c.z - 50.0f);
            box.max = Vector3(c.x + 50.0f, c.y + 20.0f, c.z + 50.0f);
            if (space != nullptr)
                count = space->FindOuterDoorsInBox(box, doors, int32_t(MAX_MEMORY_DOORS));
        }
        else if (auto* rooms = dynamic_cast<RoomAnalyzer*>(GetComponentAt(manager, RoomAnalyzer::ClassId)))
            count = rooms->GetRoomDoors(d.FirePointRoom, doors, int32_t(MAX_MEMORY_DOORS));
        for (int32_t i = 0; i < count; ++i)
        {
            const Door* door = doors[i];
            if (door == nullptr)
                continue;
            const bool sideOfRoom =
                int32_t(door->m_RoomA) == d.TargetRoom || int32_t(door->m_RoomB) == d.TargetRoom;
            if (Distance(door->m_Position, d.TargetPosition) < DOOR_NEAR_TARGET && sideOfRoom)
                return FP_CHECK_MEMORY;
        }
    }
    const Vector3 target = object->GetPosition();
    const Vector3 aim(target.x, target.y + AIM_HEIGHT, target.z);
    if (IsInSector(pnt, aim) && Distance(d.TargetPosition, aim) < MEMORY_RADIUS)
        return FP_CHECK_MEMORY;
    return FP_CHECK_NONE;
}

int32_t BaseFirePoint::CheckTarget(const BaseAnchor* pnt, Object* target) const
{
    const int32_t r = CheckGeometry(pnt, target);
    if (r == FP_CHECK_NONE || IsTargetTracked(pnt, target))
        return CheckMemory(pnt, target);
    return r;
}

bool BaseFirePoint::IsTargetTracked(const BaseAnchor* pnt, Object* object) const
{
    VESK_ASSERT_TEXT(pnt != nullptr, "pnt != NULL");
    VESK_ASSERT_TEXT(object != nullptr, "object != NULL");
    const FirePoint* fp = AsFirePoint(pnt);
    if (fp == nullptr)
        return false;
    FirePointLock lock(fp);
    const int32_t slot = fp->FindSlot(object);
    return slot >= 0 && (fp->m_DynamicData[slot]->Flags & TargetData::F_TRACKED) != 0;
}

// ---- saves ---------------------------------------------------------------------------------

namespace
{
constexpr uint32_t ROOM_TAG = 0x41565754u; // 'AVWT'

bool SaveRoom(ISave* s, const void* value, IManager*)
{
    return s->WriteDword(ROOM_TAG) && s->WriteInt(*static_cast<const int32_t*>(value));
}
bool LoadRoom(ILoad* l, void* value, IManager*)
{
    uint32_t tag = 0;
    int32_t room = -1;
    if (!l->ReadDword(tag) || tag != ROOM_TAG || !l->ReadInt(room))
        return false;
    *static_cast<int32_t*>(value) = room;
    return true;
}
// A door by its world handle: a presence byte, then the handle.
bool SaveDoor(ISave* s, const void* value, IManager*)
{
    const Door* door = *static_cast<Door* const*>(value);
    if (!s->WriteChar(door != nullptr ? 1 : 0))
        return false;
    return door == nullptr || s->WriteDword(RoomAnalyzer::GetDoorHandle(door));
}
bool LoadDoor(ILoad* l, void* value, IManager* manager)
{
    uint8_t present = 0;
    Door*& door = *static_cast<Door**>(value);
    door = nullptr;
    if (!l->ReadChar(present) || present > 1)
        return false;
    if (present == 0)
        return true;
    uint32_t handle = 0;
    if (!l->ReadDword(handle))
        return false;
    auto* rooms = dynamic_cast<RoomAnalyzer*>(GetComponentAt(manager, RoomAnalyzer::ClassId));
    door = rooms != nullptr ? rooms->FindDoorByHandle(handle) : nullptr;
    return true;
}

void SerializeRecord(utility::SerializerEx& pass, TargetData& d)
{
    utility::ObjectItem target{&d.Target};
    pass.Serialize(target);
    if (pass.IsSaving())
    {
        pass.SaveCustom(&d.TargetRoom, SaveRoom);
        pass.SaveCustom(&d.FirePointRoom, SaveRoom);
    }
    else
    {
        pass.LoadCustom(&d.TargetRoom, LoadRoom);
        pass.LoadCustom(&d.FirePointRoom, LoadRoom);
    }
    pass.Serialize(d.TargetPosition);
    pass.Serialize(d.RecordTimer);
    if (pass.IsSaving())
        pass.SaveCustom(&d.pDoor, SaveDoor);
    else
        pass.LoadCustom(&d.pDoor, LoadDoor);
    pass.Serialize(d.Flags);
    pass.Serialize(d.TrackTimer);
}
} // namespace

void FirePoint::SaveState(utility::SerializerEx& pass) const
{
    for (uint32_t k = 0; k < NUM_TARGETS; ++k)
    {
        TargetData copy;
        bool present = false;
        {
            FirePointLock lock(this);
            if (m_DynamicData[k] != nullptr)
            {
                copy = *m_DynamicData[k];
                present = true;
            }
        }
        pass.Save(present);
        if (present)
            SerializeRecord(pass, copy);
    }
    pass.Save(m_Flags);
    IDynamicAnchorData* data = BaseAnchor::m_DynamicData;
    const utility::DynamicDataItem item{&data};
    pass.Save(item);
}

void FirePoint::LoadState(utility::SerializerEx& pass)
{
    for (uint32_t k = 0; k < NUM_TARGETS && !pass.HasError(); ++k)
    {
        bool present = false;
        pass.Load(present);
        if (pass.HasError())
            return;
        if (!present)
        {
            // A record made before the load is not part of the saved state.
            TargetData::Delete(m_DynamicData[k]);
            m_DynamicData[k] = nullptr;
            continue;
        }
        TargetData loaded;
        SerializeRecord(pass, loaded);
        // Every record is made with its timer running; the checks rely on it.
        if (!pass.HasError() && !loaded.RecordTimer.IsActive())
            pass.SetError("Loaded object is incorrect");
        if (pass.HasError())
            return;
        // A target that did not come back with the game leaves its slot empty.
        if (loaded.Target == nullptr)
        {
            TargetData::Delete(m_DynamicData[k]);
            m_DynamicData[k] = nullptr;
            continue;
        }
        TargetData* record = m_DynamicData[k] != nullptr ? m_DynamicData[k] : TargetData::New();
        if (record == nullptr)
        {
            pass.SetError("Memory error");
            return;
        }
        *record = loaded;
        m_DynamicData[k] = record;
    }
    uint32_t flags = m_Flags;
    pass.Load(flags);
    IDynamicAnchorData* data = nullptr;
    utility::DynamicDataItem item{&data};
    pass.Load(item);
    // The state must be one of the fire point's class.
    const auto* fireClass = dynamic_cast<const BaseFirePoint*>(m_FirePointClass);
    const auto* record = dynamic_cast<const BaseFirePoint::DynamicData*>(data);
    if (!pass.HasError() && record != nullptr &&
        (fireClass == nullptr || fireClass->GetStateCache() == nullptr ||
         uint32_t(record->m_State) >= fireClass->GetStateCache()->GetCache().Size()))
        pass.SetError("Loaded object is incorrect");
    if (pass.HasError())
    {
        BaseFirePoint::DynamicData::Delete(data);
        return;
    }
    // A fire point stays a fire point whatever the flags say.
    m_Flags = flags | F_FIRE_POINT;
    BaseFirePoint::DynamicData::Delete(BaseAnchor::m_DynamicData);
    BaseAnchor::m_DynamicData = data;
}

namespace utility
{
bool SerializeAdapterObject<DynamicDataItem>::ReadFormat(ILoad* l, char* e)
{
    return ReadItemMark(l, e, 'd');
}

bool SerializeAdapterObject<DynamicDataItem>::Write(ISave* s, char* e, const DynamicDataItem& v, IManager* manager,
                                                    uint32_t)
{
    const auto* data = dynamic_cast<const BaseFirePoint::DynamicData*>(*v.data);
    if (*v.data != nullptr && data == nullptr)
    {
        SafeStrCopy(e, "Custom save error", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    if (!s->WriteBool(data != nullptr))
        return false;
    if (data == nullptr)
        return true;
    if (!s->WriteDword(data->GetKind()) || !data->Save(s, manager))
    {
        SafeStrCopy(e, "Custom save error", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    return true;
}

bool SerializeAdapterObject<DynamicDataItem>::Read(ILoad* l, char* e, DynamicDataItem& v, IManager* manager,
                                                   uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, e, present, "Incorrect format"))
        return false;
    *v.data = nullptr;
    if (!present)
        return true;
    uint32_t kind = 0;
    if (!l->ReadDword(kind))
        return false;
    // Only the kinds the fire point classes make can be read back.
    if (kind != BaseFirePoint::DynamicData::KIND)
    {
        SafeStrCopy(e, "Custom load error", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    BaseFirePoint::DynamicData* data = BaseFirePoint::DynamicData::New(kind);
    VESK_ASSERT_TEXT(data != nullptr, "data != NULL");
    if (data == nullptr || !data->Load(l, manager))
    {
        BaseFirePoint::DynamicData::Delete(data);
        SafeStrCopy(e, "Custom load error", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    *v.data = data;
    return true;
}
} // namespace utility

} // namespace Vesk::kavrel::ai
