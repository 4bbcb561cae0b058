// The idle task: construction, its parameters, and what each of its states does on entering,
// while it lasts and on leaving; doors, sounds, the connected actor and the spawn place.
#include "AI/tasks/routine/AI_TaskIdle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/manager/AI_AttributesNavigate.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Network.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/manager/AI_Template.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Utility.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "UI/ConVar.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

// Runs a guard's routine as a state machine: EnterState sets up the pose, path or actions of a
// state, UpdateState polls voices, timers and conversations, and LeaveState takes back whatever
// the state started. Callbacks for paths, moves, doors, actions and animations ask for the next
// state through SetState, and STATE_IDLE is the hub that walks, anchors and conversations fall
// back to. ReadParams turns the parameters into m_ConfigFlags, m_VoiceFlags and limits that the
// states read later. m_RunFlags carries what has to outlast one state, such as a walk interrupted
// by a door or the notice that the connected actor has left.
VESK_IMPL_TASK_CLASS(TaskIdle, TaskIdle::POOL_SIZE)

IBaseTaskData* NewTaskIdle(Actor* actor, TaskDeclaration* declaration)
{
    return TaskIdle::NewTask(actor, declaration);
}

namespace
{
constexpr uint32_t ANIMATION_DOOR_EVENT = 0x44525053; // the door animation's "open now"
constexpr int32_t VOICE_IDLE = 31;
constexpr int32_t VOICE_THINK = 43;
// Tested in four places: while it is set, OnDoorOpen hands the door to StateTask, the two door
// states play no hand animation, and smoking does not call DropItem.
constexpr uint32_t NPC_BUSY_HANDS = BaseNPC::F_CAN_OPEN_LOCK_DOOR; // the NPC state flag 0x10
// A squared distance, 150 * 150 = 22500, so it must be compared with a sum of squares and not with
// a length.
constexpr float NEAR_PLAYER_SQ = 22500.0f;

// The result lies in 0 to 1 as long as Rand() returns 0 to 32767; 1.0 itself is then possible, so
// do not scale it into an array index without a clamp.
float Uniform()
{
    return float(Rand()) / 32767.0f;
}

// Linear between the two ends: UniformRange(60, 80) with a draw of 0.25 gives 60 + 20 * 0.25 = 65.
float UniformRange(float from, float to)
{
    return from + (to - from) * Uniform();
}

// Falls back to 2.0 when there is no template manager or no navigation attributes. ReadParams
// multiplies the result by 1.5, so the fallback leads to a spawn place limit of 3.0, which meets
// the "> 2.0" assertion in EnterState.
float FinishCriterion()
{
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(NavigateAttributes::SetId))
        return 2.0f;
    return templates->Get<NavigateAttributes>()->PathFinishCriterion;
}

// Gives null for a null actor and, through the dynamic_cast, for a component of another type, so
// one null check at the call covers both cases.
template <class T> T* ComponentOf(Actor* actor)
{
    return actor != nullptr ? dynamic_cast<T*>(GetComponentAt(actor->GetManager(), T::ClassId)) : nullptr;
}

} // namespace

const char* TaskIdle::NpcName() const
{
    return m_Parent != nullptr ? m_Parent->GetLogName() : "";
}

// Returns false and leaves *uid untouched when the key is absent, is not a string or has an
// unusable text, which lets ReadParams use one variable for several keys.
bool TaskIdle::ReadUid(const utility::VariantTableParams* params, const char* key, uint32_t* uid)
{
    const utility::VariantTableParams::Node* node = params->Find(key);
    if (node == nullptr || node->value.Type != utility::Variant::VARIANT_TYPE_STRING)
        return false;
    const char* text = node->value.GetString();
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // A code has one to four characters and at least one that is not a space: for four spaces
    // strspn gives 4, equal to the length, so the text is refused, while "ab" passes.
    if (length == 0 || length > 4 || std::strspn(text, " ") == length)
        return false;
    *uid = StringToFourCC(text);
    return true;
}

namespace
{
// Null means that the key is absent or holds another type. A string entry without text gives a
// non-null pointer instead, and ReadConferenceTemplate depends on this difference to tell "not
// given" from "given".
const char* ReadText(const utility::VariantTableParams* params, const char* key)
{
    const utility::VariantTableParams::Node* node = params->Find(key);
    if (node == nullptr || node->value.Type != utility::Variant::VARIANT_TYPE_STRING)
        return nullptr;
    return node->value.GetString() != nullptr ? node->value.GetString() : "";
}
} // namespace

// ---- construction ----

TaskIdle::TaskIdle(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, true, THINK_INTERVAL)
{
    // These draws are defaults: ReadFloat replaces one only if its key is present, so two guards
    // without such parameters still run on different timings.
    m_fSmokeInterval = UniformRange(60.0f, 80.0f);
    m_fIdleAnimationInterval = UniformRange(10.0f, 25.0f);
    m_fConferenceInterval = UniformRange(60.0f, 85.0f);
    m_fUseAnchorInterval = UniformRange(20.0f, 30.0f);
    m_fIdleSoundInterval = UniformRange(6.0f, 9.0f);
    m_ConfLogicName = ConferentionAnalyzer::DEFAULT_NAME;
    auto* conferences = ComponentOf<ConferentionAnalyzer>(parent);
    m_ConfigConfTemplate = conferences != nullptr ? conferences->GetTemplate(ConferentionAnalyzer::DEFAULT_NAME) : nullptr;
    // Without the default template the guard cannot talk at all.
    if (m_ConfigConfTemplate == nullptr)
        m_ConfigFlags &= ~CF_CAN_SPEAK;
    else if (parent != nullptr)
        parent->SetConferenceId(conferences->GetTemplateIndex(m_ConfigConfTemplate));
    // On unless the "Idle sounds" parameter turns it off, because ReadFlag leaves a flag alone
    // when its key is missing.
    m_ConfigFlags |= CF_IDLE_SOUNDS;
    if (declaration != nullptr)
        if (const char* fire = declaration->FindCustomString("FirePolicy"))
        {
            // Both 0 and 0xFFFFFFFF are refused, so an unusable policy name leaves m_FirePolicy as
            // it was. Init and several EnterState cases apply the value later.
            const uint32_t word = BaseNPC::PolicyFromName(fire);
            if (word != 0xFFFFFFFFu && word != 0)
                m_FirePolicy = word;
        }
}

// Gives up what reaches beyond the task itself. Both steps are guarded, the first by membership
// and the second by RF_JOB_SOUND, so it does not matter whether LeaveState or OnRestoreParent ran
// before.
TaskIdle::~TaskIdle()
{
    if (BelongsToConference())
        LeaveConference(nullptr);
    StopJobSound();
}

// A missing schedule counts as an empty one. The actor itself must not be null.
bool TaskIdle::HasTasks(Actor* actor)
{
    return actor->GetTaskSchedule() != nullptr && !actor->GetTaskSchedule()->IsEmpty();
}

// The way to reach another guard's private state. Null is a normal answer: it comes back when the
// actor has no tasks, when its current task has no declaration, or when that declaration is not
// the idle one.
TaskIdle* TaskIdle::FromComrade(Actor* actor)
{
    if (actor == nullptr || !HasTasks(actor))
        return nullptr;
    ITask* task = actor->GetCurrentTask();
    if (task == nullptr)
        return nullptr;
    const TaskDeclaration* declaration = task->GetDeclaration();
    if (declaration == nullptr || declaration->m_InternalTask != INT_TASK_IDLE)
        return nullptr;
    return dynamic_cast<TaskIdle*>(task);
}

// ---- parameters ----

void TaskIdle::ReadFlag(const utility::VariantTableParams* params, const char* key, uint32_t bit)
{
    const utility::VariantTableParams::Node* node = params->Find(key);
    if (node == nullptr || node->value.Type != utility::Variant::VARIANT_TYPE_BOOL)
        return;
    // Only a bool entry changes the bit; true sets it and false clears it. A missing key keeps
    // what the constructor or an earlier step of ReadParams chose.
    m_ConfigFlags = node->value.GetBool() ? (m_ConfigFlags | bit) : (m_ConfigFlags & ~bit);
}

