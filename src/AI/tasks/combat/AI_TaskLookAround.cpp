// The look-around task: the turn to the interesting point, the look at it, the ends and the
// record.
#include "AI/tasks/combat/AI_TaskLookAround.h"

#include <cmath>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskPointMemory.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Turns a guard on the spot to a remembered point, lets him look at it for a while and then
// finishes. Init settles the turning speed and enters the turning state; EnterState sets the NPC's
// policies, and SelectNextState decides when the turn gives way to the look and when the look
// ends. The heading taken on entering the turn stays in m_Angle, where the facing check and the
// noise test read it again, so F_HAS_DIRECTION must agree with it. Pause and Stop put back the
// speed settings that Init may have raised.
constexpr uint16_t DATA_VERSION = 0x1000;
constexpr float HALF_PI = 1.5707964f;
// Headings are kept in [0, 2pi) as floats: a noise exactly a quarter turn to one side or the
// other differs from the look by a quarter turn give or take this rounding.
constexpr float HEADING_ROUNDING = 0.00001f;
// A noise nearer to the guard than this (squared, horizontally) has no direction.
constexpr float NOISE_NEAR_SQUARED = 0.1f;
// Shorter vectors are not normalised, which keeps the division by the length away from zero.
constexpr float MIN_DIRECTION_LENGTH = 0.000001f;
// The condition text that holds the type name of the last sound heard.
constexpr uint32_t SOUND_NAME_REGISTER = 0;
// The sound type of a heard footstep.
constexpr uint32_t SOUND_TYPE_PLAYER_MOVEMENT = 1;
// The player's stance while he runs.
constexpr uint8_t STANCE_RUNNING = 2;
// Enemy information: seen, seen now; his position known.
constexpr uint32_t INFO_SEEN_NOW = EnemyInformation::F_SEE | EnemyInformation::F_SEE_NOW;
constexpr uint32_t INFO_KNOWS_POSITION = EnemyInformation::F_KNOW_POSITION;
// The voices: "what was that?" after a plain noise or a footstep, "who's there?" after another.
constexpr int32_t VOICE_HEARD_NOISE = 53;
constexpr int32_t VOICE_HEARD_SOMETHING = 12;
// All three player comparisons.
constexpr uint32_t COMPARE_ALL = CPB_KNOW_PLAYER | CPB_GUARDER_TERRITORY | CPB_ZONE_PRIORITY;

// Indexed by state - STATE_FIRST, so the order must follow the State enum. A new state needs its
// name here and a higher upper bound in GetStateName.
const char* const kStateNames[] = {"STATE_TURN_ON_POSITION", "STATE_INVESTIGATE_PLACE", "STATE_CASUAL_PAUSE"};

float UnitDraw()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

// The actor's enemy information on its current player, or null.
const EnemyInformation* CurrentInfo(const Actor* actor)
{
    const Player* player = actor != nullptr ? actor->GetEnemyPlayer() : nullptr;
    return player != nullptr ? actor->GetEnemyInfo(player->GetIndex()) : nullptr;
}

bool HasAll(const EnemyInformation* info, uint32_t bits)
{
    // Every requested bit must be set: with INFO_SEEN_NOW, an enemy that has F_SEE but not
    // F_SEE_NOW gives false. Missing information counts as no.
    return info != nullptr && (info->GetFlags() & bits) == bits;
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskLookAround, TaskLookAround::POOL_SIZE)

IBaseTaskData* NewTaskLookAround(Actor* actor, TaskDeclaration* declaration)
{
    return TaskLookAround::NewTask(actor, declaration);
}

TaskLookAround::TaskLookAround(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
    const float r1 = UnitDraw();
    const float r2 = UnitDraw();
    // The difference of two draws centres the jitter on zero and makes small values likelier than
    // large ones. Draws of 0.75 and 0.25 give 0.5 * 3 = 1.5 s, so that look lasts 9.5 s.
    m_TimeJitter = (r1 - r2) * JITTER_RANGE;
    // A declaration without this entry leaves the flag as it was initialised, which is off.
    const bool* stop = declaration != nullptr ? declaration->FindCustomBool("StopOnSeePlayer") : nullptr;
    if (stop != nullptr)
        m_Flags = *stop ? (m_Flags | F_STOP_ON_SEE_PLAYER) : (m_Flags & ~F_STOP_ON_SEE_PLAYER);
}

TaskLookAround::~TaskLookAround() = default;

// ---- lifecycle ----

