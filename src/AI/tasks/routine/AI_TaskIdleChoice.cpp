// What the idle guard does next: the time-outs of his activities, the activities that come first
// when they are due (custom animation, anchor, turning back, returning, teleporting), the weighted
// chance among the free ones, and the small choosers the states use (the anchor queue and the
// anchor, the next custom animation, the voice command, the patrol point).
#include "AI/tasks/routine/AI_TaskIdle.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Utility.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

// Entry i here, entry i of s_FreeActivityState and bit 1 << i of FreeActivity mean the same
// activity, so a change to one order must be made in all three. The entries add up to 1.05, and
// they are drawn from under a mask, so an entry is a weight and not the final chance of its
// activity.
const float TaskIdle::s_fStateProbability[NUM_FREE_ACTIVITIES] = {0.2f, 0.25f, 0.15f, 0.35f, 0.1f};
const int32_t TaskIdle::s_FreeActivityState[NUM_FREE_ACTIVITIES] = {
    STATE_IDLE_ANIMATION, STATE_CHANGE_POSITION, STATE_SMOKING, STATE_CONFERENCE, STATE_USE_ANCHOR};

namespace
{
enum FreeActivity : uint32_t
{
    FREE_IDLE_ANIMATION = 0x1,
    FREE_PATROL_POINT = 0x2,
    FREE_SMOKING = 0x4,
    FREE_CONFERENCE = 0x8,
    FREE_ANCHOR = 0x10,
};
// Position of the conversation in the two tables, matching its bit: 1 << 3 is 0x8.
constexpr uint32_t FREE_CONFERENCE_INDEX = 3;

// A state left with a failure waits this long before it is tried again.
constexpr float FAILED_RETRY_TIME = 15.0f;
// Shared by the custom animation check and the turning-back check, so a guard near his post who is
// not turned well enough for the one is due for the other, if his flags allow it.
constexpr float IN_PLACE_ANGLE = 0.01f;
constexpr float PARTNER_IN_PLACE = 20.0f;
constexpr float PARTNER_POST_DISTANCE = 5.0f;
constexpr float PARTNER_POST_ANGLE = 0.1f;
constexpr float FIND_ANCHOR_HEIGHT = 50.0f;
constexpr uint32_t PATROL_FIELD_MODE = 0x3A0;
constexpr uint32_t STAND_TEST = 61;
// The character's stand type while it stands upright (1 is crouched): the standing body pose a
// smoke needs.
constexpr uint8_t STANDING_POSE = 0;

// Scales a Rand() of 0 to 32767 to an index from 0 to n - 1. The factor 0.9999 keeps the top value
// below n: for n = 5 and 32767 the product is 4.9995, which is cut to 4.
int32_t UniformIndex(int32_t n)
{
    return int32_t(float(Rand()) / 32767.0f * 0.9999f * float(n));
}

// Writes the highest byte first, so 0x41424344 becomes "ABCD". The buffer needs five characters,
// the last for the terminator.
void UidText(uint32_t uid, char out[5])
{
    for (int i = 0; i < 4; ++i)
        out[i] = char((uid >> (24 - 8 * i)) & 0xFF);
    out[4] = 0;
}
} // namespace

// ---- conditions ----

float TaskIdle::DistanceToPost() const
{
    // Without an actor the distance is 0, so the callers take the guard to be at his post.
    return m_Parent != nullptr ? npcmove::AIDistance(m_Parent->GetPositionRef(), m_Position) : 0.0f;
}

bool TaskIdle::IsFacingPost(float tolerance) const
{
    return GetAngleToDirection() < tolerance;
}