// The variable passed in must already hold its default, because it is left alone when the key is
// missing, the entry is not a float or the number is not finite. Negative values become 0.
void TaskIdle::ReadFloat(const utility::VariantTableParams* params, const char* key, float& value)
{
    const utility::VariantTableParams::Node* node = params->Find(key);
    if (node == nullptr || node->value.Type != utility::Variant::VARIANT_TYPE_FLOAT)
        return;
    const float read = node->value.GetFloat();
    // The finite test has to come first: std::max(NaN, 0.0f) would return NaN, since the
    // comparison NaN < 0 is false.
    if (std::isfinite(read))
        value = std::max(read, 0.0f);
}

// The order of the reads matters, because some keys override earlier ones. It returns false only
// for null parameters or when the base class refuses; a start waypoint or connected actor that
// cannot be found just logs a warning and leaves the pointer null.
bool TaskIdle::ReadParams(const utility::VariantTableParams* params)
{
    VESK_ASSERT_TEXT(params != nullptr, "params != NULL");
    if (params == nullptr || !StateTask::ReadParams(params))
        return false;

    ReadFlag(params, "Idle sounds", CF_IDLE_SOUNDS);
    ReadFlag(params, "Manual head", CF_MANUAL_HEAD);
    ReadFlag(params, "Can Patrol Point", CF_CAN_PATROL_POINT);
    ReadFlag(params, "Critic anchors", CF_CRITIC_ANCHORS);
    ReadFlag(params, "Neutral Fire Policy Always", CF_NEUTRAL_FIRE_ALWAYS);
    ReadFlag(params, "Look watch actor", CF_LOOK_WATCH_ACTOR);
    ReadFlag(params, "Base actor idle", CF_BASE_ACTOR_IDLE);

    ReadFloat(params, "Idle sound interval", m_fIdleSoundInterval);
    ReadFloat(params, "Idle sound probability", m_fIdleSoundProbability);
    // ReadFloat has already removed negative values, so with this cap the probability lies in 0 to
    // 1, the range of the draw it is compared with in UpdateIdleVoice.
    m_fIdleSoundProbability = std::min(m_fIdleSoundProbability, 1.0f);

    // The unnumbered key and "#1" to "#MAX" make one more key than there are slots, so with all of
    // them filled the last is refused with a warning. A gap in the numbering is skipped and does
    // not end the list.
    for (int32_t n = 0; n <= MAX_VOICE_COMMANDS; ++n)
    {
        char key[32];
        if (n == 0)
            std::snprintf(key, sizeof(key), "VoiceCommand");
        else
            std::snprintf(key, sizeof(key), "VoiceCommand #%d", int(n));
        const char* text = ReadText(params, key);
        if (text == nullptr || text[0] == '\0')
            continue;
        if (m_ConfigVoiceCommands.Size() >= MAX_VOICE_COMMANDS)
        {
            LogWarning("WARNING: Actor <%s> has more than %d voice commands, <%s> is ignored", NpcName(),
                       int(MAX_VOICE_COMMANDS), text);
            continue;
        }
        m_ConfigVoiceCommands.PushBack(BufString<32, 0>(text));
        // One command is enough to change the voice mode: UpdateIdleVoice then returns at once and
        // CheckVoiceCommand takes over.
        m_VoiceFlags |= VF_VOICE_COMMANDS;
    }

    struct VoiceKey
    {
        const char* key;
        uint32_t bit;
    };
    const VoiceKey voiceKeys[] = {{"Random voice commands", VF_RANDOM_COMMANDS},
                                  {"Near player voice", VF_NEAR_PLAYER},
                                  {"Use anchors voice messages", VF_ANCHOR_MESSAGES},
                                  {"Idle talk sounds", VF_IDLE_TALK_SOUNDS}};
    // Unlike ReadFlag, a missing key clears the bit here, so these four flags are off unless the
    // parameters turn them on.
    for (const VoiceKey& v : voiceKeys)
    {
        const utility::VariantTableParams::Node* node = params->Find(v.key);
        const bool on = node != nullptr && node->value.Type == utility::Variant::VARIANT_TYPE_BOOL && node->value.GetBool();
        m_VoiceFlags = on ? (m_VoiceFlags | v.bit) : (m_VoiceFlags & ~v.bit);
    }
    // UpdateIdleVoice does nothing without CF_IDLE_SOUNDS, so asking for talk sounds alone must
    // switch it on. VF_IDLE_SOUNDS is cleared only in this case; when both keys are true it stays
    // as it was.
    if ((m_VoiceFlags & VF_IDLE_TALK_SOUNDS) != 0 && (m_ConfigFlags & CF_IDLE_SOUNDS) == 0)
    {
        m_ConfigFlags |= CF_IDLE_SOUNDS;
        m_VoiceFlags &= ~VF_IDLE_SOUNDS;
    }

    if (auto* world = ComponentOf<WorldWrapper>(m_Parent))
        m_PostRoom = world->GetRoomId(m_Position);
    ReadFlag(params, "Don't leave room", CF_DONT_LEAVE_ROOM);

    uint32_t uid = 0;
    if (ReadUid(params, "Return place waypoint", &uid))
    {
        auto* network = ComponentOf<NetworkManager>(m_Parent);
        m_ConfigStartWayPoint = network != nullptr ? network->FindWayPointByUid(uid) : nullptr;
        if (m_ConfigStartWayPoint == nullptr)
            LogWarning("WARNING: Can't find start waypoint for actor <%s>", NpcName());
    }

    // A missing key empties the name, and EnterState starts a job sound only for a name that is
    // not empty.
    const char* sound = ReadText(params, "Sound name");
    m_JobSoundName = sound != nullptr ? sound : "";

    if (ReadUid(params, "Connected actor", &uid))
    {
        auto* actors = ComponentOf<ActorManager>(m_Parent);
        m_ConnectedActor = actors != nullptr ? actors->FindActorById(uid) : nullptr;
        if (m_ConnectedActor == nullptr)
            LogWarning("WARNING: There is no actor with uid 0x%X", uid);
    }

    // Must come before ReadConferenceTemplate, which clears CF_CAN_SPEAK when no template is
    // found. In the other order the key could switch speaking on again without a template.
    ReadFlag(params, "Can Speak", CF_CAN_SPEAK);
    ReadConferenceTemplate(params);

    ReadFlag(params, "Is sleeping", CF_IS_SLEEPING);
    ReadFlag(params, "Can Smoke", CF_CAN_SMOKE);
    ReadFlag(params, "Can idle animation", CF_CAN_IDLE_ANIMATION);
    ReadFlag(params, "Random animations", CF_RANDOM_ANIMATIONS);
    ReadFlag(params, "Randomize order", CF_RANDOMIZE_ORDER);
    ReadFlag(params, "Don't repeat animation", CF_DONT_REPEAT_ANIMATION);
    ReadFlag(params, "Can use anchors", CF_CAN_USE_ANCHORS);
    ReadFlag(params, "Don't repeat anchors", CF_DONT_REPEAT_ANCHORS);

    // Set afresh just before the read, so a missing key always means 300 and never the value of an
    // earlier read.
    m_fFindAnchorRadius = 300.0f;
    ReadFloat(params, "Find anchor radius", m_fFindAnchorRadius);

    ReadAnchorQueue(params);

    ReadFlag(params, "Return spawn place", CF_RETURN_SPAWN_PLACE);
    ReadFloat(params, "Return place noise", m_fConfigReturnPlaceNoise);
    // Tests for "no noise" with a small tolerance, and since ReadFloat turns negative input into
    // 0, that lands here too. The else branch matters when parameters are read again with a real
    // noise.
    if (m_fConfigReturnPlaceNoise < 1e-6f)
        m_ConfigFlags |= CF_RETURN_WITHOUT_NOISE;
    else
        m_ConfigFlags &= ~CF_RETURN_WITHOUT_NOISE;
    ReadFlag(params, "Restore spawn direction", CF_RESTORE_SPAWN_DIRECTION);

    const float finish = FinishCriterion();
    ReadFloat(params, "Spawn place return limit", m_fConfigSpawnPlaceLimit);
    // A limit that is too small is replaced, not raised to the criterion: with a criterion of 2.0,
    // a given 1.0 becomes 3.0 and the random offset on the way back is switched off, while a given
    // 2.0 stays.
    if (m_fConfigSpawnPlaceLimit < finish)
    {
        m_fConfigSpawnPlaceLimit = 1.5f * finish;
        m_ConfigFlags |= CF_RETURN_WITHOUT_NOISE;
    }

    // Has to follow the spawn place limit: a named animation overwrites that limit with 1.5 times
    // the criterion, and in the other order the parameter would win.
    ReadCustomAnimations(params, finish);

    ReadFloat(params, "Smoke interval", m_fSmokeInterval);
    ReadFloat(params, "Use anchor interval", m_fUseAnchorInterval);
    ReadFloat(params, "Conference interval", m_fConferenceInterval);

    struct SpeakKey
    {
        const char* key;
        uint32_t bit;
    };
    const SpeakKey speakKeys[] = {{"Default point as speak point", TaskSpeak::F_DEFAULT_POINT},
                                  {"Don't change speak direction", TaskSpeak::F_KEEP_DIRECTION},
                                  {"Don't rotate speak head", TaskSpeak::F_KEEP_HEAD},
                                  {"Use dynamic speak point", TaskSpeak::F_DYNAMIC_POINT}};
    // Starts from the current speak flags, so bits outside the table survive; the four in the
    // table are rewritten, and a missing key clears its bit.
    uint32_t speak = GetSpeakFlags();
    for (const SpeakKey& s : speakKeys)
    {
        const utility::VariantTableParams::Node* node = params->Find(s.key);
        const bool on = node != nullptr && node->value.Type == utility::Variant::VARIANT_TYPE_BOOL && node->value.GetBool();
        speak = on ? (speak | s.bit) : (speak & ~s.bit);
    }
    SetSpeakFlags(speak);

    ReadFloat(params, "Idle animation interval", m_fIdleAnimationInterval);
    ReadFloat(params, "Patrol point interval", m_fPatrolPointInterval);
    ReadFloat(params, "Patrol point radius", m_fConfigPatrolPointRadius);
    ReadFloat(params, "Patrol point best step", m_fPatrolPointBestStep);

    // The checks from here on only log. The parameters stay as read, and the method still
    // succeeds.
    const bool random = (m_ConfigFlags & CF_RANDOM_ANIMATIONS) != 0;
    if (m_AnchorQueue.Size() > 1 && (m_ConfigFlags & CF_RETURN_SPAWN_PLACE) != 0 &&
        (m_ConfigFlags & (CF_CAN_SPEAK | CF_CAN_SMOKE | CF_CAN_PATROL_POINT)) == 0)
        LogWarning("WARNING: Actor <%s> has strange anchor queue task, because needs return spawn place",
                   NpcName());
    if ((m_ConfigFlags & CF_CUSTOM_ANIMATION) != 0 && random && m_NumCustomAnimations < 2)
        LogWarning("WARNING: Actor <%s> has <%d> custom animations, but has random animations flag", NpcName(),
                   int(m_NumCustomAnimations));
    if (random && (m_ConfigFlags & CF_CUSTOM_ANIMATION) == 0)
        LogWarning("WARNING: Actor <%s> can't play custom animation flag but has random animation flag",
                   NpcName());
    return true;
}

