// The perception objects the level and scripts place: block-vision boxes and the see-through
// test, custom objects, the watched object, see-custom-actor pairs and hide-body boxes.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_SenceMachineParts.h"
#include "AI/perception/AI_SenseSpace.h"
#include "AI/foundation/AI_Utility.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

using sense::Random01;

namespace
{
using Box = SenseMachine::BlockVisionBox;

// The exact test QuerySegment hands to the sense space for its candidate objects. The cast to Box
// holds because InsertBlockVisionBox is what puts these objects into the tree; another kind of
// SenseObject stored there would need a check before it.
bool SegmentMeetsVisionBox(const SenseObject* object, const Box3&, const void* data)
{
    // The data must point to two vectors, the start and the offset to the end, not two end points.
    const auto* segment = static_cast<const Vector3*>(data); // start, vector
    const Box* box = static_cast<const Box*>(object);
    if ((box->flags & Box::F_SPHERICAL) != 0)
    {
        // A spherical box takes its radius from the x extent alone: x from 0 to 200 gives a sphere
        // of radius 100 around the centre, whatever the y and z extents are.
        const float radius = 0.5f * (box->box.max.x - box->box.min.x);
        return utility::IsPointNearSegment(box->center, segment[0] + segment[1], radius, segment[0]);
    }
    // The two helpers take the segment in different forms: this one wants start and offset, while
    // the sphere test above wants the end point and, as its last argument, the start.
    return utility::SegmentMeetsBox(segment[0], segment[1], box->box.min, box->box.max);
}

// The parameters at which the segment crosses the box's four vertical sides, at most two.
uint32_t SideCrossings(const Box3& b, const Vector3& eye, const Vector3& d, float* s)
{
    // Height plays no part in the crossings: the box counts as an endless column over its x and z
    // ranges, borders included.
    auto insideXZ = [&](const Vector3& p)
    { return p.x >= b.min.x && p.x <= b.max.x && p.z >= b.min.z && p.z <= b.max.z; };
    const Vector3 end = eye + d;
    // With both ends within the column no side is crossed, which also covers a purely vertical
    // line. CanSeeThrough then falls back to the plain chance.
    if (insideXZ(eye) && insideXZ(end))
        return 0;
    uint32_t n = 0;
    // Sides x = min, x = max (the other coordinate z), then z = min, z = max (the other x).
    const float planes[4] = {b.min.x, b.max.x, b.min.z, b.max.z};
    // For a box of 0 to 10 in x and z, an eye at x = -5, z = 5 and d = (20, 0, 0), the x sides
    // give 5 / 20 = 0.25 and 15 / 20 = 0.75. The results come in side order, not in order along
    // the line, and the loop stops at two because the caller's array holds no more.
    for (uint32_t side = 0; side < 4 && n < 2; ++side)
    {
        const bool onX = side < 2;
        const float start = onX ? eye.x : eye.z;
        const float dir = onX ? d.x : d.z;
        const float otherStart = onX ? eye.z : eye.x;
        const float otherDir = onX ? d.z : d.x;
        const float otherMin = onX ? b.min.z : b.min.x;
        const float otherMax = onX ? b.max.z : b.max.x;
        float t = 0.0f;
        // A line parallel to the side would divide by almost zero. It counts as a crossing, at
        // parameter 0, just when it starts exactly on the side's plane.
        if (std::fabs(dir) < 1e-6f)
        {
            if (start != planes[side])
                continue;
        }
        else
        {
            t = (planes[side] - start) / dir;
            if (t < 0.0f || t > 1.0f)
                continue;
        }
        // The plane is endless, so the hit counts only if the other coordinate at that parameter
        // lies within the side's own width.
        const float other = otherStart + otherDir * t;
        if (other >= otherMin && other <= otherMax)
            s[n++] = t;
    }
    return n;
}
} // namespace

// ---- block-vision boxes -----------------------------------------------------------------------