// True when the guard is near his post, faces its direction and, if he has a connected actor, both
// are ready to play together. SelectNextState asks this before anything else an idle guard may do.
bool TaskIdle::CanPlayCustomAnimation()
{
    if ((m_ConfigFlags & CF_CUSTOM_ANIMATION) == 0)
        return false;
    // A guard out of place is refused here, which lets the later steps of SelectNextState turn him
    // or walk him back first.
    if (DistanceToPost() > m_fConfigSpawnPlaceLimit || !IsFacingPost(IN_PLACE_ANGLE))
        return false;
    if (m_ConnectedActor == nullptr)
        return true;
    if ((m_RunFlags & RF_PARTNER_LEFT) != 0)
        return false;
    Actor* partner = m_ConnectedActor;
    if (partner->IsDead() || (partner->GetActorFlags() & 0x1) != 0)
        return false;
    // HasTasks must come first: with an empty schedule there is no current task to compare.
    if (!HasTasks(partner) || !m_Parent->HasSameCurrentTask(partner))
        return false;
    TaskIdle* idle = FromComrade(partner);
    VESK_ASSERT_TEXT(idle != nullptr, "idle != NULL");
    if (idle == nullptr)
        return false;
    // The partner is still walking, so a joint animation would start without him in place.
    if (idle->m_State == STATE_CHANGE_POSITION || idle->m_State == STATE_RETURN_SPAWN_PLACE)
        return false;
    // This guard stands at his own post, closely.
    return DistanceToPost() <= PARTNER_POST_DISTANCE && IsFacingPost(PARTNER_POST_ANGLE);
}

// Having no connected actor counts as in place, so that a lone guard's teleport is not held up. A
// partner who is dead or busy with another task counts as out of place.
bool TaskIdle::IsPartnerInPlace()
{
    Actor* partner = m_ConnectedActor;
    if (partner == nullptr)
        return true;
    if (partner->IsDead() || !HasTasks(partner) || !m_Parent->HasSameCurrentTask(partner))
        return false;
    TaskIdle* idle = FromComrade(partner);
    if (idle == nullptr)
        return false;
    // The partner is measured against his own post, not against this guard's.
    return npcmove::AIDistance(partner->GetPositionRef(), idle->GetTaskPosition()) <= PARTNER_IN_PLACE;
}

// Governs the early anchor step of SelectNextState and the skipping of the interval, not the
// weighted draw. With a queue it holds only for a guard who returns to his post with a noise below
// 1: the default noise of 20 makes it false.
bool TaskIdle::IsAnchorUseAllowed() const
{
    if ((m_ConfigFlags & CF_CAN_USE_ANCHORS) == 0)
        return false;
    if (m_AnchorQueue.Size() == 0)
        return true;
    return (m_ConfigFlags & CF_RETURN_SPAWN_PLACE) != 0 && m_fConfigReturnPlaceNoise < 1.0f;
}

// Keeps a state that has just failed from being tried again at each choice. A set bit in the
// history's leave flags allows it at once; otherwise FAILED_RETRY_TIME must have passed. The range
// test protects the shift and covers a task without a history.
bool TaskIdle::WasLeftWell(int32_t state)
{
    const bool leftWell = m_History != nullptr && state >= 0 && state < MAX_STATES &&
                          (m_History->leaveFlags & (1u << uint32_t(state))) != 0;
    return leftWell || CanEnterState(state, FAILED_RETRY_TIME);
}

bool TaskIdle::CanUseAnchor()
{
    if ((m_ConfigFlags & CF_CAN_USE_ANCHORS) == 0)
        return false;
    // A chosen anchor, or a walk a door has interrupted, need not wait for the interval again. The
    // wait after a failure below still applies to both.
    const bool skipInterval =
        (IsAnchorUseAllowed() && m_ChosenAnchor != nullptr) || (m_RunFlags & RF_DOOR_INTERRUPTED) != 0;
    if (!skipInterval && !CanEnterState(STATE_USE_ANCHOR, m_fUseAnchorInterval))
        return false;
    return WasLeftWell(STATE_USE_ANCHOR);
}

// Turning makes sense only near the post; farther off, the walk back has to come first. The flag
// is not part of CF_DEFAULTS, so it must be configured.
bool TaskIdle::MustRestoreSpawnDirection()
{
    return (m_ConfigFlags & CF_RESTORE_SPAWN_DIRECTION) != 0 && DistanceToPost() <= m_fConfigSpawnPlaceLimit &&
           !IsFacingPost(IN_PLACE_ANGLE);
}

// With a start waypoint the guard walks to that point and not to the post itself;
// MustTeleportSpawnPlace then covers the rest of the way.
const Vector3& TaskIdle::GetReturnPoint() const
{
    return m_ConfigStartWayPoint != nullptr ? m_ConfigStartWayPoint->GetPosition() : m_Position;
}

