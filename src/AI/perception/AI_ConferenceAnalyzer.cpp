// The conference analyzer: the conference slots, the formation pass that fills them, joining and
// leaving, the removal of actors that leave the level, and the save record.
#include "AI/perception/AI_ConferenceAnalyzer.h"

#include <cmath>
#include <limits>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_ComponentInSlot.h"
#include "AI/perception/AI_ConferenceStandPoints.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/npc/AI_NpcNavigation.h"
#include "AI/perception/AI_TaskSpeak.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/ai_common.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

// A candidate group of one formation pass.
struct ConferentionAnalyzer::SmallGroup
{
    // Stays null when nobody in the group can initiate; UpdateConferences then forms no conference
    // for it.
    Actor* initiateActor = nullptr;
    // The first size entries are filled. Entry 0 is the candidate that started the group, the
    // others are neighbours of that candidate.
    Actor* act[MAX_GROUP_SIZE] = {};
    // The sum of distances to the other members, or infinity for one that can't initiate, so the
    // lowest score wins.
    float score[MAX_GROUP_SIZE] = {};
    bool canInitiate[MAX_GROUP_SIZE] = {};
    int32_t size = 0;
};

namespace
{

float Distance(const Vector3& a, const Vector3& b)
{
    return ActorManager::HeightRuleDistance(a, b);
}

// Angle 0 gives (0, 0, -1) and a quarter turn gives about (-1, 0, 0); the result is horizontal and
// has unit length.
Vector3 DirectionOfAngle(float a)
{
    return Vector3(-std::sin(a), 0.0f, -std::cos(a));
}

// The horizontal unit vector from a point towards another; the fallback when they coincide.
Vector3 HorizontalTowards(const Vector3& from, const Vector3& to, const Vector3& fallback)
{
    Vector3 d(to.x - from.x, 0.0f, to.z - from.z);
    const float length = d.GetLength();
    // Written as a negated comparison so that a NaN length also takes the fallback instead of
    // being divided by.
    if (!(length >= 1e-6f))
        return fallback;
    return Vector3(d.x / length, 0.0f, d.z / length);
}

// A null actor gives a null task, so the callers below test the task alone before they touch the
// actor.
ITask* TaskOf(const Actor* actor)
{
    return actor != nullptr ? actor->GetCurrentTask() : nullptr;
}

bool TaskAllows(const Actor* actor)
{
    ITask* task = TaskOf(actor);
    return task != nullptr && task->CanTalk();
}

// The speak flags of the actor's task; false when it keeps no speak info.
bool SpeakFlagsOf(const Actor* actor, uint32_t* flags)
{
    // The flags are written on every path, as 0 when there is no speak info. FormConference
    // ignores the return value and relies on that: such an actor counts as one that may not walk.
    ITask* task = TaskOf(actor);
    TaskSpeak* speak = nullptr;
    if (task != nullptr)
        task->GetTaskSpeak(&speak);
    *flags = speak != nullptr ? speak->GetSpeakFlags() : 0;
    return speak != nullptr;
}

// The bounds are inclusive, so a point exactly on a face of the box is inside.
bool InBox(const Vector3& p, const Box3& box)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// A loaded conference names its members and counts those that joined.
bool IsConsistent(const ConferentionAnalyzer::Conference& c)
{
    // Recounts the joined members and compares both summaries with the result. With three members
    // of which two are active, nActive must be 2 and bActive true; with none active, 0 and false.
    int32_t joined = 0;
    for (int32_t i = 0; i < c.Members.Size(); ++i)
    {
        if (c.Members[i].pActor == nullptr)
            return false;
        joined += c.Members[i].bActive ? 1 : 0;
    }
    return c.nActive == joined && c.bActive == (joined > 0);
}

} // namespace

// ---- conferences ------------------------------------------------------------------------------

const ConferentionAnalyzer::Conference::Member* ConferentionAnalyzer::Conference::FindMember(const Actor* actor) const
{
    // A null actor matches nothing, even if an entry holds a null pActor.
    if (actor != nullptr)
        for (int32_t i = 0; i < Members.Size(); ++i)
            if (Members[i].pActor == actor)
                return &Members[i];
    return nullptr;
}