// Chooses the conversation template and writes its index back to the parent. Every path that ends
// without a template also clears CF_CAN_SPEAK.
void TaskIdle::ReadConferenceTemplate(const utility::VariantTableParams* params)
{
    auto* conferences = ComponentOf<ConferentionAnalyzer>(m_Parent);
    const char* logic = ReadText(params, "ConfLogic");
    // Without the key, the id stored in the parent decides. The constructor has already put the
    // default template's index there if it found one, so "own" can be the default as well.
    if (logic == nullptr)
    {
        // The guard's own template, else the default one.
        ConferentionAnalyzer::Template* own =
            conferences != nullptr && m_Parent != nullptr ? conferences->GetTemplateAt(uint32_t(m_Parent->GetConferenceId()))
                                                          : nullptr;
        if (own != nullptr)
        {
            m_ConfigConfTemplate = own;
            m_ConfLogicName = own->GetName();
        }
        else
        {
            m_ConfLogicName = ConferentionAnalyzer::DEFAULT_NAME;
            m_ConfigConfTemplate =
                conferences != nullptr ? conferences->GetTemplate(ConferentionAnalyzer::DEFAULT_NAME) : nullptr;
            if (m_ConfigConfTemplate == nullptr)
                m_ConfigFlags &= ~CF_CAN_SPEAK;
        }
    }
    else
    {
        // A name that was given but is not found does not fall back to the default template; the
        // guard just cannot speak.
        m_ConfLogicName = logic;
        m_ConfigConfTemplate = conferences != nullptr ? conferences->GetTemplate(logic) : nullptr;
        if (m_ConfigConfTemplate == nullptr)
            m_ConfigFlags &= ~CF_CAN_SPEAK;
    }
    // A template can only have come from conferences, so a non-null template also proves that
    // conferences is not null here.
    if (m_ConfigConfTemplate != nullptr && m_Parent != nullptr)
        m_Parent->SetConferenceId(conferences->GetTemplateIndex(m_ConfigConfTemplate));
}

// Without a first name nothing is touched, neither the flag nor the count nor the spawn place
// limit.
void TaskIdle::ReadCustomAnimations(const utility::VariantTableParams* params, float finishCriterion)
{
    const char* first = ReadText(params, "Animation name");
    if (first == nullptr || first[0] == '\0')
        return;
    m_ConfigFlags |= CF_CUSTOM_ANIMATION;
    m_CustomAnimationNames[0] = first;
    m_NumCustomAnimations = 1;
    m_fConfigSpawnPlaceLimit = 1.5f * finishCriterion;
    for (int32_t n = 2; n <= MAX_CUSTOM_ANIMATIONS; ++n)
    {
        char key[32];
        std::snprintf(key, sizeof(key), "Animation name #%d", int(n));
        const char* name = ReadText(params, key);
        // The first missing number ends the list: with "#2" and "#4" given but no "#3", only two
        // animations are kept. This keeps the filled slots contiguous from index 0.
        if (name == nullptr || name[0] == '\0')
            break;
        m_CustomAnimationNames[m_NumCustomAnimations++] = name;
        m_fConfigSpawnPlaceLimit = 1.5f * finishCriterion;
    }
    // Index 0 pairs with "Time" and index 1 with "Time #2", the same numbers as the names. A
    // missing time becomes -1, and since UpdateState demands a time above 0 before it changes
    // animation, that animation stays until the state ends.
    for (int32_t i = 0; i < m_NumCustomAnimations; ++i)
    {
        char key[32];
        if (i == 0)
            std::snprintf(key, sizeof(key), "Time");
        else
            std::snprintf(key, sizeof(key), "Time #%d", int(i + 1));
        const utility::VariantTableParams::Node* node = params->Find(key);
        m_CustomAnimationTimes[i] =
            node != nullptr && node->value.Type == utility::Variant::VARIANT_TYPE_FLOAT ? node->value.GetFloat() : -1.0f;
    }
}

// ---- the common operations ----

void TaskIdle::Init()
{
    if (m_Parent != nullptr)
        m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, m_FirePolicy);
    StateTask::Init();
}

// RF_PAUSING is up only while the base class pauses. During that time OnActionOver ignores
// finished actions, so the anchor queue does not step, and IsPartnerAvailable reports this guard
// as gone. The walk kept from an opened door is then dropped, so it is not taken up again after
// the pause.
void TaskIdle::Pause()
{
    m_RunFlags |= RF_PAUSING;
    StateTask::Pause();
    m_RunFlags &= ~(RF_PAUSING | RF_DOOR_KEPT_WAYPOINT);
    m_StoredPathWaypoint = nullptr;
    m_StoredFinish = Vector3(0.0f, 0.0f, 0.0f);
}

bool TaskIdle::PrepareStart()
{
    // A guard who starts within 1.0 of the post gets the mark straight away, so that
    // ClearTargetFromStart withdraws the target once he walks off. The method never refuses the
    // start.
    if (m_ConfigStartWayPoint != nullptr && DistanceToPost() <= 1.0f)
        m_RunFlags |= RF_TARGET_FROM_START;
    return true;
}