bool TaskIdle::MustReturnSpawnPlace()
{
    if ((m_ConfigFlags & CF_RETURN_SPAWN_PLACE) == 0 || m_Parent == nullptr)
        return false;
    const bool keepRoom = (m_ConfigFlags & CF_DONT_LEAVE_ROOM) != 0;
    // A guard bound to his room is judged by the room and not by the distance. With the default
    // limit of 150 he may stand 400 away in the post's room and stay there, but has to return from
    // another room. A limit of 5 brings the distance tests back for him.
    if (!(keepRoom && m_fConfigSpawnPlaceLimit >= 10.0f))
    {
        const Vector3& at = m_Parent->GetPositionRef();
        if (npcmove::AIDistance(at, GetReturnPoint()) <= m_fConfigSpawnPlaceLimit)
            return false;
        // With a start waypoint, being near either the waypoint or the post is enough.
        if (m_ConfigStartWayPoint != nullptr && npcmove::AIDistance(at, m_Position) <= m_fConfigSpawnPlaceLimit)
            return false;
    }
    if (!WasLeftWell(STATE_RETURN_SPAWN_PLACE))
        return false;
    if (keepRoom && m_fConfigSpawnPlaceLimit > 10.0f && m_Parent->GetRoom() == m_PostRoom)
        return false;
    return true;
}

// Second half of the return by a start waypoint: the guard has reached the waypoint but is still
// at least the limit away from his post. Without a start waypoint it never applies.
bool TaskIdle::MustTeleportSpawnPlace()
{
    if ((m_ConfigFlags & CF_RETURN_SPAWN_PLACE) == 0 || m_ConfigStartWayPoint == nullptr || m_Parent == nullptr)
        return false;
    const Vector3& at = m_Parent->GetPositionRef();
    if (npcmove::AIDistance(at, m_Position) < m_fConfigSpawnPlaceLimit)
        return false;
    if (npcmove::AIDistance(at, m_ConfigStartWayPoint->GetPosition()) > m_fConfigSpawnPlaceLimit)
        return false;
    // A connected guard waits at the waypoint until his partner is at his own post.
    return IsPartnerInPlace();
}

// Says only that this guard may talk now. Whether a conversation can be formed is found out by
// TryStartConference.
bool TaskIdle::CanConference()
{
    return m_ConfigConfTemplate != nullptr && CanEnterState(STATE_CONFERENCE, m_fConferenceInterval) &&
           !m_Parent->IsUsingCustomAnimation() && (m_ConfigFlags & CF_CAN_SPEAK) != 0;
}

bool TaskIdle::CanSmoke()
{
    if ((m_ConfigFlags & CF_CAN_SMOKE) == 0 || !CanEnterState(STATE_SMOKING, m_fSmokeInterval))
        return false;
    return m_Parent->GetBaseActorState().StandType == STANDING_POSE &&
           m_Parent->GetStatus().dwStatusKind == BaseNPC::STATUS_STAND &&
           !m_Parent->IsUsingCustomAnimation();
}

bool TaskIdle::CanIdleAnimation()
{
    if ((m_ConfigFlags & CF_CAN_IDLE_ANIMATION) == 0 || m_Parent->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR))
        return false;
    // Delays the first animation by the remainder of the interval over 20: an interval of 50 asks
    // for 10 of active time, one of 20 or 0 for none. The full interval is checked separately
    // below.
    if (IDifficultTask::GetActiveTime() < std::fmod(m_fIdleAnimationInterval, 20.0f))
        return false;
    // The guard must have stood in the plain idle state for 2 seconds, so animations do not follow
    // directly on another activity.
    if (m_State != STATE_IDLE || GetStateTime(STATE_IDLE) < 2.0f)
        return false;
    if (!CanEnterState(STATE_IDLE_ANIMATION, m_fIdleAnimationInterval))
        return false;
    return (m_ConfigFlags & CF_CUSTOM_ANIMATION) == 0 && !m_Parent->IsUsingCustomAnimation();
}

// Besides its own interval, a walk waits 5 seconds after a conversation or its preparation, so the
// guard does not stroll off at once.
bool TaskIdle::CanPatrolPoint()
{
    return (m_ConfigFlags & CF_CAN_PATROL_POINT) != 0 &&
           CanEnterState(STATE_CHANGE_POSITION, m_fPatrolPointInterval) && CanEnterState(STATE_CONFERENCE, 5.0f) &&
           CanEnterState(STATE_PREPARE_CONFERENCE, 5.0f) && !m_Parent->IsUsingCustomAnimation();
}