ConferentionAnalyzer::Conference::Member* ConferentionAnalyzer::Conference::FindMember(const Actor* actor)
{
    // The cast only removes the const added on this line; the object itself was reached through a
    // non-const pointer.
    return const_cast<Member*>(static_cast<const Conference*>(this)->FindMember(actor));
}

// The members of the previous use go too, and the slot has to be marked as used again afterwards,
// as FormConference does.
void ConferentionAnalyzer::Conference::Clear()
{
    *this = Conference();
}

float ConferentionAnalyzer::GetGroupRadius(int32_t size)
{
    static const float kRadius[] = {7.0f, 8.0f, 10.0f, 15.0f};
    // Sizes 2, 3 and 4 give 7, 8 and 10. Smaller sizes are treated as 2 and larger ones as
    // MAX_GROUP_SIZE. The table has four entries, so raising MAX_GROUP_SIZE above 5 needs more of
    // them.
    const int32_t i = size < 2 ? 0 : (size > MAX_GROUP_SIZE ? MAX_GROUP_SIZE - 2 : size - 2);
    return kRadius[i];
}

ConferentionAnalyzer::ConferentionAnalyzer(Manager* manager) : IComponent(manager)
{
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
}

ConferentionAnalyzer::~ConferentionAnalyzer()
{
    DeleteTemplates();
}

void ConferentionAnalyzer::UpdateAsync()
{
    // UpdateConferences does nothing once this counter has reached 5, so clearing it here lets the
    // pass run again.
    m_nFrameCount = 0;
    if (uint32_t(std::floor(GetAITime())) != m_nSecond)
        m_nSecondCount = 0;
}

bool ConferentionAnalyzer::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    if (kind != AI_EVENT_OBJECT_DESTROYED)
        return true;
    // The pointer is only compared: an object that is no member is never read.
    const void* object = first.GetPointer();
    if (object == nullptr)
        return true;
    // The Object base of each member is compared, because its address can differ from that of the
    // Actor. One match is enough to stop: RemoveActor goes through all the slots itself.
    for (Conference& c : m_Conferences)
        if (c.bUses)
            for (int32_t i = 0; i < c.Members.Size(); ++i)
                if (c.Members[i].pActor != nullptr && static_cast<const void*>(static_cast<const Object*>(c.Members[i].pActor)) == object)
                {
                    RemoveActor(c.Members[i].pActor);
                    return true;
                }
    return true;
}

// Null arguments widen the search: without a box every position matches, without an actor every
// conference in use does. The results come in slot order and include conferences that nobody has
// joined yet.
uint32_t ConferentionAnalyzer::FindConferences(Actor* actor, Conference** out, uint32_t max, const Box3* box)
{
    uint32_t count = 0;
    for (Conference& c : m_Conferences)
    {
        // A full output array ends the search, so a return value equal to max may mean that more
        // conferences match. A null array gives 0.
        if (count >= max || out == nullptr)
            break;
        if (!c.bUses)
            continue;
        if (box != nullptr && !InBox(c.vPosition, *box))
            continue;
        if (actor != nullptr && !c.In(actor))
            continue;
        out[count++] = &c;
    }
    return count;
}

// Joining never adds a member. FormConference must already have listed the actor with a place to
// stand; this only marks that entry as active. An actor that isn't listed, or has joined before,
// gets null.
ConferentionAnalyzer::Conference::Member* ConferentionAnalyzer::JoinConference(Actor* actor, Conference* conference)
{
    VESK_ASSERT_TEXT(actor != nullptr, "a != NULL");
    VESK_ASSERT_TEXT(conference != nullptr, "c != NULL");
    if (actor == nullptr || conference == nullptr || !conference->bUses || !conference->bPotential)
        return nullptr;
    Conference::Member* m = conference->FindMember(actor);
    if (m == nullptr || m->bActive)
        return nullptr;
    // nActive, bActive and the member's flag change together, since IsConsistent rejects a loaded
    // record in which they disagree. The first join takes nActive from 0 to 1, and bActive then
    // keeps the next formation pass from freeing the slot.
    ++conference->nActive;
    conference->bActive = true;
    m->bActive = true;
    return m;
}