void TaskIdle::OnThreatStart(const ThreatInfo* threat)
{
    // A running action keeps its own pose. Otherwise just the scripted stand is exchanged for the
    // simple one, and other body policies are left alone.
    if (m_Parent == nullptr || IsExecutingAction())
        return;
    (void)threat;
    if (m_Parent->GetStatus().dwPolicy[BaseNPC::BODY_POLICY] == BaseNPC::BODY_POLICY_SCRIPT_STAND)
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
}

bool TaskIdle::IsDefault()
{
    return m_State != STATE_RETURN_SPAWN_PLACE;
}

// Applies only to a smoker who may patrol. If he also has to return to his post, the noise must
// exceed 2.0: 2.5 allows the touch, 2.0 does not.
bool TaskIdle::CanBeTouched()
{
    return m_State == STATE_SMOKING && (m_ConfigFlags & CF_CAN_PATROL_POINT) != 0 &&
           ((m_ConfigFlags & CF_RETURN_SPAWN_PLACE) == 0 || m_fConfigReturnPlaceNoise > 2.0f);
}

bool TaskIdle::CanGoAside(Actor*)
{
    // Conversations, the steps at a door and the teleport are not to be interrupted by stepping
    // aside; walks, smoking and animations may be.
    switch (m_State)
    {
    case STATE_CONFERENCE:
    case STATE_PREPARE_CONFERENCE:
    case STATE_TELEPORT_TO_SPAWN_PLACE:
    case STATE_OPEN_DOOR:
    case STATE_THINKING:
    case STATE_CHECK_CLOSED_DOOR:
        return false;
    default:
        return true;
    }
}

bool TaskIdle::IsReadyToTalk()
{
    return m_ConfigConfTemplate != nullptr && (m_ConfigFlags & CF_CAN_SPEAK) != 0;
}

void TaskIdle::GetTaskSpeak(TaskSpeak** out)
{
    VESK_ASSERT_TEXT(out != nullptr, "taskSpeak != NULL");
    if (out != nullptr)
        *out = this;
}

bool TaskIdle::IsTalking()
{
    return m_State == STATE_CONFERENCE || m_State == STATE_PREPARE_CONFERENCE;
}

bool TaskIdle::TaskCommand(const char* command, const char* first, const char*)
{
    if (command == nullptr)
        return false;
    // Both commands need a usable anchor queue, and the size test also keeps the modulo below from
    // dividing by zero. The result is false even when a command has been carried out.
    const bool queue = (m_ConfigFlags & CF_CAN_USE_ANCHORS) != 0 && m_AnchorQueue.Size() > 0;
    if (strcasecmp(command, "use_last_anchor") == 0 && queue)
    {
        // Only the word "false" clears the flag; a missing or different argument sets it.
        if (first != nullptr && strcasecmp(first, "false") == 0)
            m_RunFlags &= ~RF_USE_LAST_ANCHOR;
        else
            m_RunFlags |= RF_USE_LAST_ANCHOR;
    }
    else if (strcasecmp(command, "current_anchor_completed") == 0 && queue)
        m_AnchorQueueIndex = uint8_t((m_AnchorQueueIndex + 1) % m_AnchorQueue.Size());
    return false;
}

bool TaskIdle::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    const bool handled = StateTask::OnEvent(kind, first, second);
    const void* subject = first.GetPointer();
    // The event counts only when its subject is this guard. The pointer is compared in both forms
    // because the Object part of an actor may lie at another address than the actor itself. The
    // connected actor is then told, so that he does not go on with a shared animation alone.
    if (kind == 1 && m_Parent != nullptr &&
        (first.Type == utility::Variant::VARIANT_TYPE_ACTOR || first.Type == utility::Variant::VARIANT_TYPE_OBJECT) &&
        (subject == static_cast<const void*>(m_Parent) || subject == static_cast<const void*>(static_cast<Object*>(m_Parent))))
    {
        TellConnectedActor();
        StopJobSound();
    }
    return handled;
}

// ---- state names ----

const char* TaskIdle::GetStateName(int32_t state)
{
    // Indexed by the state number, so the order must follow the state enum; the first three
    // entries stay null because StateTask names those states.
    static const char* const names[NUM_IDLE_STATES] = {
        nullptr, nullptr, nullptr,
        "STATE_IDLE_ANIMATION", "STATE_CHANGE_POSITION", "STATE_SMOKING", "STATE_CONFERENCE",
        "STATE_PREPARE_CONFERENCE", "STATE_RETURN_SPAWN_PLACE", "STATE_RESTORE_SPAWN_DIRECTION",
        "STATE_PLAY_CUSTOM_ANIMATION", "STATE_USE_ANCHOR", "STATE_TELEPORT_TO_SPAWN_PLACE", "STATE_OPEN_DOOR",
        "STATE_THINKING", "STATE_CHECK_CLOSED_DOOR"};
    // Negative numbers go to the base class as well, so the table is read only from index 3 up to
    // its last entry.
    if (state < 3)
        return StateTask::GetStateName(state);
    return state < NUM_IDLE_STATES ? names[state] : nullptr;
}

// ---- small helpers of the states ----

bool TaskIdle::IsExecutingAction() const
{
    // Held actions do not count as running. This is why STATE_USE_ANCHOR must release them on
    // entry, and why LeaveState has to ask before it holds them.
    const uint32_t flags = GetActionFlags();
    return (flags & (ActionTask::F_HAS_ACTIVE_ACTION | ActionTask::F_HAS_WAIT_ACTION)) != 0 &&
           (flags & ActionTask::F_ACTIONS_HELD) == 0;
}

void TaskIdle::Stand()
{
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
}

void TaskIdle::TurnTo(const utility::Angle& angle)
{
    BaseNPC::PolicyStatus status;
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    status.fBodyAngle = angle.Get();
    m_Parent->SetPolicyStatus(status);
}

void TaskIdle::FaceDoor()
{
    Vector3 to = m_DoorPoint - m_Parent->GetPositionRef();
    to.y = 0.0f;
    float length = std::sqrt(to.x * to.x + to.z * to.z);
    // Standing exactly on the door's centre gives no direction and would divide by zero. The
    // substitute works out as (0, 0, -1e-6) * 1e6 = (0, 0, -1), a valid unit vector.
    if (length < 1e-6f)
    {
        to = Vector3(0.0f, 0.0f, -1e-6f);
        length = 1e-6f;
    }
    TurnTo(utility::Angle(to * (1.0f / length)));
}

// Each of these animations is optional: without a declaration, a key or a name nothing is played.
void TaskIdle::PlayDeclarationAnimation(const char* key)
{
    if (m_Declaration == nullptr)
        return;
    if (const char* name = m_Declaration->FindCustomString(key))
        if (name[0] != '\0')
            m_Parent->DoCustomAnimation(name);
}

// Comparing handles tells the voice this task started from one that something else has started on
// the guard since.
bool TaskIdle::IsOwnVoicePlaying() const
{
    return m_VoiceHandle != -1 && m_Parent != nullptr && m_Parent->GetVoiceHandle() == m_VoiceHandle;
}

// The call to HandleVoice is not tied to m_VoiceHandle, so LeaveState and OnRestoreParent check
// IsOwnVoicePlaying first. Without that check someone else's voice could be cut off.
void TaskIdle::StopOwnVoice()
{
    if (m_Parent != nullptr)
        m_Parent->HandleVoice(-1, nullptr, -1, false);
    m_VoiceHandle = -1;
}

// Works on m_DoorPoint and not on its argument, so the point must be set before the call. Sideways
// offset is dropped: an offset of (3, 0, 4) with facing (0, 0, 1) gives 4. A door behind the guard
// counts like one in front.
float TaskIdle::GetDoorDistance(const Door*) const
{
    // Along the guard's facing, flat.
    const Vector3 offset = m_DoorPoint - m_Parent->GetPositionRef();
    const Vector3& facing = m_Parent->GetDirection();
    return std::fabs(offset.x * facing.x + offset.z * facing.z);
}

// The flag makes this a no-op when no target is marked as given by this task, so states can call
// it freely.
void TaskIdle::ClearTargetFromStart()
{
    if ((m_RunFlags & RF_TARGET_FROM_START) == 0)
        return;
    VESK_ASSERT_TEXT(m_ConfigStartWayPoint != nullptr, "m_ConfigStartWayPoint != NULL");
    m_Parent->SetTargetPosition(nullptr, nullptr);
    m_RunFlags &= ~RF_TARGET_FROM_START;
}