void TaskLookAround::Init()
{
    // Without a point there is nothing to face, so the task fails before any state is entered.
    if (m_Parent == nullptr || pointmemory::InterestingPoint(m_Parent) == nullptr)
    {
        TaskFailed();
        return;
    }
    const int32_t attention = m_Parent->GetAttention();
    VESK_ASSERT_TEXT(attention >= 0 && attention < 3, "attention >= 0 && attention < 3");
    const ActorAttributes& settings = enemyinfo::ActorSettings();
    const float pauses[] = {settings.LookAroundPauseRelax, settings.LookAroundPauseGuarder, settings.LookAroundPauseAlarm};
    // The table is indexed by attention: 0 relaxed, 1 guarding, 2 alarmed. Any other value gives
    // no pause instead of a read past the array.
    m_PauseTime = attention >= 0 && attention < 3 ? pauses[attention] : 0.0f;

    StateTask::Init();

    Player* player = m_Parent->GetEnemyPlayer();
    if ((m_Flags & F_STOP_ON_SEE_PLAYER) != 0 && player != nullptr)
    {
        // A running player speeds up the turn whatever the guard knows about him; the zone check
        // below is separate.
        if (player->GetStance() == STANCE_RUNNING)
            m_Parent->SetMode(BaseNPC::MODE_FAST_TURN, true);
        const EnemyInformation* info = m_Parent->GetEnemyInfo(player->GetIndex());
        // A relaxed guard passes here even without enemy information. At attention 1 or 2 the
        // information must exist and lack the position, so an alarmed guard who knows where the
        // player is skips the zone check.
        if (attention == 0 || (info != nullptr && !info->HasFlag(INFO_KNOWS_POSITION)))
        {
            Manager* manager = m_Parent->GetManager();
            const auto* zones = dynamic_cast<const ZoneManager*>(GetComponentAt(manager, ZoneManager::ClassId));
            const Player* active = manager != nullptr ? manager->GetActivePlayer() : nullptr;
            if (zones != nullptr && active != nullptr && player->GetZoneVisitor() != nullptr)
            {
                // The reaction depends on the zone the player is in, the guard's form, the active
                // player's form and the player's state. If any part of the lookup is missing, the
                // turn keeps its normal speed.
                const int32_t reaction = zones->GetReaction(*player->GetZoneVisitor(), m_Parent->GetForm(),
                                                            int32_t(active->GetFormId()),
                                                            m_Parent->GetPlayerStateFlags(player));
                const ZoneManager::ReactionType* type = zones->GetReactionType(reaction);
                if (type != nullptr && (type->flags & ZoneManager::ReactionType::F_ALERT) != 0)
                {
                    m_Parent->SetTurnSpeedFactor(ALERT_TURN_FACTOR);
                    m_Parent->SetMode(BaseNPC::MODE_FAST_TRANSITION_OUT, true);
                }
            }
        }
    }
    // This comes last because entering the state orders the turn, and the speed settings should be
    // in place by then.
    SetState(STATE_TURN_ON_POSITION, true);
}

void TaskLookAround::ResetTurn()
{
    // The values are restored whether or not Init changed them, so calling this twice does no
    // harm.
    if (m_Parent == nullptr)
        return;
    m_Parent->SetMode(BaseNPC::MODE_FAST_TURN, false);
    m_Parent->SetTurnSpeedFactor(1.0f);
    m_Parent->SetMode(BaseNPC::MODE_FAST_TRANSITION_OUT, false);
}

// A newer task interrupting the look ends it: the task reports itself finished with success and
// the schedule drops it with that result; it is not stopped under the newer task, so the point
// stays interesting.
void TaskLookAround::Pause()
{
    StateTask::Pause();
    ResetTurn();
    TaskOver();
}

void TaskLookAround::Stop()
{
    // Marking the point here rather than at the end of the look means that an early end which goes
    // through Stop counts as an investigation too.
    pointmemory::MarkInvestigated(m_Parent, INVESTIGATED_KEEP_TIME);
    ResetTurn();
    StateTask::Stop();
}

// ---- notifications ----