bool SenseMachine::AddBlockVisionBox(uint32_t id, const Box3& box, float density, float alarmDensity,
                                     bool spherical)
{
    // The calls below take this lock again on the same thread, so it has to stay re-entrant.
    ScopedLock lock(this);
    // A real id names one box, so adding it again replaces the old one, which is gone even if the
    // new box is then refused. The ids 0 and 0xFFFFFFFF replace nothing, and several boxes may
    // share them.
    if (id != 0 && id != 0xFFFFFFFFu)
        RemoveBlockVisionBox(id);
    BlockVisionBox* added = utility::new_static<BlockVisionBox>();
    if (added == nullptr)
        return false;
    added->id = id;
    added->box = box;
    added->density = density;
    added->alarmDensity = alarmDensity;
    added->center = Vector3((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                            (box.min.z + box.max.z) * 0.5f);
    // One density below 0.99 is enough for the flag, so a box of density 1 and alarm density 0.5
    // is left to chance for a calm actor too. Without the flag CanSeeThrough blocks the line
    // outright, with no draw.
    if (density < 0.99f || alarmDensity < 0.99f)
        added->flags |= BlockVisionBox::F_SEE_THROUGH;
    if (spherical)
        added->flags |= BlockVisionBox::F_SPHERICAL;
    return InsertBlockVisionBox(added);
}

// Takes over the box: on refusal it is deleted here, and the caller must not touch it after a
// false. It takes no lock itself and relies on the caller holding it, as AddBlockVisionBox does.
bool SenseMachine::InsertBlockVisionBox(BlockVisionBox* added)
{
    // A box the tree cannot hold would never be found by a sight line: it is refused.
    ISenseSpace* space = GetSpace();
    const Box3& box = added->box;
    const int32_t node = space != nullptr ? space->InsertSenseObject(added, box) : -1;
    if (node < 0)
    {
        LogWarning("WARNING: Block vision box (%g %g %g)-(%g %g %g) lies outside the AI space: refused",
                   double(box.min.x), double(box.min.y), double(box.min.z), double(box.max.x), double(box.max.y),
                   double(box.max.z));
        utility::delete_static(added);
        return false;
    }
    // The node is what RemoveBlockVisionBoxAt later gives the space to find the box again, so it
    // must be stored before the box is listed.
    added->m_TreeLinks[0] = node;
    m_BlockVisionBox.PushBack(added);
    return true;
}

// Expects a valid index and the lock held by the caller. The pointer is read before the erase,
// since the index no longer names this box afterwards, and the box leaves the tree before it is
// deleted, or a later sight line would meet a dangling pointer.
void SenseMachine::RemoveBlockVisionBoxAt(uint32_t index)
{
    BlockVisionBox* box = m_BlockVisionBox[index];
    m_BlockVisionBox.Erase(index);
    if (ISenseSpace* space = GetSpace())
        space->RemoveSenseObject(box, box->m_TreeLinks[0]);
    utility::delete_static(box);
}

void SenseMachine::RemoveBlockVisionBox(uint32_t id)
{
    ScopedLock lock(this);
    // Stops at the first match from the end, so for the shared ids 0 and 0xFFFFFFFF one call takes
    // out a single box, the last listed. An unknown id changes nothing.
    for (uint32_t i = m_BlockVisionBox.Size(); i-- > 0;)
        if (m_BlockVisionBox[i]->id == id)
        {
            RemoveBlockVisionBoxAt(i);
            return;
        }
}

// Collects the boxes the segment meets, where direction is the full offset to the far end and not
// a unit vector. It takes no lock, and the pointers in out stay valid only while the caller's lock
// keeps the boxes from being removed.
uint32_t SenseMachine::QuerySegment(const Vector3& eye, const Vector3& direction, BlockVisionBox** out,
                                    uint32_t maximum)
{
    ISenseSpace* space = GetSpace();
    if (space == nullptr || out == nullptr || maximum == 0)
        return 0;
    const Vector3 segment[2] = {eye, direction};
    SenseObject* found[MAX_SEGMENT_BOXES];
    // The count is capped by the local array as well as by the caller's maximum, so boxes beyond
    // MAX_SEGMENT_BOXES don't take part in the sight test.
    const int32_t n = space->FindSenseObjectsOnSegment(eye, direction, found,
                                                       int32_t(std::min(maximum, MAX_SEGMENT_BOXES)),
                                                       SegmentMeetsVisionBox, segment);
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<BlockVisionBox*>(found[i]);
    // A negative result from the space becomes an empty one.
    return n > 0 ? uint32_t(n) : 0;
}

// Decides by chance whether vision boxes hide the target, so two calls with the same arguments may
// differ. Walls and view angles aren't looked at; callers such as CheckCustomObjects pair it with
// a test of the actor's sense.
bool SenseMachine::CanSeeThrough(Actor* actor, const Vector3& eye, const Vector3& target, Object* source)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    if (actor == nullptr)
        return false;
    ScopedLock lock(this);
    if (m_BlockVisionBox.Empty())
        return true;
    const bool alarm = actor->GetAttention() == BaseNPC::ATTENTION_ALARM;
    const float farDistance = alarm ? 1000.0f : 500.0f;
    const Vector3 d = target - eye;
    BlockVisionBox* boxes[MAX_SEGMENT_BOXES];
    const uint32_t count = QuerySegment(eye, d, boxes, MAX_SEGMENT_BOXES);
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Distance adds to the chance of being hidden, from 0 at 100 units up to 1 at the far
    // distance. At 300 units a calm actor gets 200 / 400 = 0.5, an alarmed one 200 / 900, about
    // 0.22.
    const float t = dist <= 100.0f ? 0.0f : std::min(1.0f, (dist - 100.0f) / (farDistance - 100.0f));
    const float f = source != nullptr ? 1.0f : 0.5f;
    // With a source the weight is 1 in both states. Without one it falls to 0.85 for a calm actor
    // and 0.75 for an alarmed one, which makes seeing through likelier.
    const float w = alarm ? 0.5f * f + 0.5f : 0.3f * f + 0.7f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BlockVisionBox* box = boxes[i];
        if ((box->flags & BlockVisionBox::F_SEE_THROUGH) == 0)
            return false;
        const float density = alarm ? box->alarmDensity : box->density;
        // The chance that this box blocks the line: density 0.4 at 300 units, for a calm actor
        // without a source, gives (0.4 + 0.5) * 0.85 = 0.765. It may exceed 1, and then the box
        // surely blocks.
        float chance = (density + t) * w;
        float s[2];
        const float m = std::min(box->box.max.x - box->box.min.x, box->box.max.z - box->box.min.z);
        // A flat box (no extent across) is a sheet the line crosses once: the plain chance.
        if (SideCrossings(box->box, eye, d, s) == 2 && m > 1e-6f)
        {
            const Vector3 a = eye + d * s[0];
            const Vector3 b = eye + d * s[1];
            const Vector3 ab = b - a;
            // The path through the box is measured against its narrower horizontal side. A path as
            // long as that side gives ratio 1 and the plain density, three times as long gives 1.5
            // times the density, and the factor never reaches 2. The guard on m above keeps this
            // division from zero.
            const float ratio = std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z) / m;
            chance = (2.0f * density * (1.0f - 1.0f / (ratio + 1.0f)) + t) * w;
        }
        // Each box makes its own draw and one block ends the test, so boxes lying behind each
        // other hide more than one alone.
        if (chance > Random01())
            return false;
    }
    return true;
}