// Aims the guard at his post as seen from the start waypoint and raises the flag that
// ClearTargetFromStart looks for.
void TaskIdle::GiveTargetFromStart()
{
    VESK_ASSERT_TEXT(m_ConfigStartWayPoint != nullptr, "m_ConfigStartWayPoint != NULL");
    if (m_ConfigStartWayPoint == nullptr)
        return;
    const Vector3 from = m_ConfigStartWayPoint->GetPosition();
    m_Parent->SetTargetPosition(&m_Position, &from);
    m_RunFlags |= RF_TARGET_FROM_START;
}

// The link has to be mutual: the partner must run the same current task, and his idle task must
// name this guard as its connected actor. A partner who is walking off, returning or being paused
// counts as away.
bool TaskIdle::IsPartnerAvailable(Actor* partner)
{
    if (partner == nullptr || partner->IsDead() || (partner->GetActorFlags() & 0x1) != 0)
        return false;
    if (!HasTasks(partner) || !m_Parent->HasSameCurrentTask(partner))
        return false;
    TaskIdle* idle = FromComrade(partner);
    if (idle == nullptr || idle->m_State == STATE_CHANGE_POSITION || idle->m_State == STATE_RETURN_SPAWN_PLACE)
        return false;
    return idle->m_ConnectedActor == m_Parent && (idle->m_RunFlags & RF_PAUSING) == 0;
}

// Asks the question from the partner's side: his task judges whether this guard is still
// available. Only a partner in his custom animation is marked; his next UpdateState sees the mark
// and ends the animation.
void TaskIdle::TellConnectedActor()
{
    Actor* partner = m_ConnectedActor;
    if (partner == nullptr || !HasTasks(partner) || !m_Parent->HasSameCurrentTask(partner))
        return;
    TaskIdle* idle = FromComrade(partner);
    if (idle == nullptr || idle->m_State != STATE_PLAY_CUSTOM_ANIMATION)
        return;
    if (!idle->IsPartnerAvailable(m_Parent))
        idle->m_RunFlags |= RF_PARTNER_LEFT;
}

// The flag records success only, so StopJobSound never switches off a sound that this task failed
// to start.
void TaskIdle::PlayJobSound()
{
    auto* sounds = ComponentOf<sound::SoundSystem>(m_Parent);
    if (sounds != nullptr && sounds->SwitchLevelSound(m_JobSoundName.Get(), true))
        m_RunFlags |= RF_JOB_SOUND;
    else
    {
        m_RunFlags &= ~RF_JOB_SOUND;
        LogPrintf("Actor <%s> idle job can't play sound <%s>", NpcName(), m_JobSoundName.Get());
    }
}

// Does nothing unless RF_JOB_SOUND is set, so it may be called any number of times from the
// different ways out of a state.
void TaskIdle::StopJobSound()
{
    if ((m_RunFlags & RF_JOB_SOUND) == 0)
        return;
    if (auto* sounds = ComponentOf<sound::SoundSystem>(m_Parent))
        sounds->SwitchLevelSound(m_JobSoundName.Get(), false);
    m_RunFlags &= ~RF_JOB_SOUND;
}

// m_SleepPending says that this task put the guard to sleep. Sleep set from elsewhere is therefore
// not ended here.
void TaskIdle::WithdrawSleep()
{
    if (!m_SleepPending)
        return;
    m_SleepPending = false;
    if (m_Parent != nullptr)
        m_Parent->SetSleeping(false);
}

// Answers true at once when the player's closeness was not asked for; otherwise no active player
// means no voice.
bool TaskIdle::IsNearPlayerForVoice()
{
    if ((m_VoiceFlags & VF_NEAR_PLAYER) == 0)
        return true;
    Manager* manager = m_Parent->GetManager();
    Player* player = manager != nullptr ? manager->GetActivePlayer() : nullptr;
    if (player == nullptr)
        return false;
    const int32_t mark = player->GetRoom();
    // 0 and -1 count as "room not known". Only then do the distance and a room lookup by position
    // decide; with a known room the comparison alone is the answer, however far the player stands.
    if (mark != 0 && mark != -1)
        return mark == m_Parent->GetRoom();
    const Vector3 d = player->GetPositionRef() - m_Parent->GetPositionRef();
    // An offset of (100, 0, 100) gives 20000 and passes, (120, 0, 100) gives 24400 and fails. The
    // cheap test spares the room lookup for distant players.
    if (d.x * d.x + d.y * d.y + d.z * d.z > NEAR_PLAYER_SQ)
        return false;
    auto* world = ComponentOf<WorldWrapper>(m_Parent);
    return world != nullptr && world->GetRoomId(player->GetPositionRef()) == m_Parent->GetRoom();
}

void TaskIdle::UpdateHead()
{
    // The order sets the priority: sleep beats a watched actor, and both beat the manual flag,
    // which merely leaves the head policy alone.
    if ((m_ConfigFlags & CF_IS_SLEEPING) != 0)
    {
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        return;
    }
    if ((m_ConfigFlags & CF_LOOK_WATCH_ACTOR) != 0)
    {
        Actor* watch = m_Parent->GetWatchActor();
        if (watch != nullptr)
        {
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
            m_Parent->SetHeadTargetObject(watch);
        }
        else
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        return;
    }
    if ((m_ConfigFlags & CF_MANUAL_HEAD) == 0)
        UpdateHeadPolicy(BaseNPC::HEAD_POLICY_DEFAULT);
}

void TaskIdle::SettleFirePolicy()
{
    // A relaxed guard goes fully neutral. In any other mood only the three aggressive policies are
    // lowered, and just to attentive; the rest stay as they are.
    if (m_Parent->GetAttention() == BaseNPC::ATTENTION_RELAX || (m_ConfigFlags & CF_NEUTRAL_FIRE_ALWAYS) != 0)
    {
        m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
        return;
    }
    const uint32_t fire = m_Parent->GetStatus().dwPolicy[BaseNPC::FIRE_POLICY];
    if (fire == BaseNPC::FIRE_POLICY_AGGRESIVE || fire == BaseNPC::FIRE_POLICY_READY_TO_FIRE ||
        fire == BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC)
        m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
}

void TaskIdle::UpdateIdleVoice(int32_t state)
{
    if ((m_ConfigFlags & CF_IDLE_SOUNDS) == 0 || (m_VoiceFlags & VF_VOICE_COMMANDS) != 0 || m_Parent->IsSleeping())
        return;
    if (m_VoiceTimer.IsActive() && !m_VoiceTimer.IsExpired())
        return;
    // The difference of two draws lies between -1 and 1 and is most often near 0, so an interval
    // of 6 gives waits from 3.5 to 8.5, mostly close to 6.
    m_VoiceTimer.SetLimit(m_fIdleSoundInterval + 2.5f * (Uniform() - Uniform()));
    // Restarted before the checks below, so an attempt that fails on the state, the console
    // variable or the draw also costs a full interval.
    m_VoiceTimer.Start();
    const bool voiceState = state == STATE_IDLE || state == STATE_IDLE_ANIMATION || state == STATE_CHANGE_POSITION ||
                            state == STATE_SMOKING || state == STATE_RETURN_SPAWN_PLACE ||
                            state == STATE_PLAY_CUSTOM_ANIMATION || state == STATE_USE_ANCHOR;
    const ConVar* useIdleSounds = ConVar::Find("ai_use_idle_sounds");
    if (useIdleSounds == nullptr || !useIdleSounds->GetBool() || !voiceState)
        return;
    if (Uniform() <= m_fIdleSoundProbability)
    {
        const int32_t handle =
            m_Parent->HandleVoice(VOICE_IDLE, nullptr, int32_t(m_VoiceFlags & VF_SELECTOR_MASK), false);
        // A refused voice must not overwrite the handle of an earlier one, which IsOwnVoicePlaying
        // may still need to recognise.
        if (handle != -1)
            m_VoiceHandle = handle;
    }
}