// Evaluates the conditions afresh at each call; the draw in SelectNextState takes its candidates
// from the result.
uint32_t TaskIdle::GetFreeActivityMask()
{
    uint32_t mask = 0;
    if (CanIdleAnimation())
        mask |= FREE_IDLE_ANIMATION;
    if (CanPatrolPoint())
        mask |= FREE_PATROL_POINT;
    if (CanSmoke())
        mask |= FREE_SMOKING;
    if (CanConference())
        mask |= FREE_CONFERENCE;
    if (CanUseAnchor())
        mask |= FREE_ANCHOR;
    return mask;
}

// ---- the choice ----

int32_t TaskIdle::SelectNextState(int32_t state, float stateTime)
{
    // An invitation comes before the switch and so overrides whatever state the guard is in.
    if ((m_RunFlags & RF_INVITED) != 0)
        return STATE_PREPARE_CONFERENCE;
    // Only STATE_IDLE goes on to the choice below. A state with a time-out falls back to idle, and
    // the next activity is then chosen by a later call.
    switch (state)
    {
    case STATE_IDLE:
        break;
    case STATE_CHANGE_POSITION:
        return stateTime > 10.0f ? int32_t(STATE_IDLE) : state;
    case STATE_OPEN_DOOR:
    case STATE_THINKING:
    case STATE_CHECK_CLOSED_DOOR:
        return stateTime > 5.0f ? int32_t(STATE_IDLE) : state;
    case STATE_SMOKING:
        return stateTime > m_fSmokeDuration ? int32_t(STATE_IDLE) : state;
    case STATE_PREPARE_CONFERENCE:
        return stateTime > 10.0f ? int32_t(STATE_IDLE) : state;
    // The remaining states have no time-out here and go on until something else ends them.
    default:
        return state;
    }

    // The order of these checks is the priority. The custom animation needs a guard in place, so
    // it fails by itself when he is not; a chosen anchor comes before turning and returning, so he
    // is not sent to his post first.
    if (CanPlayCustomAnimation())
        return STATE_PLAY_CUSTOM_ANIMATION;
    if (IsAnchorUseAllowed() && m_ChosenAnchor != nullptr && CanUseAnchor())
        return STATE_USE_ANCHOR;
    if (MustRestoreSpawnDirection())
        return STATE_RESTORE_SPAWN_DIRECTION;
    if (MustReturnSpawnPlace())
        return STATE_RETURN_SPAWN_PLACE;
    if (MustTeleportSpawnPlace())
        return STATE_TELEPORT_TO_SPAWN_PLACE;

    VESK_ASSERT_TEXT(std::accumulate(s_fStateProbability, s_fStateProbability + NUM_FREE_ACTIVITIES, 0.0f) > 0.0f,
                     "std::accumulate(s_fStateProbability, s_fStateProbability + _countof(s_fStateProbability), "
                     "float(0.0f)) > 0.0f");
    uint32_t mask = GetFreeActivityMask();
    if (mask == 0)
        return STATE_IDLE;
    int32_t chosen = utility::ChooseByProbability(mask, NUM_FREE_ACTIVITIES, s_fStateProbability);
    if (chosen < 0)
        return STATE_IDLE;
    // The other activities depend on this guard alone and can be entered directly.
    if (uint32_t(chosen) != FREE_CONFERENCE_INDEX)
        return s_FreeActivityState[chosen];

    VESK_ASSERT_TEXT(CanConference(), "CanConference ()");
    // A nonzero result is taken as the next state; 0 means that no conversation came about.
    const int32_t conference = TryStartConference();
    if (conference != 0)
        return conference;
    // No conversation could be formed: the other free activities share the chance.
    mask &= ~FREE_CONFERENCE;
    if (mask == 0)
        return STATE_IDLE;
    // Drawn once more without the conversation: a mask of 0x9 becomes 0x1, which leaves the idle
    // animation alone.
    chosen = utility::ChooseByProbability(mask, NUM_FREE_ACTIVITIES, s_fStateProbability);
    return chosen < 0 ? int32_t(STATE_IDLE) : s_FreeActivityState[chosen];
}

// ---- the anchor queue and the anchor ----