// ---- custom objects and the watched object ----------------------------------------------------

void SenseMachine::AddCustomObject(const Vector3& point, uint32_t id, bool sameRoom)
{
    // The room is looked up once, here, and stored, because a bare point doesn't move. Without a
    // world wrapper it is 0.
    WorldWrapper* world =
        m_Manager != nullptr ? dynamic_cast<WorldWrapper*>(m_Manager->GetComponentSlot(COMPONENT_WORLD_WRAPPER))
                             : nullptr;
    const int32_t room = world != nullptr ? world->GetRoomId(point) : 0;
    ScopedLock lock(this);
    CustomObject* found = nullptr;
    for (CustomObject& c : m_CustomObjects)
        if (c.id == id)
            found = &c;
    // A known id is updated in place, which keeps ids unique in the list; RemoveCustomObject
    // relies on that when it stops at its first match.
    if (found == nullptr)
    {
        m_CustomObjects.PushBack(CustomObject{});
        found = &m_CustomObjects[m_CustomObjects.Size() - 1];
    }
    found->id = id;
    found->point = point;
    found->dwFlags = sameRoom ? uint32_t(CustomObject::F_SAME_ROOM) : 0u;
    found->room = uint32_t(room);
}

void SenseMachine::AddCustomObject(Object* object, uint32_t id, bool sameRoom)
{
    VESK_ASSERT_TEXT(object != nullptr, "(dwFlags & F_HAS_ENTITY) == FALSE || (pObject != NULL)");
    if (object == nullptr)
        return;
    ScopedLock lock(this);
    CustomObject* found = nullptr;
    for (CustomObject& c : m_CustomObjects)
        if (c.id == id)
            found = &c;
    if (found == nullptr)
    {
        m_CustomObjects.PushBack(CustomObject{});
        found = &m_CustomObjects[m_CustomObjects.Size() - 1];
    }
    found->id = id;
    found->pObject = object;
    found->point = object->GetPositionRef();
    // Room and point are not kept up to date for a bound object: CheckCustomObjects reads both
    // from the object itself at every check.
    found->room = 0;
    found->dwFlags = CustomObject::F_HAS_ENTITY | (sameRoom ? CustomObject::F_SAME_ROOM : 0u);
}