// Shares m_VoiceTimer with UpdateIdleVoice without a clash, since VF_VOICE_COMMANDS lets only one
// of the two go on.
void TaskIdle::CheckVoiceCommand(int32_t state)
{
    if ((m_ConfigFlags & CF_IDLE_SOUNDS) == 0 || (m_VoiceFlags & VF_VOICE_COMMANDS) == 0)
        return;
    if (state == STATE_IDLE)
    {
        if (m_VoiceTimer.IsActive() && m_VoiceTimer.IsExpired())
            m_VoiceTimer.Stop();
        return;
    }
    // This flag decides where commands are spoken: with it only at an anchor, without it only
    // during the custom animations.
    const bool anchorMessages = (m_VoiceFlags & VF_ANCHOR_MESSAGES) != 0;
    if (!((state == STATE_USE_ANCHOR && anchorMessages) || (state == STATE_PLAY_CUSTOM_ANIMATION && !anchorMessages)))
        return;
    // The timer a command starts holds the next one until STATE_IDLE has seen it run out and
    // stopped it: one command for each stay at the animations or the anchor, not one after
    // another whenever the voice falls silent.
    if (m_VoiceTimer.IsActive())
        return;
    // A voice that is still playing is not interrupted; the timer is not started either, so the
    // next update tries again.
    auto* sounds = ComponentOf<sound::SoundSystem>(m_Parent);
    if (sounds != nullptr && sounds->IsVoicePlaying(m_Parent, nullptr))
        return;
    if (IsNearPlayerForVoice())
        PlayVoiceCommand();
}

// ---- entering a state ----

void TaskIdle::EnterState(int32_t state)
{
    m_SpareTimer.Stop();
    BaseNPC& npc = *m_Parent;
    switch (state)
    {
    case STATE_IDLE:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        break;
    case STATE_IDLE_ANIMATION:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        if ((m_ConfigFlags & CF_BASE_ACTOR_IDLE) != 0)
            npc.SendEvent(BaseNPC::EVENT_PLAY_IDLE_ANIMATION);
        else
            npc.DoCustomAnimation("ANIMATION_IDLE");
        break;
    case STATE_CHANGE_POSITION:
    {
        m_ChosenAnchor = nullptr;
        VESK_ASSERT_TEXT(m_fConfigPatrolPointRadius > 0.0f, "m_fConfigPatrolPointRadius > 0.0f");
        Stand();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        Vector3 point;
        const bool found = FindPatrolPoint(&point);
        // Cleared only after the search, so FindPatrolPoint still sees it. Left set, it would make
        // OnCustomAnimationOver choose STATE_CHANGE_POSITION after the next door, even on a walk
        // of another kind.
        m_RunFlags &= ~RF_DOOR_PATROL_POINT;
        if (!found)
        {
            SetState(STATE_IDLE, false);
            return;
        }
        if (m_Parent->GetAttention() == BaseNPC::ATTENTION_RELAX)
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
        // The walk does not start here: OnStateSetPath receives the path and either sets the guard
        // moving or falls back to STATE_IDLE on null.
        FindPath(point, 0, nullptr);
        // The guard is giving up his post, so the target set there is withdrawn and the connected
        // actor is told.
        ClearTargetFromStart();
        TellConnectedActor();
        break;
    }
    case STATE_SMOKING:
        m_ChosenAnchor = nullptr;
        // Smoking is set up only if the fire policy is the guard's own one; a policy raised by
        // something else is not lowered to neutral.
        if (npc.GetNewPolicy(BaseNPC::FIRE_POLICY) == m_FirePolicy)
        {
            npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
            m_fSmokeDuration = UniformRange(30.0f, 40.0f);
            // Seconds into the state for the first extra gesture. UpdateState then adds 10 to 12
            // each time, so the second comes at 24 to 26.
            m_fNextSmokeIdle = 14.0f;
            if (!npc.HasFlag(NPC_BUSY_HANDS))
                npc.DropItem(false);
            PlayDeclarationAnimation("SmokeAnimationName");
        }
        break;
    case STATE_CONFERENCE:
        EnterConference();
        break;
    case STATE_PREPARE_CONFERENCE:
        EnterPrepareConference();
        break;
    case STATE_RETURN_SPAWN_PLACE:
    {
        Stand();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, m_FirePolicy);
        Vector3 point = GetReturnPoint();
        // Noise of 0.1 or less is treated as none. The random result is an offset and not a
        // position, so it is added to the point.
        if ((m_ConfigFlags & CF_RETURN_WITHOUT_NOISE) == 0 && m_fConfigReturnPlaceNoise > 0.1f)
            if (auto* navigate = ComponentOf<NavigateService>(m_Parent))
            {
                Vector3 offset;
                navigate->GetRandomPointNearWayPoint(offset, point, m_fConfigReturnPlaceNoise, nullptr);
                point = point + offset;
            }
        // The offset must stay below the limit, or the walk could end at a spot that lies outside
        // it.
        VESK_ASSERT_TEXT(m_fConfigReturnPlaceNoise < m_fConfigSpawnPlaceLimit,
                         "m_fConfigReturnPlaceNoise < m_fConfigSpawnPlaceLimit");
        VESK_ASSERT_TEXT(m_fConfigSpawnPlaceLimit > 2.0f, "m_fConfigSpawnPlaceLimit > 2.0f");
        FindPath(point, 0, nullptr);
        break;
    }
    case STATE_RESTORE_SPAWN_DIRECTION:
        Stand();
        TurnTo(m_Direction);
        break;
    case STATE_PLAY_CUSTOM_ANIMATION:
        m_ChosenAnchor = nullptr;
        if (m_ConfigStartWayPoint != nullptr)
        {
            const Vector3 from = m_ConfigStartWayPoint->GetPosition();
            npc.SetTargetPosition(&m_Position, &from);
        }
        Stand();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, m_FirePolicy);
        // The first animation is always number 0, even with random order;
        // ChooseNextCustomAnimation only comes in once its time is up.
        npc.DoCustomAnimation(m_CustomAnimationNames[0].Get());
        // The flag keeps the pair balanced: one SetSleeping(true) here is matched by one
        // SetSleeping(false) in WithdrawSleep.
        if ((m_ConfigFlags & CF_IS_SLEEPING) != 0 && !m_SleepPending)
        {
            m_Parent->SetSleeping(true);
            m_SleepPending = true;
        }
        m_CustomAnimationIndex = 0;
        m_CustomAnimationTimer.Start();
        if (!m_JobSoundName.Empty())
            PlayJobSound();
        // Speaks on entry without looking at the timer, which CheckVoiceCommand does respect;
        // commands tied to anchors are left out here.
        if ((m_ConfigFlags & CF_IDLE_SOUNDS) != 0 && (m_VoiceFlags & VF_VOICE_COMMANDS) != 0 &&
            (m_VoiceFlags & VF_ANCHOR_MESSAGES) == 0)
        {
            auto* sounds = ComponentOf<sound::SoundSystem>(m_Parent);
            if ((sounds == nullptr || !sounds->IsVoicePlaying(m_Parent, nullptr)) && IsNearPlayerForVoice())
                PlayVoiceCommand();
        }
        // Holds while the first animation is still the current one; UpdateState clears it at the
        // first change.
        m_RunFlags |= RF_ANIMATION_RESTARTED;
        break;
    case STATE_USE_ANCHOR:
    {
        Anchor* anchor = ChooseAnchor();
        npc.SetPolicy(BaseNPC::FIRE_POLICY, m_FirePolicy);
        m_ChosenAnchor = nullptr;
        // With no anchor, or none whose actions can be set up, the guard goes idle before anything
        // of the old walk is used up.
        if (anchor == nullptr || !AddAnchorActions(anchor, -1, -1))
        {
            SetState(STATE_IDLE, false);
            return;
        }
        // Takes up the walk that a door interrupted: the stored waypoint and final direction
        // become the finish of the new actions. The waypoint may be null, but never a temporary
        // one. The stored data is then cleared so that it serves once.
        if ((m_RunFlags & RF_DOOR_KEPT_WAYPOINT) != 0)
        {
            VESK_ASSERT_TEXT(m_StoredPathWaypoint == nullptr || m_StoredPathWaypoint->IsTemp() == false,
                             "m_StoredPathWaypoint->IsTemp() == false");
            FinishRecord finish;
            finish.direction = m_StoredFinish;
            finish.waypoint = const_cast<WayPoint*>(m_StoredPathWaypoint);
            finish.kind = 2;
            SetFinish(&finish);
            m_StoredPathWaypoint = nullptr;
            m_StoredFinish = Vector3(0.0f, 0.0f, 0.0f);
            m_RunFlags &= ~RF_DOOR_KEPT_WAYPOINT;
        }
        // Needed because LeaveState ends by holding actions. Without the release the ones just
        // added would stay held, IsExecutingAction would be false and the assertion in UpdateState
        // would fail.
        HoldActions(false);
        m_RunFlags &= ~RF_DOOR_INTERRUPTED;
        // Remembered apart from m_ChosenAnchor, since OnActionOver needs it to fill
        // m_LastUsedAnchor even if the use was not allowed.
        m_CurrentAnchor = anchor;
        if (IsAnchorUseAllowed())
            m_ChosenAnchor = anchor;
        ClearTargetFromStart();
        TellConnectedActor();
        break;
    }
    case STATE_TELEPORT_TO_SPAWN_PLACE:
        // Not a state to stay in: it gives the target of the post and moves on at once, to the
        // custom animation if possible, else to turning back to the spawn direction, else to idle.
        GiveTargetFromStart();
        npc.SetPolicy(BaseNPC::FIRE_POLICY, m_FirePolicy);
        if (CanPlayCustomAnimation())
            SetState(STATE_PLAY_CUSTOM_ANIMATION, true);
        else if (MustRestoreSpawnDirection())
            SetState(STATE_RESTORE_SPAWN_DIRECTION, true);
        else
            SetState(STATE_IDLE, true);
        break;
    case STATE_OPEN_DOOR:
        Stand();
        FaceDoor();
        if (!npc.HasFlag(NPC_BUSY_HANDS))
            PlayDeclarationAnimation("OpenDoorAnimationName");
        // An alarmed guard goes through the door without being made to wait.
        if (m_Parent->GetAttention() != BaseNPC::ATTENTION_ALARM)
        {
            const float wait = 2.0f;
            m_Parent->SetWait(true, &wait);
        }
        break;
    case STATE_THINKING:
        Stand();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        PlayDeclarationAnimation("ThinkAnimationName");
        if (Uniform() < 0.3f)
            m_Parent->HandleVoice(VOICE_THINK, nullptr, -1, false);
        break;
    case STATE_CHECK_CLOSED_DOOR:
        Stand();
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
        FaceDoor();
        if (!npc.HasFlag(NPC_BUSY_HANDS))
            PlayDeclarationAnimation("CheckOpenDoorAnimationName");
        break;
    default:
        VESK_ASSERT_TEXT(false, "NULL");
        break;
    }
}