void ConferentionAnalyzer::LeaveConference(Actor* actor, Conference* conference)
{
    // The load rebuilds the table; a conference that was freed meanwhile (a member left the
    // level) or given to others has nothing of this actor to leave.
    if (IsLoading() || actor == nullptr || conference == nullptr || !conference->bActive || !conference->bUses)
        return;
    Conference::Member* m = conference->FindMember(actor);
    if (m == nullptr || !m->bActive)
        return;
    // With two joined, the first to leave takes nActive to 1 and the conference goes on; the
    // second takes it to 0 and ends it. The slot stays in use until a formation pass frees it, and
    // the member stays listed, so it can join again until then.
    if (--conference->nActive <= 0)
    {
        conference->nActive = 0;
        conference->bActive = false;
    }
    m->bActive = false;
}

uint32_t ConferentionAnalyzer::GetConferenceIndex(const Conference* conference) const
{
    VESK_ASSERT_TEXT(conference >= m_Conferences && conference < m_Conferences + MAX_CONFS, "index < MAX_CONFS");
    // Pointer subtraction gives the slot number, so the pointer must come from m_Conferences;
    // GetConference is the reverse.
    return uint32_t(conference - m_Conferences);
}

ConferentionAnalyzer::Conference* ConferentionAnalyzer::GetConference(uint32_t index)
{
    VESK_ASSERT_TEXT(index < uint32_t(MAX_CONFS), "id < MAX_CONFS");
    // The range is tested again after the assert, so a bad index gives null. A valid index returns
    // the slot whether or not it is in use.
    return index < uint32_t(MAX_CONFS) ? &m_Conferences[index] : nullptr;
}

bool ConferentionAnalyzer::IsInConference(const Actor* actor) const
{
    // A freed slot can still hold its old member list, so bUses has to be tested before the
    // members mean anything.
    for (const Conference& c : m_Conferences)
        if (c.bUses && c.In(actor))
            return true;
    return false;
}

// One departure ends the conference for the remaining members as well. They stay in the list of
// the freed slot until FormConference clears it, and a later LeaveConference from them returns
// early because bUses is false.
void ConferentionAnalyzer::RemoveActor(Actor* actor)
{
    for (Conference& c : m_Conferences)
    {
        if (!c.bUses)
            continue;
        for (int32_t i = 0; i < c.Members.Size(); ++i)
            if (c.Members[i].pActor == actor)
            {
                c.Members.Erase(i);
                // The conference ends: nobody is in it any more.
                c.bUses = false;
                c.bActive = false;
                c.nActive = 0;
                // Leaves only the member loop, which must not go on over the list it has just
                // shortened; the outer loop still checks the other slots.
                break;
            }
    }
}

// ---- candidate tests --------------------------------------------------------------------------

bool ConferentionAnalyzer::IsPotentialActor(Actor* actor) const
{
    ITask* task = TaskOf(actor);
    // The actor is read only after the task test, which also rules out a null actor.
    return task != nullptr && task->CanTalk() && task->IsReadyToTalk() &&
           actor->GetAttentionLevel() == BaseNPC::ATTENTION_RELAX;
}

bool ConferentionAnalyzer::CanJoin(Actor* actor) const
{
    // A negative conference id keeps an actor out of every group.
    if (actor == nullptr || actor->GetConferenceId() < 0)
        return false;
    ITask* task = TaskOf(actor);
    return task != nullptr && task->CanTalk() && !IsInConference(actor) && task->IsReadyToTalk();
}

bool ConferentionAnalyzer::IsAtTaskPoint(Actor* actor) const
{
    ITask* task = TaskOf(actor);
    if (task == nullptr || !task->CanTalk() || !task->IsReadyToTalk())
        return false;
    uint32_t flags = 0;
    if (!SpeakFlagsOf(actor, &flags))
        return false;
    // Both are needed: the flag that ties the talk to the task's point, and a distance strictly
    // below TASK_POINT_DISTANCE.
    return (flags & SPEAK_AT_ANCHOR) != 0 &&
           Distance(actor->GetPositionRef(), task->GetTaskPosition()) < TASK_POINT_DISTANCE;
}

bool ConferentionAnalyzer::CanInitiate(Actor* actor) const
{
    ITask* task = TaskOf(actor);
    if (task == nullptr || !task->CanTalk() || task->IsTalking())
        return false;
    uint32_t flags = 0;
    if (!SpeakFlagsOf(actor, &flags))
        return false;
    // An initiator either may walk or already stands at its task point. An actor that is talking,
    // or has no speak info, was turned away above.
    return (flags & SPEAK_MAY_WALK) != 0 || IsAtTaskPoint(actor);
}