bool TaskLookAround::IsNoiseFromBehind(const Vector3& position) const
{
    // When the point lay at the guard's feet there is no look direction, and m_Angle says nothing
    // about what is behind him.
    if ((m_Flags & F_HAS_DIRECTION) == 0 || m_Parent == nullptr)
        return false;
    // A noise at the guard's own place comes from no direction.
    const Vector3& at = m_Parent->GetPositionRef();
    // Height is ignored: a noise straight above or below counts as being at the guard's own place.
    const float x = position.x - at.x;
    const float z = position.z - at.z;
    if (x * x + z * z <= NOISE_NEAR_SQUARED)
        return false;
    // The noise is measured against the heading of the look, not against the body's present angle.
    // With a look heading of 0, a noise at 3.0 rad is behind and one at 1.5 rad is not.
    return utility::Angle::Difference(m_Angle.Get(), pointmemory::HeadingTo(at, position).Get()) >
           HALF_PI + HEADING_ROUNDING;
}

void TaskLookAround::OnNoise(const Vector3* position)
{
    // The position only decides whether he turns. The new target is the interesting point, which
    // EnterState reads afresh.
    if (position != nullptr && IsNoiseFromBehind(*position))
        SetState(STATE_TURN_ON_POSITION, true);
}

void TaskLookAround::OnCustomAnimationOver()
{
    // The end of the animation ends the look early, even before the look time is up. In other
    // states the event is ignored.
    if (m_State == STATE_INVESTIGATE_PLACE)
        TaskOver();
}

bool TaskLookAround::CheckPlayerChange(IPlayer* from, IPlayer* to)
{
    if ((m_Flags & F_STOP_ON_SEE_PLAYER) == 0)
        return true;
    return ComparePlayers(from, to, COMPARE_ALL, -1.0f);
}

// ---- states ----

void TaskLookAround::Stand()
{
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
}

// Sets up the NPC for the state just entered. The turning state may fail the task or move straight
// on to the look, so code after its early returns must not assume that the turn was ordered.
void TaskLookAround::EnterState(int32_t state)
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "npc != NULL");
    if (m_Parent == nullptr)
        return;
    switch (state)
    {
    case STATE_IDLE:
    case STATE_CASUAL_PAUSE:
        Stand();
        break;
    case STATE_TURN_ON_POSITION:
    {
        const Vector3* point = pointmemory::InterestingPoint(m_Parent);
        if (point == nullptr)
        {
            TaskFailed();
            return;
        }
        // A copy is taken so that the target stays the same through the calls below.
        const Vector3 target = *point;
        Vector3 direction = target - m_Parent->GetPositionRef();
        const float length = direction.GetLength();
        // Only the direction is scaled; length keeps the real distance for the test that follows.
        if (length > MIN_DIRECTION_LENGTH)
            direction = direction * (1.0f / length);
        if (length < NO_TURN_DISTANCE)
        {
            // The flag is cleared before the look begins, so a stale heading from an earlier turn
            // cannot make a noise seem to come from behind.
            m_Flags &= ~F_HAS_DIRECTION;
            SetState(STATE_INVESTIGATE_PLACE, true);
            return;
        }
        m_Flags |= F_HAS_DIRECTION;
        // The heading from the origin to the direction equals the heading from the guard to the
        // point.
        m_Angle = pointmemory::HeadingTo(Vector3(0.0f, 0.0f, 0.0f), direction);
        pointmemory::TurnTo(m_Parent, m_Angle);
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
        m_Parent->SetHeadTargetPosition(target);
        const logic::Conditions* conditions = m_Parent->GetConditions();
        const char* heard = conditions != nullptr ? conditions->GetString(SOUND_NAME_REGISTER) : nullptr;
        // The first voice needs one of these two sound names. Any other name, or no text at all,
        // gets the second voice.
        const bool noise =
            heard != nullptr && (std::strcmp(heard, "default") == 0 || std::strcmp(heard, "player_movement") == 0);
        m_Parent->HandleVoice(noise ? VOICE_HEARD_NOISE : VOICE_HEARD_SOMETHING, nullptr,
                              static_cast<const char*>(nullptr), false);
        break;
    }
    case STATE_INVESTIGATE_PLACE:
    {
        Stand();
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
        m_Parent->SetHeadParameter(0);
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        const char* animation = m_Declaration != nullptr ? m_Declaration->FindCustomString("AnimationName") : nullptr;
        // An animation takes the head over from the script policy set above. If the declaration
        // names none, the guard just stands and the look ends by time or by sight.
        if ((m_Flags & F_PLAY_ANIMATION) != 0 && animation != nullptr)
        {
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
            m_Parent->DoCustomAnimation(animation);
        }
        break;
    }
    default:
        VESK_ASSERT_TEXT(false, "FALSE");
        break;
    }
}