// ---- while in a state ----

void TaskIdle::UpdateState(int32_t state, float stateTime)
{
    UpdateIdleVoice(state);
    CheckVoiceCommand(state);
    // A notice that arrives in another state is thrown away, so it cannot cut short an animation
    // that starts later.
    if (state != STATE_PLAY_CUSTOM_ANIMATION)
        m_RunFlags &= ~RF_PARTNER_LEFT;
    switch (state)
    {
    case STATE_IDLE:
        // Membership can outlast the conversation states, for example after an interruption, so
        // the quiet states end it themselves.
        if (BelongsToConference())
            LeaveConference(nullptr);
        UpdateHead();
        // The delay of one second keeps a short pass through idle between two states from lowering
        // the weapon policy.
        if (stateTime > 1.0f)
            SettleFirePolicy();
        break;
    case STATE_IDLE_ANIMATION:
        if (BelongsToConference())
            LeaveConference(nullptr);
        if (stateTime > 5.0f)
        {
            SetState(STATE_IDLE, true);
            return;
        }
        UpdateHead();
        break;
    case STATE_CHANGE_POSITION:
        if (BelongsToConference())
            LeaveConference(nullptr);
        UpdateHead();
        break;
    case STATE_SMOKING:
        if (BelongsToConference())
            LeaveConference(nullptr);
        if (stateTime > m_fNextSmokeIdle)
        {
            PlayDeclarationAnimation("SmokeAnimationIdleName");
            m_fNextSmokeIdle += UniformRange(10.0f, 12.0f);
        }
        UpdateHead();
        break;
    case STATE_CONFERENCE:
        if (!UpdateConference(stateTime))
            SetState(STATE_IDLE, true);
        break;
    case STATE_PREPARE_CONFERENCE:
        if (!UpdatePrepareConference(stateTime))
            SetState(STATE_IDLE, true);
        break;
    case STATE_RETURN_SPAWN_PLACE:
        UpdateHead();
        break;
    case STATE_RESTORE_SPAWN_DIRECTION:
        UpdateHead();
        // Small tolerance instead of zero, because the turning angle need not reach the target
        // exactly.
        if (GetAngleToDirection() < 0.01f)
            SetState(STATE_IDLE, true);
        break;
    case STATE_PLAY_CUSTOM_ANIMATION:
        // The connected actor has gone, so the shared animation ends: the target is withdrawn, and
        // the mark is cleared so that it works only once.
        if ((m_RunFlags & RF_PARTNER_LEFT) != 0)
        {
            ClearTargetFromStart();
            SetState(STATE_IDLE, true);
            m_RunFlags &= ~RF_PARTNER_LEFT;
            return;
        }
        // A time of 0 or less means no limit. With 12.0 the change comes on the first update after
        // more than 12 seconds, and the timer starts again for the next animation.
        if (m_CustomAnimationTimes[m_CustomAnimationIndex] > 0.0f &&
            m_CustomAnimationTimer.GetTime() > m_CustomAnimationTimes[m_CustomAnimationIndex])
        {
            m_CustomAnimationIndex = uint8_t(ChooseNextCustomAnimation());
            m_Parent->DoCustomAnimation(m_CustomAnimationNames[m_CustomAnimationIndex].Get());
            m_CustomAnimationTimer.Start();
            m_RunFlags &= ~RF_ANIMATION_RESTARTED;
        }
        UpdateHead();
        break;
    case STATE_USE_ANCHOR:
        VESK_ASSERT_TEXT(IsExecutingAction(), "ActionTask::IsExecutingAction()");
        UpdateHead();
        break;
    // These states do not run on time; OnCustomAnimationOver ends them.
    case STATE_OPEN_DOOR:
    case STATE_THINKING:
    case STATE_CHECK_CLOSED_DOOR:
        break;
    default:
        VESK_ASSERT_TEXT(false, "NULL");
        break;
    }
}

// ---- leaving a state ----

void TaskIdle::LeaveState(int32_t state, float, bool)
{
    // If the state ends before the animation's event came, the door is opened here. OnNpcEvent
    // clears m_Door, so the same door is not opened twice.
    if (state == STATE_OPEN_DOOR && m_Door != nullptr)
    {
        if (auto* rooms = ComponentOf<RoomAnalyzer>(m_Parent))
            rooms->OpenDoor(m_Parent, m_Door);
        m_Door = nullptr;
    }
    // The voice commands belong to the animations, so they stop with them, but only if the voice
    // still playing is the one this task started.
    if (state == STATE_PLAY_CUSTOM_ANIMATION && (m_ConfigFlags & CF_IDLE_SOUNDS) != 0 &&
        (m_VoiceFlags & VF_VOICE_COMMANDS) != 0 && IsOwnVoicePlaying())
        StopOwnVoice();
    if (IsExecutingAction())
    {
        HoldActions(true);
        ResetActions();
    }
    // Covers actions that are already held, which the check above does not see.
    if (state == STATE_USE_ANCHOR)
        ResetActions();
    if (state == STATE_CONFERENCE || state == STATE_PREPARE_CONFERENCE)
    {
        if (state == STATE_CONFERENCE)
            LeaveConference();
        else
            LeavePrepareConference();
        m_RunFlags &= ~RF_INVITED;
    }
    if (m_Parent->IsUsingCustomAnimation())
        m_Parent->StopCustomAnimation(0.1f);
    m_RunFlags &= ~(RF_CONFERENCE_END | RF_CONFERENCE_LONG);
    // Leaves actions held between states; STATE_USE_ANCHOR releases them when it has added its
    // own.
    HoldActions(true);
    WithdrawSleep();
    StopJobSound();
}