// ---- the formation pass -----------------------------------------------------------------------

void ConferentionAnalyzer::UpdateConferences(Actor* actor)
{
    // Returning here also skips the freeing of unjoined conferences, so they keep their slots
    // until a pass gets further.
    if (m_nFrameCount >= 5 || m_nSecondCount >= 10)
        return;

    // The candidates.
    BufArray<Actor*, 256> candidates;
    // With an actor, the candidates are its tactical neighbours; with null, all the actors of the
    // manager.
    if (actor != nullptr)
    {
        const TacticalData* group = actor->GetTacticalData();
        if (!TaskAllows(actor) || group == nullptr)
            return;
        for (int32_t i = 0; i < group->NumNeighbours(); ++i)
            if (Actor* k = group->GetNeighbour(i); k != nullptr && IsPotentialActor(k))
                candidates.PushBack(k);
    }
    else if (auto* actors = static_cast<ActorManager*>(GetComponentAt(GetManager(), COMPONENT_ACTOR_MANAGER)))
    {
        for (uint32_t i = 0; i < actors->NumActors(); ++i)
            if (Actor* k = actors->GetActor(i); k != nullptr && IsPotentialActor(k))
                candidates.PushBack(k);
    }

    // Nobody has joined these: they go.
    for (Conference& c : m_Conferences)
        if (!c.bActive)
            c.bUses = false;

    // The groups.
    BufArray<SmallGroup, 32> groups;
    // Actors already placed in a group of this pass, so that nobody ends up in two.
    BufArray<Actor*, 256> grouped;
    auto isGrouped = [&](const Actor* a) {
        for (uint32_t i = 0; i < grouped.Size(); ++i)
            if (grouped[i] == a)
                return true;
        return false;
    };
    // Grouping is greedy and follows candidate order: the first free candidate takes the
    // neighbours that fit, and later candidates get what is left. Unjoined conferences must be
    // freed before this, because CanJoin turns away anyone that IsInConference finds in a used
    // slot.
    for (uint32_t n = 0; n < candidates.Size(); ++n)
    {
        Actor* s = candidates[n];
        if (isGrouped(s) || !CanJoin(s))
            continue;
        const ActorProperties* sp = s->GetProperties();
        const TacticalData* sGroup = s->GetTacticalData();
        SmallGroup g;
        g.act[g.size++] = s;
        // Partners come from the neighbours of the starting actor, not from the candidate list,
        // and are tested with CanJoin.
        for (int32_t i = 0; sGroup != nullptr && sp != nullptr && i < sGroup->NumNeighbours(); ++i)
        {
            Actor* k = sGroup->GetNeighbour(i);
            if (k == nullptr || k == s || g.size >= MAX_GROUP_SIZE)
                continue;
            const ActorProperties* kp = k->GetProperties();
            // The test runs one way: the neighbour's mask against the starter's conference mask.
            // For example, 4 against 6 shares a bit and passes, while 1 against 6 does not.
            if (kp == nullptr || (kp->m_Mask & sp->m_ConferenceMask) == 0)
                continue;
            if (k->GetConferenceId() != s->GetConferenceId() || isGrouped(k) || !CanJoin(k))
                continue;
            bool listed = false;
            for (int32_t j = 0; j < g.size; ++j)
                listed = listed || g.act[j] == k;
            // Distance is measured to the starting actor only, so two partners on opposite sides
            // of it can be farther apart than GROUP_DISTANCE.
            if (listed || !(Distance(k->GetPositionRef(), s->GetPositionRef()) < GROUP_DISTANCE))
                continue;
            g.act[g.size++] = k;
        }
        // A starter that found no partner is not added to grouped, so a later candidate can still
        // pick it up.
        if (g.size < 2)
            continue;
        for (int32_t j = 0; j < g.size; ++j)
            grouped.PushBack(g.act[j]);
        groups.PushBack(g);
    }

    // The initiators: the one nearest the others, the first on a tie.
    for (uint32_t n = 0; n < groups.Size(); ++n)
    {
        SmallGroup& g = groups[n];
        VESK_ASSERT_TEXT(g.size > 1 && g.size <= MAX_GROUP_SIZE, "g.size > 1 && g.size <= MAX_GROUP_SIZE");
        int32_t best = -1;
        for (int32_t j = 0; j < g.size; ++j)
        {
            g.canInitiate[j] = CanInitiate(g.act[j]);
            // Infinity keeps members that can't initiate behind any that can.
            g.score[j] = std::numeric_limits<float>::infinity();
            if (g.canInitiate[j])
            {
                float sum = 0.0f;
                for (int32_t o = 0; o < g.size; ++o)
                    if (o != j)
                        sum += Distance(g.act[j]->GetPositionRef(), g.act[o]->GetPositionRef());
                g.score[j] = sum;
            }
            // The strict comparison keeps the earlier member on a tie: sums of 5, 4 and 4 choose
            // index 1.
            if (best < 0 || g.score[j] < g.score[best])
                best = j;
        }
        // If nobody can initiate, best remains 0 with an infinite score, so canInitiate has to be
        // checked again here.
        g.initiateActor = best >= 0 && g.canInitiate[best] ? g.act[best] : nullptr;
    }

    // A conference per group with an initiator, while slots are free.
    for (uint32_t n = 0; n < groups.Size(); ++n)
        if (groups[n].initiateActor != nullptr && !FormConference(groups[n]))
            return;
}