void TaskIdle::ReadAnchorQueue(const utility::VariantTableParams* params)
{
    // Emptied first, so reading the parameters again replaces the queue instead of adding to it.
    m_AnchorQueue.Clear();
    auto* anchors = m_Parent != nullptr
                        ? dynamic_cast<AnchorManager*>(GetComponentAt(m_Parent->GetManager(), AnchorManager::ClassId))
                        : nullptr;
    // Reads AnchorQueue0 to AnchorQueue15 and stops at the first key that is missing or unusable.
    // If 0 and 1 are good and 2 is unknown, the queue holds two anchors even when 3 would be good.
    // The bound equals the capacity of the array, so PushBack cannot overflow it.
    for (int32_t i = 0; i < MAX_ANCHOR_QUEUE; ++i)
    {
        char key[32];
        std::snprintf(key, sizeof(key), "AnchorQueue%d", int(i));
        uint32_t uid = 0;
        if (!ReadUid(params, key, &uid))
            break;
        char uidText[5];
        UidText(uid, uidText);
        Anchor* anchor = anchors != nullptr ? anchors->FindAnchor(uid) : nullptr;
        if (anchor == nullptr)
        {
            LogWarning("WARNING: Can't find anchor with uid %s. Actor <%s>", uidText, NpcName());
            break;
        }
        IAnchor* kind = anchor->GetAnchorClass();
        if (kind == nullptr)
        {
            LogWarning("WARNING: Anchor with uid %s is incorrect. Actor <%s>", uidText, NpcName());
            break;
        }
        if ((kind->GetFlags() & IAnchor::F_USE_IN_IDLE) == 0)
        {
            LogWarning("WARNING: Anchor with uid %s impossible to use at idle. Actor <%s>", uidText,
                       NpcName());
            break;
        }
        if (!kind->IsUseGroup(anchor, m_Parent))
        {
            LogWarning("WARNING: Actor <%s> can't use anchor with uid %s", NpcName(), uidText);
            break;
        }
        m_AnchorQueue.PushBack(anchor);
    }
    if (m_AnchorQueue.Size() > 0)
    {
        m_AnchorQueueIndex = 0;
        m_ConfigFlags |= CF_ANCHOR_QUEUE;
    }
}

// A queue decides alone when there is one. Otherwise the chosen anchor is taken if it is free, and
// last a random one from those around the post. Null means there is nothing to use now, so callers
// must expect it.
Anchor* TaskIdle::ChooseAnchor()
{
    if (m_AnchorQueue.Size() > 0)
    {
        // RF_USE_LAST_ANCHOR picks the end of the queue whatever the index says. An index beyond
        // the queue falls back to the first anchor.
        Anchor* queued = (m_RunFlags & RF_USE_LAST_ANCHOR) != 0
                             ? m_AnchorQueue[m_AnchorQueue.Size() - 1]
                             : m_AnchorQueue[m_AnchorQueueIndex < m_AnchorQueue.Size() ? m_AnchorQueueIndex : 0];
        // Guards may share a queue: the anchor another of them holds is none to take now (two
        // users on one bench); the queue stays where it is and the anchor is tried again later.
        if (queued != nullptr && queued->IsBinded() && !IsAnchorBound(queued))
            return nullptr;
        return queued;
    }
    if ((m_ConfigFlags & CF_CAN_USE_ANCHORS) != 0 && m_ChosenAnchor != nullptr && !m_ChosenAnchor->IsBinded())
        return m_ChosenAnchor;
    auto* anchors = dynamic_cast<AnchorManager*>(GetComponentAt(m_Parent->GetManager(), AnchorManager::ClassId));
    if (anchors == nullptr)
        return nullptr;
    Anchor* found[MAX_FOUND_ANCHORS];
    // The search is centred on the post and not on the guard, so wandering does not carry him from
    // anchor to anchor away from it.
    uint32_t count = anchors->FindAnchorsInRadius(m_Position, IAnchor::F_USE_IN_IDLE, found, MAX_FOUND_ANCHORS,
                                                  m_fFindAnchorRadius, true);
    // Usable anchors are moved to the front of the same array. kept never exceeds i, so no entry
    // is overwritten before it has been read.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Anchor* anchor = found[i];
        // If the last used anchor is the only one in reach, nothing is left and the method returns
        // null.
        if ((m_ConfigFlags & CF_DONT_REPEAT_ANCHORS) != 0 && anchor == m_LastUsedAnchor)
            continue;
        IAnchor* kind = anchor->GetAnchorClass();
        if (kind == nullptr || !kind->IsUseGroup(anchor, m_Parent))
            continue;
        found[kept++] = anchor;
    }
    if (kept == 0)
        return nullptr;
    if (kept == 1)
        return found[0];
    // A current anchor that is not yet the last used one is kept while it remains a candidate,
    // instead of drawing a new one on each call.
    if ((m_ConfigFlags & CF_DONT_REPEAT_ANCHORS) != 0 && m_CurrentAnchor != nullptr &&
        m_CurrentAnchor != m_LastUsedAnchor && std::find(found, found + kept, m_CurrentAnchor) != found + kept)
        return m_CurrentAnchor;
    const int32_t n = UniformIndex(int32_t(kept));
    VESK_ASSERT_TEXT(n >= 0 && n < int32_t(kept), "n>=0 && n<count");
    return found[std::clamp(n, 0, int32_t(kept) - 1)];
}