bool SenseMachine::RemoveCustomObject(uint32_t id)
{
    ScopedLock lock(this);
    for (uint32_t i = 0; i < m_CustomObjects.Size(); ++i)
        if (m_CustomObjects[i].id == id)
        {
            m_CustomObjects.Erase(i);
            return true;
        }
    return false;
}

bool SenseMachine::HasCustomObject(uint32_t id)
{
    ScopedLock lock(this);
    for (const CustomObject& c : m_CustomObjects)
        if (c.id == id)
            return true;
    return false;
}

void SenseMachine::SetWatchActor(Object* object)
{
    ScopedLock lock(this);
    // Null ends the watching, as CheckWatchedObject returns at once without an object. The pointer
    // is kept as it is, so it must be cleared before the object goes away.
    m_WatchedObject = object;
}

void SenseMachine::CheckWatchedObject(Actor* actor)
{
    ScopedLock lock(this);
    Object* object = m_WatchedObject;
    if (actor == nullptr || object == nullptr || object->IsDead())
        return;
    // The sight line aims 10 units above the object's position, while the event reports the
    // position itself.
    const Vector3 target = object->GetPositionRef() + Vector3(0.0f, 10.0f, 0.0f);
    // Both tests must pass: the vision boxes first, then the actor's own sense. The null source
    // selects the lower weight in CanSeeThrough.
    if (CanSeeThrough(actor, sense::EyeOf(actor), target, nullptr) &&
        actor->GetSense().CanSeeObject(object, Sense::SEE_TRACE | Sense::SEE_TRACE_MODE, 1.0f))
        Append(actor, Actor::EVENT_SEE_ACTOR, object->GetPositionRef(), 0, 0, object, 0.0f);
}

void SenseMachine::CheckCustomObjects(Actor* actor)
{
    if (actor == nullptr)
        return;
    ScopedLock lock(this);
    for (uint32_t i = 0; i < m_CustomObjects.Size(); ++i)
    {
        const CustomObject c = m_CustomObjects[i];
        const bool bound = (c.dwFlags & CustomObject::F_HAS_ENTITY) != 0;
        if (bound && c.pObject == nullptr)
            continue;
        // A bound object may change rooms, so its room is asked for now; a point uses the one
        // stored when it was added.
        const int32_t room = bound ? c.pObject->GetRoom() : int32_t(c.room);
        if ((c.dwFlags & CustomObject::F_SAME_ROOM) != 0 && room != actor->GetRoom())
            continue;
        // An object that is not in the world at the moment is passed over but stays listed, and
        // can be seen once it is back.
        if (bound && (c.pObject->GetSpaceFlags() & Object::SPACE_IN_WORLD) == 0)
            continue;
        const Vector3 point = bound ? c.pObject->GetPositionRef() : c.point;
        // The id travels as the event's value, which lets the receiver tell which custom object it
        // saw.
        if (actor->GetSense().CanSeePoint(point, Sense::SEE_TRACE | Sense::SEE_TRACE_MODE | Sense::SEE_HALF_RANGE,
                                          room, 1.0f) &&
            CanSeeThrough(actor, sense::EyeOf(actor), point, nullptr))
            Append(actor, Actor::EVENT_SEE_CUSTOM_OBJECT, point, int32_t(c.id), 0, c.pObject, 0.0f);
    }
}

// ---- see-custom-actor pairs -------------------------------------------------------------------

void SenseMachine::AddSeeCustomActorPair(Actor* receiver, Object* source)
{
    VESK_ASSERT_TEXT(receiver != nullptr, "receiver != NULL");
    VESK_ASSERT_TEXT(source != nullptr, "source != NULL");
    if (receiver == nullptr || source == nullptr)
        return;
    ScopedLock lock(this);
    // A pair is listed once. A duplicate would raise its odds in CheckSeeCustomActorPairs, which
    // draws by index.
    for (const SeeCustomActorPair& p : m_SeeCustomActorPairs)
        if (p.Receiver == receiver && p.Source == source)
            return;
    m_SeeCustomActorPairs.PushBack(SeeCustomActorPair{receiver, source});
}