// False means only that no slot is free, which ends the pass. A group that can't meet for another
// reason returns true, so the next group still gets its turn.
bool ConferentionAnalyzer::FormConference(SmallGroup& g)
{
    Actor* initiator = g.initiateActor;
    ITask* task = TaskOf(initiator);
    if (task == nullptr || !task->CanTalk())
        return true;
    Conference* slot = nullptr;
    for (Conference& c : m_Conferences)
        if (!c.bUses)
        {
            slot = &c;
            break;
        }
    if (slot == nullptr)
        return false;

    // Without a navigation component both helpers below answer true, and points and ways are
    // accepted unchecked.
    INpcNavigation* navigate = ComponentInSlot<INpcNavigation>(GetManager());
    auto canStand = [&](const Vector3& p, Actor* asker) {
        if (navigate == nullptr)
            return true;
        NavigateInfo info;
        info.pAsker = asker;
        return navigate->CheckPoint(p, NAVIGATE_METHOD, &info);
    };
    auto simpleWay = [&](const Vector3& from, const Vector3& to, Actor* asker) {
        if (navigate == nullptr)
            return true;
        NavigateInfo info;
        info.pAsker = asker;
        return navigate->IsSimpleWay(from, to, NAVIGATE_METHOD, &info);
    };

    const Vector3 position = initiator->GetPositionRef();
    const Vector3 d = initiator->GetDirection();
    // The meeting point is tried in front of the initiator first, then at the same distance
    // behind. If both fail, the point behind is kept.
    Vector3 meeting = position + d * MEETING_DISTANCE;
    bool behind = false;
    bool standable = canStand(meeting, initiator);
    if (!standable)
    {
        meeting = position - d * MEETING_DISTANCE;
        behind = true;
        standable = canStand(meeting, initiator);
    }
    uint32_t flags = 0;
    SpeakFlagsOf(initiator, &flags);
    // Only an initiator that may walk needs a standable meeting point. One that stays at its task
    // point can go on without it.
    if ((flags & SPEAK_MAY_WALK) != 0 && !standable)
        return true;

    Conference& c = *slot;
    // The slot is touched only after the checks above, so a group turned away there leaves it
    // free. Clearing drops the members left from an earlier use.
    c.Clear();
    c.vPosition = meeting;
    // The radius follows the size of the candidate group and does not shrink if members drop out
    // below. It must be set before the member loop, because FindStandPoint searches with it.
    c.fRadius = GetGroupRadius(g.size);
    c.bUses = true;
    c.bPotential = true;

    Conference::Member& first = c.Members.PushBack();
    first.pActor = initiator;
    // The initiator keeps its present position and is placed first, so the spacing test measures
    // the walking members against it.
    first.vPosition = position;
    if ((flags & SPEAK_FACE_MEETING) != 0)
        first.vDirection = DirectionOfAngle(task->GetTaskDirection().Get());
    else
        first.vDirection = behind ? d : -d;

    // Compares a point with everyone placed so far, squared length against squared limit. Members
    // earlier in the group therefore have first claim on the space.
    auto farFromPlaced = [&](const Vector3& p) {
        for (int32_t i = 0; i < c.Members.Size(); ++i)
            if ((c.Members[i].vPosition - p).GetSquaredLength() < MIN_STAND_SPACING_SQ)
                return false;
        return true;
    };
    for (int32_t j = 0; j < g.size; ++j)
    {
        Actor* k = g.act[j];
        if (k == initiator)
            continue;
        ITask* kTask = TaskOf(k);
        if (kTask == nullptr || !kTask->CanTalk())
            continue;
        uint32_t kFlags = 0;
        SpeakFlagsOf(k, &kFlags);
        const Vector3 kPosition = k->GetPositionRef();
        if ((kFlags & SPEAK_MAY_WALK) != 0)
        {
            // Reach and way are tested from the meeting point before the costlier search for a
            // place to stand.
            if (!(Distance(meeting, kPosition) < GROUP_DISTANCE) || !simpleWay(meeting, kPosition, k))
                continue;
            Vector3 stand = kPosition;
            // A member already at its task point stays where it is; any other needs a point from
            // the tactical service, or it is left out.
            if (!IsAtTaskPoint(k) && !FindStandPoint(k, c, &stand))
                continue;
            // The chosen point can differ from the one tested above, so it needs its own spacing
            // and way tests.
            if (!farFromPlaced(stand) || !simpleWay(stand, kPosition, k))
                continue;
            Conference::Member& m = c.Members.PushBack();
            m.pActor = k;
            m.vPosition = stand;
            // A member standing exactly on the meeting point has no direction towards it and keeps
            // its current one.
            m.vDirection = HorizontalTowards(stand, meeting, k->GetDirection());
        }
        else
        {
            const Vector3 anchor = kTask->GetTaskPosition();
            // A member that may not walk takes part only from its own task point, so no way is
            // tested. A distance of exactly ANCHOR_REACH is still accepted.
            if (!IsAtTaskPoint(k) || Distance(anchor, meeting) > ANCHOR_REACH)
                continue;
            Conference::Member& m = c.Members.PushBack();
            m.pActor = k;
            m.vPosition = anchor;
            m.vDirection = (kFlags & SPEAK_FACE_MEETING) != 0
                               ? HorizontalTowards(anchor, meeting, DirectionOfAngle(kTask->GetTaskDirection().Get()))
                               : DirectionOfAngle(kTask->GetTaskDirection().Get());
        }
    }
    // An initiator left alone makes no conference. The slot is given back at once, and the next
    // group can use it in the same pass.
    if (c.Members.Size() <= 1)
        c.bUses = false;
    return true;
}