// ---- custom animations ----

int32_t TaskIdle::ChooseNextCustomAnimation()
{
    const int32_t count = m_NumCustomAnimations;
    const int32_t current = m_CustomAnimationIndex;
    if (count <= 0)
        return 0;
    // Plain order with a wrap: of three animations, 2 is followed by 0.
    if ((m_ConfigFlags & CF_RANDOM_ANIMATIONS) == 0)
        return (current + 1) % count;
    if ((m_ConfigFlags & CF_RANDOMIZE_ORDER) != 0)
    {
        if (count < 2)
            return 0;
        // The animation just played is noted, and the next one comes from those not yet noted.
        // With three animations starting at 0: the list is [0] and 2 is drawn, then [0, 2] leaves
        // 1, then the list is full and is cleared.
        if (m_OrderCustomAnimation.Size() < MAX_CUSTOM_ANIMATIONS)
            m_OrderCustomAnimation.PushBack(current);
        // Must happen before the free ones are gathered: it keeps the list shorter than count, so
        // at least one animation is free and numFree - 1 below is not negative. The new round may
        // begin with the animation just played.
        if (m_OrderCustomAnimation.Size() >= count)
            m_OrderCustomAnimation.Clear();
        int32_t free[MAX_CUSTOM_ANIMATIONS];
        int32_t numFree = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            bool used = false;
            for (int32_t k = 0; k < m_OrderCustomAnimation.Size(); ++k)
                used = used || m_OrderCustomAnimation[k] == i;
            if (!used)
                free[numFree++] = i;
        }
        return free[std::clamp(UniformIndex(numFree), 0, numFree - 1)];
    }
    if ((m_ConfigFlags & CF_DONT_REPEAT_ANIMATION) != 0)
    {
        if (count < 2)
            return 0;
        VESK_ASSERT_TEXT(m_OrderCustomAnimation.Size() == 0, "m_OrderCustomAnimation.Size() == 0");
        // Draws from one fewer and steps over the current one: with count 4 and current 1, the
        // draws 0, 1 and 2 give the animations 0, 2 and 3.
        const int32_t k = std::clamp(UniformIndex(count - 1), 0, count - 2);
        return k < current ? k : k + 1;
    }
    return std::clamp(UniformIndex(count), 0, count - 1);
}

// ---- voice commands ----

void TaskIdle::PlayVoiceCommand()
{
    // Picks the next command either in configured order or at random without repeats within a
    // round, then hands it to PlayVoiceCommandAt, which does the bookkeeping for both ways.
    const int32_t count = m_ConfigVoiceCommands.Size();
    if (count == 0)
        return;
    int32_t index = 0;
    if ((m_VoiceFlags & VF_RANDOM_COMMANDS) != 0)
    {
        // One bit for each configured command: three commands give 0x7. When all of them are used,
        // a new round starts, and it may begin with the command played last.
        const uint32_t all = (1u << uint32_t(count)) - 1u;
        if ((m_UsedVoiceCommands & all) == all)
            m_UsedVoiceCommands = 0;
        float chances[MAX_VOICE_COMMANDS];
        for (int32_t i = 0; i < count; ++i)
            chances[i] = 1.0f / float(count);
        index = utility::ChooseByProbability(~m_UsedVoiceCommands & all, uint32_t(count), chances);
        VESK_ASSERT_TEXT(index != -1, "result != utility::PROBABILITY_DWORD_EMPTY");
        if (index < 0)
            return;
    }
    else
        index = m_LastVoiceCommand == NO_VOICE_COMMAND ? 0 : (m_LastVoiceCommand + 1) % count;
    PlayVoiceCommandAt(index);
}