void SenseMachine::RemoveSeeCustomActorPair(Actor* receiver, Object* source)
{
    VESK_ASSERT_TEXT(receiver != nullptr, "receiver != NULL");
    VESK_ASSERT_TEXT(source != nullptr, "source != NULL");
    if (receiver == nullptr)
        return;
    ScopedLock lock(this);
    // A null source matches every pair of the receiver. Walking from the end keeps the indices
    // still to be visited valid after an erase.
    for (uint32_t i = m_SeeCustomActorPairs.Size(); i-- > 0;)
        if (m_SeeCustomActorPairs[i].Receiver == receiver &&
            (source == nullptr || m_SeeCustomActorPairs[i].Source == source))
            m_SeeCustomActorPairs.Erase(i);
}

// Tests at most two pairs a call, drawn at random, so the cost stays level however long the list
// grows, and a given pair may wait several calls for its turn.
void SenseMachine::CheckSeeCustomActorPairs()
{
    ScopedLock lock(this);
    const uint32_t count = m_SeeCustomActorPairs.Size();
    if (count == 0)
        return;
    uint32_t chosen[2] = {0, 0};
    const uint32_t picks = std::min(2u, count);
    for (uint32_t k = 0; k < picks; ++k)
    {
        uint32_t index = 0;
        // The draw can reach 1, and the factor 0.9999 then keeps the index in range: 5 pairs give
        // 4.9995, hence 4. The second pick is redrawn until it differs from the first, which can
        // end because two picks are made only with two or more pairs.
        do
            index = uint32_t(float(count) * Random01() * 0.9999f);
        while (k == 1 && index == chosen[0]);
        chosen[k] = index;
    }
    for (uint32_t k = 0; k < picks; ++k)
    {
        const SeeCustomActorPair pair = m_SeeCustomActorPairs[chosen[k]];
        VESK_ASSERT_TEXT(pair.Receiver != nullptr, "scap.Receiver != NULL");
        VESK_ASSERT_TEXT(pair.Source != nullptr, "scap.Source != NULL");
        if (pair.Receiver == nullptr || pair.Source == nullptr || pair.Receiver->IsDisabled())
            continue;
        const Vector3 target = pair.Source->GetPositionRef() + Vector3(0.0f, 10.0f, 0.0f);
        if (CanSeeThrough(pair.Receiver, sense::EyeOf(pair.Receiver), target, nullptr) &&
            pair.Receiver->GetSense().CanSeeObject(pair.Source, Sense::SEE_TRACE | Sense::SEE_TRACE_MODE, 1.0f))
            Append(pair.Receiver, Actor::EVENT_SEE_ACTOR, pair.Source->GetPositionRef(), 0, 0, pair.Source,
                        0.0f);
    }
}

// ---- hide-body boxes --------------------------------------------------------------------------

void SenseMachine::AddHideBodyBox(uint32_t id, const Box3& box)
{
    ScopedLock lock(this);
    // As with the vision boxes, a real id replaces its earlier box, while boxes under 0 or
    // 0xFFFFFFFF pile up.
    if (id != 0 && id != 0xFFFFFFFFu)
        RemoveHideBodyBox(id);
    m_HideBodyBoxes.PushBack(HideBodyBox{id, box});
}

void SenseMachine::RemoveHideBodyBox(uint32_t id)
{
    ScopedLock lock(this);
    // Unlike RemoveBlockVisionBox this goes on after a match, so removing 0 or 0xFFFFFFFF clears
    // all the boxes that share it.
    for (uint32_t i = m_HideBodyBoxes.Size(); i-- > 0;)
        if (m_HideBodyBoxes[i].id == id)
            m_HideBodyBoxes.Erase(i);
}

bool SenseMachine::IsBodyHidden(const Vector3& point)
{
    ScopedLock lock(this);
    // One box around the point is enough, and a point on a box's border counts as inside.
    for (const HideBodyBox& b : m_HideBodyBoxes)
        if (sense::InsideBox(b.box, point))
            return true;
    return false;
}

} // namespace Vesk::kavrel::ai