// Hands the guard back in a neutral stand and withdraws everything the task may still have
// applied. The helpers check their own flags, so it works from any state.
void TaskIdle::OnRestoreParent()
{
    if (m_Parent == nullptr)
        return;
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    if (BelongsToConference())
        LeaveConference(nullptr);
    WithdrawSleep();
    ClearTargetFromStart();
    ResetActions();
    TellConnectedActor();
    StopJobSound();
    if (IsOwnVoicePlaying())
        StopOwnVoice();
}

// ---- paths and moves ----

void TaskIdle::OnStateSetPath(int32_t state, IPath* path)
{
    // A path that arrives after the state has changed is ignored, since only these two states walk
    // by one.
    if (state != STATE_CHANGE_POSITION && state != STATE_RETURN_SPAWN_PLACE)
        return;
    if (path == nullptr)
    {
        SetState(STATE_IDLE, false);
        return;
    }
    m_Parent->SetStatusKind(BaseNPC::STATUS_MOVE);
    m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    m_Parent->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    m_Parent->SetPath(path);
}

void TaskIdle::OnStateMoveEnd(int32_t state)
{
    switch (state)
    {
    case STATE_CHANGE_POSITION:
        SetState(STATE_IDLE, true);
        break;
    case STATE_RETURN_SPAWN_PLACE:
        // The target at the post is given only if the partner is in place; the next step is left
        // to STATE_IDLE either way.
        if (m_ConfigStartWayPoint != nullptr && IsPartnerInPlace())
            GiveTargetFromStart();
        SetState(STATE_IDLE, true);
        break;
    case STATE_PREPARE_CONFERENCE:
        // If the conversation cannot begin yet, the state stays and UpdatePrepareConference goes
        // on deciding.
        if (CanConference())
            SetState(STATE_CONFERENCE, true);
        break;
    default:
        break;
    }
}

void TaskIdle::OnActionOver(int32_t kind, uint32_t value, uint32_t)
{
    // During a pause the end of an action is a result of the pause, so it must neither step the
    // queue nor change the state.
    if ((m_RunFlags & RF_PAUSING) != 0 || kind != 1 || m_State != STATE_USE_ANCHOR)
        return;
    if (value != 0)
        m_ChosenAnchor = nullptr;
    // With critic anchors a result of 0 leaves the queue where it is, so the same entry is up
    // next. In other cases it steps on and wraps: with three entries, index 2 becomes (2 + 1) % 3
    // = 0.
    if (!((m_ConfigFlags & CF_CRITIC_ANCHORS) != 0 && value == 0))
    {
        m_LastUsedAnchor = m_CurrentAnchor;
        if (m_AnchorQueue.Size() > 0)
            m_AnchorQueueIndex = uint8_t((m_AnchorQueueIndex + 1) % m_AnchorQueue.Size());
    }
    SetState(STATE_IDLE, true);
}

// ---- doors ----

void TaskIdle::OnDoorBlocked(Door* door)
{
    VESK_ASSERT_TEXT(door != nullptr, "door != NULL");
    if (door == nullptr || m_Parent == nullptr)
        return;
    // The middle of the door's box; it has to be set before GetDoorDistance and FaceDoor, which
    // both read it.
    m_DoorPoint = (door->m_Box.min + door->m_Box.max) * 0.5f;
    const float d = GetDoorDistance(door);
    // An anchor that cannot be reached is passed over, unless critic anchors demand that it be
    // used.
    if (m_State == STATE_USE_ANCHOR && (m_ConfigFlags & CF_CRITIC_ANCHORS) == 0 && m_AnchorQueue.Size() > 0)
        m_AnchorQueueIndex = uint8_t((m_AnchorQueueIndex + 1) % m_AnchorQueue.Size());
    // Both ends are included: at 9.0 the guard goes to check the door, while at 9.5, or closer
    // than 2.0, he only stops to think.
    SetState(d >= 2.0f && d <= 9.0f ? STATE_CHECK_CLOSED_DOOR : STATE_THINKING, true);
}

void TaskIdle::OnDoorOpen(Door* door)
{
    VESK_ASSERT_TEXT(door != nullptr, "door != NULL");
    if (door == nullptr || m_Parent == nullptr)
        return;
    if (m_Parent->HasFlag(NPC_BUSY_HANDS))
    {
        StateTask::OnDoorOpen(door);
        return;
    }
    m_DoorPoint = (door->m_Box.min + door->m_Box.max) * 0.5f;
    m_Door = door;
    const float d = GetDoorDistance(door);
    // An anchor walk counts only for a guard who need not return to his post; otherwise the base
    // class deals with the door.
    const bool walking = m_State == STATE_CHANGE_POSITION || m_State == STATE_RETURN_SPAWN_PLACE ||
                         (m_State == STATE_USE_ANCHOR && (m_ConfigFlags & CF_RETURN_SPAWN_PLACE) == 0);
    // Unlike the blocked door, the ends are excluded here: at exactly 2.0 or 8.0 the base class
    // opens the door without the animation.
    if (!(d > 2.0f && d < 8.0f && walking))
    {
        StateTask::OnDoorOpen(door);
        return;
    }
    m_RunFlags |= RF_DOOR_INTERRUPTED;
    IPath* path = m_Parent->GetStatus().pPath;
    // The walk is remembered only if the guard is still on this task's own unfinished path; a path
    // set by another request is none of its business.
    if (path != nullptr && path == m_Path && !path->IsComplete() && m_Parent->GetRequestId() == GetUid())
    {
        if (m_State == STATE_CHANGE_POSITION)
        {
            // Sends the guard back to STATE_CHANGE_POSITION after the door, with the end of the
            // old walk kept in m_DoorWalkEnd.
            m_RunFlags |= RF_DOOR_PATROL_POINT;
            VESK_ASSERT_TEXT(path->m_vFinish != nullptr, "m_vFinish != NULL");
            if (path->m_vFinish != nullptr)
                m_DoorWalkEnd = *path->m_vFinish;
        }
        const WayPoint* waypoint = path->m_WayPoint;
        if (waypoint != nullptr && !waypoint->IsTemp())
        {
            const Vector3 offset = waypoint->GetPosition() - m_Parent->GetPositionRef();
            const Vector3& facing = m_Parent->GetDirection();
            // The dot product with the facing is negative for a waypoint behind the guard. Such a
            // point is not kept, since going on to it would turn him round.
            if (offset.x * facing.x + offset.y * facing.y + offset.z * facing.z >= 0.0f)
                m_StoredPathWaypoint = waypoint;
        }
        m_StoredFinish = path->m_vDirection;
        // Compares the squared length, so a direction of near zero length means that the path had
        // none. Without the flag, entering STATE_USE_ANCHOR ignores the stored waypoint and
        // direction.
        if (m_StoredFinish.x * m_StoredFinish.x + m_StoredFinish.y * m_StoredFinish.y +
                m_StoredFinish.z * m_StoredFinish.z >
            0.1f)
            m_RunFlags |= RF_DOOR_KEPT_WAYPOINT;
    }
    SetState(STATE_OPEN_DOOR, true);
}

void TaskIdle::OnNpcEvent(uint32_t value)
{
    // Opens the door at the right moment of the animation. Clearing m_Door tells LeaveState that
    // the work is done.
    if (m_State == STATE_OPEN_DOOR && m_Door != nullptr && value == ANIMATION_DOOR_EVENT)
    {
        if (auto* rooms = ComponentOf<RoomAnalyzer>(m_Parent))
            rooms->OpenDoor(m_Parent, m_Door);
        m_Door = nullptr;
    }
}

void TaskIdle::OnCustomAnimationOver()
{
    StateTask::OnCustomAnimationOver();
    switch (m_State)
    {
    case STATE_OPEN_DOOR:
        // Only a patrol walk is resumed directly; after any other walk STATE_IDLE follows.
        SetState((m_RunFlags & RF_DOOR_PATROL_POINT) != 0 ? int32_t(STATE_CHANGE_POSITION) : int32_t(STATE_IDLE), true);
        break;
    case STATE_THINKING:
    case STATE_CHECK_CLOSED_DOOR:
        SetState(STATE_IDLE, true);
        break;
    case STATE_CONFERENCE:
        OnPhraseAnimationOver();
        break;
    default:
        break;
    }
}

} // namespace Vesk::kavrel::ai