void TaskIdle::PlayVoiceCommandAt(int32_t index)
{
    VESK_ASSERT_TEXT(index >= 0 && index < m_ConfigVoiceCommands.Size(),
                     "index >= 0 && index < m_ConfigVoiceCommands.Size()");
    VESK_ASSERT_TEXT(index < 8, "index < 8");
    if (index < 0 || index >= m_ConfigVoiceCommands.Size())
        return;
    // The old voice is stopped before its handle is overwritten, since the task keeps only one.
    if (IsOwnVoicePlaying())
        StopOwnVoice();
    m_VoiceHandle = m_Parent->PlayCustomVoice(m_ConfigVoiceCommands[index].Get());
    m_LastVoiceCommand = uint8_t(index);
    m_UsedVoiceCommands |= 1u << uint32_t(index);
    // The interval to the next command counts from the start of this one.
    m_VoiceTimer.SetLimit(m_fIdleSoundInterval);
    m_VoiceTimer.Start();
}

// ---- patrol points ----

bool TaskIdle::FindPatrolPoint(Vector3* out)
{
    // A patrol walk that was interrupted by a door goes on to its stored end, without a new
    // search.
    if ((m_RunFlags & RF_DOOR_PATROL_POINT) != 0)
    {
        *out = m_DoorWalkEnd;
        return true;
    }
    Manager* manager = m_Parent->GetManager();
    auto* field = dynamic_cast<TacticalField*>(GetComponentAt(manager, TacticalField::ClassId));
    auto* service = dynamic_cast<TacticalService*>(GetComponentAt(manager, TacticalService::ClassId));
    auto* navigate = dynamic_cast<NavigateService*>(GetComponentAt(manager, NavigateService::ClassId));
    if (field == nullptr || service == nullptr || navigate == nullptr)
        return false;
    const Vector3& at = m_Parent->GetPositionRef();
    // The box reaches at least 10 beyond the longest allowed step: a best step of 100 gives 150
    // against 140, and one of 200 gives 250 against 240.
    const float half = std::max(m_fPatrolPointBestStep + 50.0f, 150.0f);
    Box3 region;
    region.min = Vector3(at.x - half, at.y - 20.0f, at.z - half);
    region.max = Vector3(at.x + half, at.y + 20.0f, at.z + half);
    // The field stays locked until Unlock at the end; an early return added in between would leave
    // it locked.
    field->Lock(m_Parent, region, PATROL_FIELD_MODE);
    // The box lies around the guard, but this ties the points to the post, so that repeated walks
    // do not drift away from it.
    field->SetFixPoint(m_Position, m_fConfigPatrolPointRadius, 0.1f);
    // The default step of 100 allows 60 to 140; a step of 30 would give a negative minimum, which
    // is raised to 0.
    const float fMin = std::max(0.0f, m_fPatrolPointBestStep - 40.0f);
    const float fMax = m_fPatrolPointBestStep + 40.0f;
    VESK_ASSERT_TEXT(fMax >= fMin, "fMax >= fMin");
    const bool keepRoom = (m_ConfigFlags & CF_DONT_LEAVE_ROOM) != 0;
    if (keepRoom)
        field->SetRoomLimit(m_PostRoom);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    const TacticalService::Result best = service->FindOptimalPoint(at, fMin, fMax, 20.0f, fMax, field, &filter);
    bool found = false;
    if (best.found && navigate->CheckPoint(best.point, STAND_TEST, nullptr))
    {
        // The random offset varies the goal between walks that find the same best point.
        Vector3 offset;
        navigate->GetRandomPointNearWayPoint(offset, best.point, 40.0f, nullptr);
        const Vector3 point = best.point + offset;
        auto* world = dynamic_cast<WorldWrapper*>(GetComponentAt(manager, WorldWrapper::ClassId));
        // The offset may have moved the point through a wall, so the room is checked again for the
        // final point. Without the world component a guard bound to his room gets no point; out is
        // written only on success.
        if (!keepRoom || (world != nullptr && world->GetRoomId(point) == m_PostRoom))
        {
            *out = point;
            found = true;
        }
    }
    field->Unlock();
    return found;
}

} // namespace Vesk::kavrel::ai