bool TaskLookAround::SeesPlayerByFootstep() const
{
    const MemoryObject* sound = pointmemory::First(m_Parent, MEMORY_SOUND);
    const Vector3* point = pointmemory::InterestingPoint(m_Parent);
    // The first remembered sound must be a footstep with a stored position; later entries are not
    // searched.
    if (sound == nullptr || point == nullptr || sound->GetData().m_Mask != SOUND_TYPE_PLAYER_MOVEMENT ||
        sound->GetData().m_Positions.Size() == 0)
        return false;
    const Vector3 d = sound->GetData().m_Positions[0] - *point;
    // The limit is squared, so the step must be less than 35 units from the point: 30 away gives
    // 900 and passes, 40 gives 1600 and fails. The player must also be seen at this moment.
    return d.x * d.x + d.y * d.y + d.z * d.z < FOOTSTEP_NEAR_SQUARED && HasAll(CurrentInfo(m_Parent), INFO_SEEN_NOW);
}

int32_t TaskLookAround::SelectNextState(int32_t state, float stateTime)
{
    // A change by name that was given a delay comes first.
    if (m_ChangeStateTimer.IsActive() && m_ChangeStateTimer.IsExpired())
    {
        // Stopping the timer makes the delayed change happen once; left running, it would force
        // the same state at each check.
        m_ChangeStateTimer.Stop();
        return m_PendingState;
    }
    switch (state)
    {
    case STATE_TURN_ON_POSITION:
        // The tolerance is in radians, a little over half a degree.
        if (m_Parent != nullptr && utility::Angle::Difference(m_Angle.Get(), m_Parent->GetAngle()) < FACING_TOLERANCE)
            return STATE_INVESTIGATE_PLACE;
        return state;
    case STATE_INVESTIGATE_PLACE:
        // The jitter moves this end to between 5 and 11 seconds after the look began.
        if (stateTime > LOOK_TIME + m_TimeJitter)
            return STATE_EXIT;
        if ((m_Flags & F_STOP_ON_SEE_PLAYER) != 0 && stateTime > SEE_PLAYER_DELAY && SeesPlayerByFootstep())
            return STATE_EXIT;
        return state;
    case STATE_CASUAL_PAUSE:
        // Going back through the turning state reads the point again, so a newer point is picked
        // up after the pause.
        return stateTime > m_PauseTime ? int32_t(STATE_TURN_ON_POSITION) : state;
    default:
        return state;
    }
}

void TaskLookAround::UpdateState(int32_t /*state*/, float /*stateTime*/)
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "npc != NULL");
    if (m_Parent == nullptr)
        return;
    const EnemyInformation* info = CurrentInfo(m_Parent);
    // Either seeing the player now or knowing his position is enough for the head to follow him,
    // which overrides the head policy chosen in EnterState.
    if (info == nullptr || !(HasAll(info, INFO_SEEN_NOW) || info->HasFlag(INFO_KNOWS_POSITION)))
        return;
    // Only a scripted stand is replaced. Any other body policy, such as that of a turn under way,
    // is left alone.
    if (m_Parent->GetStatus().dwPolicy[BaseNPC::BODY_POLICY] == BaseNPC::BODY_POLICY_SCRIPT_STAND)
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
}

const char* TaskLookAround::GetStateName(int32_t state)
{
    if (state < STATE_FIRST)
        return StateTask::GetStateName(state);
    if (state > STATE_CASUAL_PAUSE)
        return nullptr;
    return kStateNames[state - STATE_FIRST];
}

// ---- the record: the state task's, then the look's own block ----

bool TaskLookAround::SaveLoad(utility::SerializerEx& pass)
{
    // Saving and loading share this one sequence, so the two cannot drift apart. Changing the
    // order changes the record's layout.
    pass.Serialize(m_Angle);
    pass.Serialize(m_PauseTime);
    pass.Serialize(m_TimeJitter);
    pass.Serialize(m_Flags);
    // A time that is not a number would make each comparison with the state time false, and the
    // look or the pause would not end by time.
    if (pass.IsLoading() && !pass.HasError() && (!std::isfinite(m_PauseTime) || !std::isfinite(m_TimeJitter)))
        pass.SetError("A look-around's times are not numbers");
    return !pass.HasError();
}

bool TaskLookAround::Save(ISave* stream)
{
    // The base record comes first in the stream, and Load reads the two blocks in the same order.
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

bool TaskLookAround::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

} // namespace Vesk::kavrel::ai