// ---- the save record --------------------------------------------------------------------------

bool ConferentionAnalyzer::Save(ISave* stream)
{
    utility::SerializerEx pass(GetManager());
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

bool ConferentionAnalyzer::Load(ILoad* stream)
{
    utility::SerializerEx pass(GetManager());
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

// Saving and loading share this routine, so the order of the Serialize calls is the record's
// format. Moving, adding or removing one makes existing records unreadable unless the version
// changes as well.
bool ConferentionAnalyzer::SaveLoad(utility::SerializerEx& pass)
{
    pass.CheckFourCC(SAVE_CODE);

    // The templates by name: a load asks for each again (reading files it has not yet read).
    uint8_t numTemplates = uint8_t(m_Templates.Size() < 255 ? m_Templates.Size() : 254);
    pass.Serialize(numTemplates);
    // A save writes at most 254, even with 300 templates, so 255 can only come from a damaged
    // record.
    if (pass.IsLoading() && !pass.HasError() && numTemplates == 255)
        pass.SetError("Loaded object is incorrect");
    for (uint32_t i = 0; i < numTemplates && !pass.HasError(); ++i)
    {
        BufString<32, 0> name;
        if (pass.IsSaving())
            name = m_Templates[i]->GetName();
        pass.Serialize(name);
        if (!pass.IsLoading() || pass.HasError())
            continue;
        BufString<32, 0> rooted;
        // A name that yields no request costs only a warning; the load goes on with the next name.
        const char* request = SavedTemplateName(name.Get(), rooted);
        if (request == nullptr)
            LogPrintf("WARNING: Can't load conference logic file: %s", name.Get());
        else if (m_Templates.Size() > 0)
            GetTemplate(request);
    }

    pass.CheckPoint('g');
    uint8_t slots = uint8_t(MAX_CONFS);
    pass.Serialize(slots);
    // The slot indexes below refer to a table of this size, so a record written with another
    // MAX_CONFS is refused.
    if (pass.IsLoading() && !pass.HasError() && slots != uint8_t(MAX_CONFS))
        pass.SetError("Loaded object is incorrect");

    uint32_t used = 0;
    if (pass.IsSaving())
        for (const Conference& c : m_Conferences)
            used += c.bUses ? 1 : 0;
    pass.Serialize(used);
    if (pass.IsLoading())
    {
        if (!pass.HasError() && used > uint32_t(MAX_CONFS))
            pass.SetError("Loaded object is incorrect");
        // All slots are freed before reading, because the record lists only those in use; the
        // slots it doesn't name must end up free.
        for (Conference& c : m_Conferences)
        {
            c.bUses = false;
            c.nActive = 0;
        }
    }

    // Shared by both directions, which keeps the field order of a member the same when saving and
    // loading.
    auto member = [](utility::SerializerEx& p, Conference::Member& m) {
        utility::ActorRef actor{&m.pActor};
        p.Serialize(actor);
        p.Serialize(m.vPosition);
        p.Serialize(m.vDirection);
        p.Serialize(m.bActive);
    };
    uint32_t next = 0;
    for (uint32_t n = 0; n < used && !pass.HasError(); ++n)
    {
        uint8_t index = 0;
        if (pass.IsSaving())
        {
            // Finds the next used slot in rising order. With slots 1 and 4 in use, used is 2 and
            // the indexes written are 1 and 4. The loop can't run past the table, since used was
            // counted from the same flags.
            while (!m_Conferences[next].bUses)
                ++next;
            index = uint8_t(next++);
        }
        pass.Serialize(index);
        if (pass.HasError())
            break;
        // The index comes from the record when loading, so it is checked before it selects a slot.
        if (index >= uint32_t(MAX_CONFS))
        {
            pass.SetError("Loaded object is incorrect");
            break;
        }
        // A load fills this local conference and copies it to the table only after it has passed
        // the checks below, so a half-read one never takes a slot.
        Conference loaded;
        Conference& c = pass.IsSaving() ? m_Conferences[index] : loaded;
        pass.CheckPoint('c');
        pass.Serialize(c.vPosition);
        if (pass.IsSaving())
            pass.SaveFixArray(c.Members, [&](utility::SerializerEx& p, const Conference::Member& m) {
                // The helper takes a non-const reference because it also loads, so a saved member
                // is passed as a copy.
                Conference::Member copy = m;
                member(p, copy);
            });
        else
            pass.LoadFixArray(c.Members, member);
        pass.Serialize(c.fRadius);
        pass.Serialize(c.bActive);
        pass.Serialize(c.bPotential);
        pass.Serialize(c.nActive);
        pass.Serialize(c.bUses);
        if (pass.IsLoading() && !pass.HasError())
        {
            // Only used conferences are written, so a record with bUses false is damaged, as is
            // one whose join counts don't add up.
            if (!c.bUses || !IsConsistent(c))
                pass.SetError("Loaded object is incorrect");
            else
                m_Conferences[index] = c;
        }
    }

    pass.CheckPoint('f');
    pass.Serialize(m_nFrameCount);
    pass.Serialize(m_nSecondCount);
    pass.Serialize(m_nSecond);
    pass.CheckSum();
    // Conferences read before the error are already in the table, so a failed load empties all of
    // it. A failed save leaves the table alone.
    if (pass.HasError() && pass.IsLoading())
        for (Conference& c : m_Conferences)
            c.Clear();
    return !pass.HasError();
}

// ---- stand points -------------------------------------------------------------------------------

// The tactical service finds the point round the meeting point within the conference's radius.
bool ConferentionAnalyzer::FindStandPoint(Actor* member, const Conference& conference, Vector3* out)
{
    auto* points = ComponentInSlot<IConferenceStandPoints>(GetManager());
    // Without the service the answer is false, and FormConference then leaves out any walking
    // member that is not at its task point.
    return points != nullptr && points->FindStandPoint(member, conference.vPosition, conference.fRadius, out);
}

} // namespace Vesk::kavrel::ai
