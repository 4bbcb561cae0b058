// The fire point classes: their parameters, the state caches of the two kinds, the run-time
// record of a guard at a fire point, and the state logic that moves him between cover and fire.
#include <cmath>
#include <cstring>
#include <new>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_Component.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/navigation/AI_Space.h"
#include "Core/AIMemory.h"
#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr float DEG_TO_RAD = 3.14159265358979323846f / 180.0f;
constexpr float RAD_TO_DEG = 180.0f / 3.14159265358979323846f;
// Half the side of the box in which Setup looks for doors: it is added to and taken from the
// anchor's position on each axis, so the box is 10 units wide.
constexpr float DOOR_BOX = 5.0f;
constexpr int32_t MAX_SETUP_DOORS = 4;

// The upper 16 bits of a policy are the group number that SetPolicies hands to the actor together
// with the whole value. 0x40003 goes to group 4, while 0x80003 and 0x80006 both go to group 8 and
// so compete for the same setting.
constexpr uint32_t STAND_POLICY_NORMAL = 0x10002;
constexpr uint32_t BODY_POLICY_SIMPLE_STANDING = 0x40001;
constexpr uint32_t BODY_POLICY_SIMPLE_FIRING = 0x40003;
constexpr uint32_t BODY_PITCH_POLICY_IGNORE_ENEMY = 0x50001;
constexpr uint32_t FIRE_POLICY_AGGRESIVE = 0x80003;
constexpr uint32_t FIRE_POLICY_ATTENTIVE = 0x80006;

// Indexed by state number. The constructors register the names in this order because GetStateText
// and the logic use the state number as the index in the state cache; moving an entry would make
// numbers and names disagree.
const char* const kStateNames[] = {"STATE_COVER", "STATE_FIRE", "STATE_EXIT", "STATE_LOOK", "STATE_DEFFENSIVE_FIRE"};

// The state caches of the two kinds: the base kind's three states, the complex kind's five.
class FirePointStateCaches
{
public:
    // Each cache is held by its creator (count 0) until the holder releases it.
    FirePointStateCaches() : m_Base(StateRegCache::New()), m_Complex(StateRegCache::New()) {}
    // Drops only the holder's own reference. Each fire point class takes another one in its
    // constructor and gives it back in its destructor.
    ~FirePointStateCaches()
    {
        for (StateRegCache* cache : {m_Base, m_Complex})
            if (cache != nullptr)
                cache->Release();
    }
    // A copy would hold the same two pointers and release each cache a second time.
    FirePointStateCaches(const FirePointStateCaches&) = delete;
    FirePointStateCaches& operator=(const FirePointStateCaches&) = delete;

    StateRegCache* m_Base;
    StateRegCache* m_Complex;
};

GlobalObjectWrapper<FirePointStateCaches, 5> g_FirePointStateCaches(GlobalObjectCategory{"AI"});

// Gives nullptr when the global holder is not there. The constructors then register no names, and
// ChooseState cannot build a logic from a file.
StateRegCache* KindCache(bool complex)
{
    FirePointStateCaches* holder = g_FirePointStateCaches.Get();
    if (holder == nullptr)
        return nullptr;
    return complex ? holder->m_Complex : holder->m_Base;
}

// Script angles are in degrees and the members in radians: a key of 90 is stored as about 1.571.
// Without the key the member keeps its exact value, as the converted copy is dropped.
void ReadAngle(const VScriptBlock* block, const char* key, float& radians)
{
    float degrees = radians * RAD_TO_DEG;
    if (block->GetFloat(key, degrees))
        radians = degrees * DEG_TO_RAD;
}

// A point of three numbers; a key of another shape is warned about and the point kept.
void ReadOffset(const VScriptBlock* block, const char* name, Vector3& offset)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr)
        return;
    // The numbers are gathered here first so that a bad third value cannot leave the offset half
    // changed. The loop ends at the first bad value, so all three are filled whenever ok is still
    // true after it.
    float v[3];
    bool ok = key->GetNumValues() == 3;
    for (uint32_t i = 0; ok && i < 3; ++i)
    {
        const VScriptValue* value = key->GetValues()[i];
        ok = value != nullptr && (value->Type == VScriptKey::T_FLOAT || value->Type == VScriptKey::T_INT);
        if (ok)
            v[i] = value->Type == VScriptKey::T_FLOAT ? value->Float : float(value->Int);
    }
    if (!ok)
    {
        LogWarning("WARNING: Firepoint key <%s> needs three numbers", name);
        return;
    }
    offset = Vector3(v[0], v[1], v[2]);
}

// Reads into a local buffer and copies on success only, so a missing key leaves the default or the
// name of an earlier load in place.
void ReadName(const VScriptBlock* block, const char* key, BufString<32, 0>& name)
{
    BufString<32, 0> text;
    if (block->GetBufString(key, text))
        name = text.Get();
}

// Gives nullptr for a null anchor, for one without a record and for one whose record is of another
// type, so callers need just one check.
BaseFirePoint::DynamicData* DataOf(BaseAnchor* pnt)
{
    return pnt != nullptr ? dynamic_cast<BaseFirePoint::DynamicData*>(pnt->GetDynamicData()) : nullptr;
}

// Writes a register of the actor's conditions by name (marked changed when the value differs).
void SetStringRegister(Actor* actor, const char* name, const char* text)
{
    if (actor != nullptr && actor->GetConditions() != nullptr)
        actor->GetConditions()->SetString(name, VESK_INVALID, text);
}
} // namespace

// ---- creation --------------------------------------------------------------------------------

IFirePoint* IFirePoint::Create(const char* className, uint32_t classId)
{
    // A null or unknown class name and a failed allocation all end in nullptr, so the caller has
    // to test the result. A non-zero result of faststricmp is taken as a match here, the reverse
    // of the C library's string compares.
    if (className == nullptr)
        return nullptr;
    if (faststricmp(className, "ComplexFirePoint"))
        return new (std::nothrow) ComplexFirePoint(classId);
    if (faststricmp(className, "BaseFirePoint"))
        return new (std::nothrow) BaseFirePoint(classId);
    return nullptr;
}

BaseFirePoint::BaseFirePoint(uint32_t classId) : BaseFirePoint(classId, KindCache(false)) {}

// Both kinds come through here with their own cache. For the complex kind this body ends before
// the derived one starts, which puts the three common states ahead of the two extra ones in the
// cache.
BaseFirePoint::BaseFirePoint(uint32_t classId, StateRegCache* stateCache)
    : IFirePoint(classId), m_FireSector(45.0f * DEG_TO_RAD), m_StateCache(stateCache)
{
    RenewPlacementStamp();
    m_HidePolicies = {STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_FIRING, FIRE_POLICY_ATTENTIVE,
                      BODY_PITCH_POLICY_IGNORE_ENEMY};
    m_FirePolicies = {STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_FIRING, FIRE_POLICY_AGGRESIVE,
                      BODY_PITCH_POLICY_IGNORE_ENEMY};
    if (m_StateCache != nullptr)
    {
        // This reference is the object's own, separate from the holder's, and is paired with the
        // Release in the destructor.
        m_StateCache->AddRef();
        // The three states of every kind, in their fixed order.
        for (uint32_t i = 0; i <= STATE_EXIT; ++i)
            m_StateCache->GetCache().GetReg(kStateNames[i]);
    }
}

// The logic goes before the state cache because ChooseState had it built over that cache.
BaseFirePoint::~BaseFirePoint()
{
    if (m_Logic != nullptr)
        m_Logic->Release();
    m_Logic = nullptr;
    if (m_StateCache != nullptr)
        m_StateCache->Release();
    m_StateCache = nullptr;
}

// The base constructor has already registered states 0 to 2 in the complex cache, so the loop here
// continues with the names of the look and defensive fire states. Until a script says otherwise,
// defensive fire uses the same policies as looking.
ComplexFirePoint::ComplexFirePoint(uint32_t classId)
    : BaseFirePoint(classId, KindCache(true)), m_DefFireAngleLimit(20.0f * DEG_TO_RAD)
{
    m_LookPolicies = {STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_STANDING, FIRE_POLICY_ATTENTIVE,
                      BODY_PITCH_POLICY_IGNORE_ENEMY};
    m_DefFirePolicies = m_LookPolicies;
    if (m_StateCache != nullptr)
        for (uint32_t i = STATE_LOOK; i <= STATE_DEFFENSIVE_FIRE; ++i)
            m_StateCache->GetCache().GetReg(kStateNames[i]);
}

// ---- the parameters ------------------------------------------------------------------------

void BaseFirePoint::ReadPolicies(const VScriptBlock* block, const char* const keys[4], Policies& policies)
{
    // The slots follow the order of the keys array: stand, body, fire, body pitch. Each key table
    // passed in must keep that order, or a policy would land in the wrong member. A missing key or
    // an unknown name leaves the slot as it was.
    uint32_t* slots[4] = {&policies.Stand, &policies.Body, &policies.Fire, &policies.BodyPitch};
    for (uint32_t i = 0; i < 4; ++i)
    {
        const char* name = block->GetString(keys[i]);
        if (name == nullptr)
            continue;
        const uint32_t policy = BaseNPC::PolicyFromName(name);
        if (policy == VESK_INVALID)
            LogWarning("WARNING: Can't convert policy <%s>", name);
        else
            *slots[i] = policy;
    }
}

void BaseFirePoint::ReadDuration(const VScriptBlock* block, const char* intervalKey, const char* noiseKey,
                                 Duration& duration)
{
    block->GetFloat(intervalKey, duration.Interval);
    block->GetFloat(noiseKey, duration.Noise);
}

// Fails only for a null block; a malformed offset or policy is warned about and loading goes on.
// The readers change just what the block names, so the values act as a layer over the
// constructor's defaults or an earlier load.
bool BaseFirePoint::LoadConfig(const VScriptBlock* b)
{
    VESK_ASSERT_TEXT(b != nullptr, "b != NULL");
    if (b == nullptr)
        return false;
    // An empty id is treated like a missing one and keeps the present anchor class.
    const char* anchorId = b->GetString("AnchorId");
    if (anchorId != nullptr && anchorId[0] != 0)
        m_AnchorClassId = StringToFourCC(anchorId);
    ReadOffset(b, "TraceHideOffset", m_TraceHideOffset);
    ReadOffset(b, "TraceFireOffset", m_TraceFireOffset);
    ReadAngle(b, "FireSector", m_FireSector);
    b->GetFloat("FireDistance", m_FireDistance);
    b->GetFloat("FireDistanceZone", m_FireDistanceZone);
    b->GetFloat("MinFireDistance", m_MinFireDistance);
    ReadAngle(b, "DirectionDifferent", m_DirectionDifferent);
    struct FlagKey
    {
        const char* key;
        uint32_t bit;
    };
    static constexpr FlagKey flags[] = {{"Symmetry", F_SYMMETRY},   {"ManualReload", F_MANUAL_RELOAD},
                                        {"VirtualReload", F_VIRTUAL_RELOAD}, {"WallFirePoint", F_WALL_FIRE_POINT},
                                        {"MachineGun", F_MACHINE_GUN}, {"Pistol", F_PISTOL}};
    for (const FlagKey& f : flags)
    {
        // Three outcomes are kept apart: a missing key leaves the bit alone, true sets it and
        // false clears it. A block can therefore switch off a flag that an earlier block switched
        // on.
        bool on = false;
        if (b->GetBool(f.key, on))
            m_Flags = on ? (m_Flags | f.bit) : (m_Flags & ~f.bit);
    }
    ReadName(b, "HideAnimationName", m_HideAnimationName);
    ReadName(b, "FireAnimationName", m_FireAnimationName);
    ReadName(b, "CustomFireAnimation", m_CustomFireAnimation);
    static const char* const hideKeys[4] = {"StandHidePolicy", "BodyHidePolicy", "FireHidePolicy",
                                            "BodyPitchHidePolicy"};
    static const char* const fireKeys[4] = {"StandFirePolicy", "BodyFirePolicy", "FireFirePolicy",
                                            "BodyPitchFirePolicy"};
    ReadPolicies(b, hideKeys, m_HidePolicies);
    ReadPolicies(b, fireKeys, m_FirePolicies);
    b->GetFloat("FireInterval", m_FireInterval);
    ReadDuration(b, "RandomFireInterval", "RandomFireNoise", m_FireDuration);
    ReadDuration(b, "RandomHideInterval", "RandomHideNoise", m_HideDuration);
    b->GetFloat("LogicInterval", m_LogicInterval);
    BufString<32, 0> logic;
    if (b->GetBufString("LogicFileName", logic))
    {
        // An empty name is stored too. With no logic loaded, it makes ChooseState fall back to the
        // plain change between cover and fire.
        m_LogicFileName = logic.Get();
        // The later load finds the file in the logic manager's cache.
        if (logic.Get()[0] != 0)
            logic::LogicManager::GetSg().LoadCachedFile(logic.Get());
    }
    // The offsets, limits and flags may have changed: placements kept for the class are stale.
    RenewPlacementStamp();
    return true;
}

bool ComplexFirePoint::LoadConfig(const VScriptBlock* block)
{
    // The common keys come first, and a null block is refused there before this method touches it.
    if (!BaseFirePoint::LoadConfig(block))
        return false;
    static const char* const lookKeys[4] = {"StandLookPolicy", "BodyLookPolicy", "FireLookPolicy",
                                            "BodyPitchLookPolicy"};
    static const char* const defKeys[4] = {"StandDefFirePolicy", "BodyDefFirePolicy", "FireDefFirePolicy",
                                           "BodyPitchDefFirePolicy"};
    ReadPolicies(block, lookKeys, m_LookPolicies);
    ReadPolicies(block, defKeys, m_DefFirePolicies);
    ReadName(block, "LookAnimationName", m_LookAnimationName);
    ReadName(block, "DefFireAnimationName", m_DefFireAnimationName);
    ReadDuration(block, "RandomLookInterval", "RandomLookNoise", m_LookDuration);
    ReadDuration(block, "RandomDefFireInterval", "RandomDefFireNoise", m_DefFireDuration);
    ReadAngle(block, "DefFireAngleLimit", m_DefFireAngleLimit);
    block->GetFloat("DefFireHeightLimit", m_DefFireHeightLimit);
    return true;
}

const char* BaseFirePoint::GetStateText(int32_t state) const
{
    // The bound is the number of names in this kind's own cache. A record may hold a state of the
    // complex kind, which is out of range for a base kind's three names; it gets the assert and an
    // empty text, not a read past the end.
    if (m_StateCache == nullptr || state < 0 || uint32_t(state) >= m_StateCache->GetCache().Size())
    {
        VESK_ASSERT_TEXT(false, "index < Size()");
        return "";
    }
    return m_StateCache->GetCache().GetName(uint32_t(state));
}

// ---- the run-time record ---------------------------------------------------------------------

void* BaseFirePoint::DynamicData::operator new(size_t size)
{
    void* block = utility::AllocDynamic(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void BaseFirePoint::DynamicData::operator delete(void* block)
{
    if (block != nullptr)
        utility::FreeDynamic(block);
}

// Creates the record without throwing: a wrong kind or a failed allocation gives nullptr, whereas
// operator new above throws.
BaseFirePoint::DynamicData* BaseFirePoint::DynamicData::New(uint32_t kind)
{
    if (kind != KIND)
    {
        VESK_ASSERT_TEXT(false, "FALSE");
        return nullptr;
    }
    void* block = utility::AllocDynamic(sizeof(DynamicData));
    // The leading :: is needed because the class's own operator new hides the global placement
    // form. The block comes from AllocDynamic so that it matches the FreeDynamic in operator
    // delete.
    return block != nullptr ? ::new (block) DynamicData() : nullptr;
}

void BaseFirePoint::DynamicData::Delete(IDynamicAnchorData* data)
{
    delete data;
}

// The order of the four values is the file format: Load must read them in the same order, and a
// change to one side needs the same change on the other.
bool BaseFirePoint::DynamicData::Save(ISave* stream, IManager* manager) const
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    pass.Save(uint32_t(m_State));
    pass.Save(m_StateTimer);
    pass.Save(m_StateDuration);
    pass.Save(m_LogicTimer);
    return !pass.HasError();
}

bool BaseFirePoint::DynamicData::Load(ILoad* stream, IManager* manager)
{
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, manager);
    // Everything is read into locals and copied to the members only after the checks, so a failed
    // load leaves the record as it was. State 4 is accepted and 5 refused; a saved -1 comes back
    // as a huge unsigned number and is refused too.
    uint32_t state = 0;
    float duration = 1.0f;
    utility::Timer stateTimer;
    utility::Timer logicTimer;
    pass.Load(state);
    pass.Load(stateTimer);
    pass.Load(duration);
    pass.Load(logicTimer);
    // The state names a state of the complex kind at most; the duration is a time.
    if (!pass.HasError() && (state > uint32_t(STATE_DEFFENSIVE_FIRE) || !std::isfinite(duration)))
        pass.SetError("Loaded object is incorrect");
    if (pass.HasError())
        return false;
    m_State = int32_t(state);
    m_StateTimer = stateTimer;
    m_StateDuration = duration;
    m_LogicTimer = logicTimer;
    return true;
}

IDynamicAnchorData* BaseFirePoint::CreateDynamicData(BaseAnchor* ba)
{
    VESK_ASSERT_TEXT(ba != nullptr, "ba != NULL");
    return DynamicData::New(DynamicData::KIND);
}

const char* BaseFirePoint::GetStateName(const BaseAnchor* pnt) const
{
    VESK_ASSERT_TEXT(pnt != nullptr && pnt->IsFirePoint(), "pnt->IsFirePoint()");
    const auto* dd = pnt != nullptr ? dynamic_cast<const DynamicData*>(pnt->GetDynamicData()) : nullptr;
    return dd != nullptr ? GetStateText(dd->m_State) : "";
}

// ---- the state logic -------------------------------------------------------------------------

float BaseFirePoint::Draw(const Duration& duration)
{
    // The noise is a random share added on top of the interval. With an interval of 2 and a noise
    // of 1, a Rand() of 0 gives 2, 16384 gives about 2.5 and 32767 gives 3.
    return duration.Interval + duration.Noise * (float(Rand()) / 32767.0f);
}

void BaseFirePoint::SetPolicies(Actor* actor, const Policies& policies)
{
    for (uint32_t policy : {policies.Stand, policies.Body, policies.Fire, policies.BodyPitch})
        actor->SetPolicy(int32_t(policy >> 16), policy);
}

// Prepares the record and the actor when a guard takes the point, then runs the first state
// decision through Notify. Fails before changing anything if the record or the actor is missing.
int32_t BaseFirePoint::Setup(BaseAnchor* pnt, Actor* actor)
{
    DynamicData* dd = DataOf(pnt);
    if (dd == nullptr || actor == nullptr)
        return SETUP_FAILED;
    dd->m_StateDuration = Draw(m_HideDuration);
    // Starting from STATE_FIRE makes the first change lead into cover: while the state timer is
    // not running the time counts as up, so without a logic file the Notify below moves fire to
    // cover and applies the hide policies.
    dd->m_State = STATE_FIRE;
    if ((m_Flags & F_MANUAL_RELOAD) != 0)
        actor->SetManualReload(true);
    if ((m_Flags & F_VIRTUAL_RELOAD) != 0)
        actor->SetVirtualReload(true);
    IManager* manager = actor->GetManager();
    auto* space = dynamic_cast<Space*>(GetComponentAt(manager, Space::ClassId));
    auto* rooms = dynamic_cast<RoomAnalyzer*>(GetComponentAt(manager, RoomAnalyzer::ClassId));
    // Opening doors is optional: if either component is absent, the step is skipped and the setup
    // still succeeds.
    if (space != nullptr && rooms != nullptr)
    {
        const Vector3& p = pnt->GetPosition();
        Box3 box;
        box.min = Vector3(p.x - DOOR_BOX, p.y - DOOR_BOX, p.z - DOOR_BOX);
        box.max = Vector3(p.x + DOOR_BOX, p.y + DOOR_BOX, p.z + DOOR_BOX);
        Door* doors[MAX_SETUP_DOORS];
        // At most four doors are collected, the size of the array; the loop below asks the room
        // analyzer to open just those marked closed.
        const int32_t count = space->FindDoorsInBox(box, doors, MAX_SETUP_DOORS);
        for (int32_t i = 0; i < count; ++i)
            if (doors[i] != nullptr && (doors[i]->m_Flags & Door::DOOR_CLOSED) != 0)
                rooms->OpenDoor(actor, doors[i]);
    }
    Notify(pnt, actor, 0.0f);
    return SETUP_OK;
}

// Returns true when the guard stays in his state or has changed it. False covers three cases: no
// record, a call that comes before the logic interval has passed, and a choice of STATE_EXIT.
bool BaseFirePoint::Notify(BaseAnchor* pnt, Actor* actor, float value)
{
    DynamicData* dd = DataOf(pnt);
    if (dd == nullptr)
        return false;
    if (dd->m_LogicTimer.IsActive() && !dd->m_LogicTimer.IsLater(m_LogicInterval))
        return false;
    // Restarted before the choice, so a choice that ends in exit, such as a logic that fails to
    // load, also waits a full interval before the next attempt.
    dd->m_LogicTimer.Start();
    const int32_t state = ChooseState(dd->m_State, pnt, actor, value, dd);
    if (state == dd->m_State)
        return true;
    // Exit is only reported to the caller. The record keeps its old state and timer, and no
    // policies are applied.
    if (state == STATE_EXIT)
        return false;
    // ApplyState draws the duration of the new state, and the timer started after it measures
    // against that duration. Both must happen on each change, or the new state would run on the
    // old state's time.
    ApplyState(state, pnt, actor, value, dd);
    dd->m_State = state;
    dd->m_StateTimer.Start();
    SetStringRegister(actor, "ANCHOR_STATE", GetStateText(state));
    return true;
}

// Decides the next state without storing it; Notify does that. With a logic the decision comes
// from the file, otherwise from the timer alone. Returning the given state means no change.
int32_t BaseFirePoint::ChooseState(int32_t state, BaseAnchor* pnt, Actor* actor, float /*value*/, DynamicData* dd)
{
    VESK_ASSERT_TEXT(dd != nullptr, "dd != NULL");
    if (dd == nullptr)
        return state;
    // The logic is built at the first decision, not in LoadConfig, because it needs the register
    // cache of an actor's conditions. It is then kept in m_Logic for later calls.
    if (m_Logic == nullptr && m_LogicFileName.Get()[0] != 0)
    {
        logic::Conditions* conditions = actor != nullptr ? actor->GetConditions() : nullptr;
        if (conditions != nullptr && m_StateCache != nullptr)
        {
            logic::LogicCache cache{m_StateCache, conditions->GetCache()};
            m_Logic = logic::LogicManager::GetSg().GetLogic(m_LogicFileName.Get(), cache, 0);
        }
        if (m_Logic == nullptr)
        {
            // m_Logic stays null here, so the next decision tries the load again.
            LogWarning("WARNING: Can't load logic <%s>", m_LogicFileName.Get());
            return STATE_EXIT;
        }
    }
    const bool timerOn = dd->m_StateTimer.IsActive();
    // A timer that was never started counts as expired, which lets a fresh record leave its
    // initial state at once.
    const bool timeUp = !timerOn || dd->m_StateTimer.IsLater(dd->m_StateDuration);
    if (m_Logic == nullptr)
    {
        // The plain mode swaps cover and fire whenever the drawn duration has run out; any other
        // state is left as it is.
        if (!timeUp)
            return state;
        if (state == STATE_COVER)
            return STATE_FIRE;
        if (state == STATE_FIRE)
            return STATE_COVER;
        return state;
    }
    logic::Conditions* conditions = actor != nullptr ? actor->GetConditions() : nullptr;
    if (conditions == nullptr)
        return state;
    // Both registers must be written before Process, since the logic's conditions can read them
    // during that call.
    conditions->SetBool("UTILITY_TIME_LIMIT", VESK_INVALID, timeUp);
    conditions->SetFloat("state_time", VESK_INVALID, timerOn ? dd->m_StateTimer.GetTime() : 0.0f);
    // The enemy's place is taken from the last known location if one is set, else from the enemy
    // player's present position, else from the guard himself.
    Vector3 enemy = actor->GetPosition();
    const EnemyInformation* info = actor->GetCurrentEnemyInfo();
    // A guard without an enemy yet is at his own place for the logic's custom conditions.
    if (info != nullptr && info->GetLastEnemyLocation().IsSet())
        enemy = info->GetLastEnemyLocation().Get();
    else if (actor->GetEnemyPlayer() != nullptr)
        enemy = actor->GetEnemyPlayer()->GetPosition();
    FirePointLogicCallback callback(pnt, actor, enemy, this);
    logic::LogicInput input;
    input.stateId = uint32_t(state);
    input.pConditions = conditions;
    input.pStateRegCache = m_StateCache;
    logic::LogicOutput output;
    // Preset to the current state, so a logic that picks nothing new leaves the guard where he is.
    // An invalid or too high id is dropped in the same way below.
    output.stateId = input.stateId;
    if (m_Logic->Process(input, output, &callback) && output.stateId != VESK_INVALID &&
        output.stateId <= uint32_t(STATE_DEFFENSIVE_FIRE))
        return int32_t(output.stateId);
    return state;
}

// Handles cover and fire only; other states pass through with no effect. An empty animation name
// starts no animation, while the policies and the new duration are still set.
void BaseFirePoint::ApplyState(int32_t state, BaseAnchor* /*pnt*/, Actor* a, float /*value*/, DynamicData* dd)
{
    VESK_ASSERT_TEXT(a != nullptr, "a != NULL");
    VESK_ASSERT_TEXT(dd != nullptr, "dd != NULL");
    if (a == nullptr || dd == nullptr)
        return;
    if (state == STATE_COVER)
    {
        SetPolicies(a, m_HidePolicies);
        if (m_HideAnimationName.Get()[0] != 0)
            a->DoCustomAnimation(m_HideAnimationName.Get());
        dd->m_StateDuration = Draw(m_HideDuration);
    }
    else if (state == STATE_FIRE)
    {
        SetPolicies(a, m_FirePolicies);
        if (m_FireAnimationName.Get()[0] != 0)
            a->DoCustomAnimation(m_FireAnimationName.Get());
        // The fire part plays the class's own animation while the guard fires from here.
        if (m_CustomFireAnimation.Get()[0] != 0)
            a->SetCustomReadyAnimation(m_CustomFireAnimation.Get());
        dd->m_StateDuration = Draw(m_FireDuration);
    }
}

void ComplexFirePoint::ApplyState(int32_t state, BaseAnchor* pnt, Actor* a, float value, DynamicData* dd)
{
    // Cover and fire behave as in the base kind; only the two extra states are handled below.
    if (state != STATE_LOOK && state != STATE_DEFFENSIVE_FIRE)
    {
        BaseFirePoint::ApplyState(state, pnt, a, value, dd);
        return;
    }
    VESK_ASSERT_TEXT(a != nullptr, "a != NULL");
    VESK_ASSERT_TEXT(dd != nullptr, "dd != NULL");
    if (a == nullptr || dd == nullptr)
        return;
    const bool look = state == STATE_LOOK;
    SetPolicies(a, look ? m_LookPolicies : m_DefFirePolicies);
    const BufString<32, 0>& animation = look ? m_LookAnimationName : m_DefFireAnimationName;
    if (animation.Get()[0] != 0)
        a->DoCustomAnimation(animation.Get());
    dd->m_StateDuration = Draw(look ? m_LookDuration : m_DefFireDuration);
}

// Undoes what Setup and the fire state switched on, using the same flags, so these must not change
// while a guard is at the point. The record itself is not touched.
bool BaseFirePoint::Stop(BaseAnchor* /*pnt*/, Actor* actor)
{
    if (actor == nullptr)
        return true;
    actor->StopCustomAnimation(0.1f);
    // Only the aggressive policy is lowered to attentive; a guard who by now has another fire
    // policy keeps it.
    if (actor->IsPolicy(FIRE_POLICY_AGGRESIVE))
        actor->SetPolicy(int32_t(FIRE_POLICY_ATTENTIVE >> 16), FIRE_POLICY_ATTENTIVE);
    if ((m_Flags & F_MANUAL_RELOAD) != 0)
        actor->SetManualReload(false);
    if ((m_Flags & F_VIRTUAL_RELOAD) != 0)
        actor->SetVirtualReload(false);
    return true;
}

// Answers the logic's custom conditions. The defensive cone holds when the enemy is within the
// height limit of the fire point and within the angle limit of its forward direction; any other id
// counts as fulfilled.
bool FirePointLogicCallback::CheckCondition(uint32_t id) const
{
    if (id != CONDITION_DEFENSIVE_CONE)
        return true;
    Vector3 hide;
    Vector3 fire;
    m_Class->GetTracePoints(m_Point, hide, fire);
    float dx = m_EnemyPosition.x - fire.x;
    float dz = m_EnemyPosition.z - fire.z;
    // The length is taken in the horizontal plane: offsets of 3 and 4 give 5 and the direction
    // (0.6, 0.8). The lower bound prevents a division by zero when the enemy is straight above or
    // below the fire point.
    const float length = std::max(std::sqrt(dx * dx + dz * dz), 1e-6f);
    dx /= length;
    dz /= length;
    // Only the complex kind has the limits, so a base kind whose logic asks for this condition
    // gets the assert and false.
    const auto* complex = dynamic_cast<const ComplexFirePoint*>(m_Class);
    VESK_ASSERT_TEXT(complex != nullptr, "dynamic_cast<T1>(t2) != NULL");
    if (complex == nullptr)
        return false;
    // Height is tested apart from the angle, as the direction above ignores y. A difference
    // exactly at the limit still passes.
    if (std::fabs(m_EnemyPosition.y - fire.y) > complex->GetDefFireHeightLimit())
        return false;
    // A placed fire point supplies its own forward axis; any other anchor falls back on its
    // general direction.
    const auto* placed = dynamic_cast<const FirePoint*>(m_Point);
    const Vector3 forward = placed != nullptr ? placed->GetForwardAxis() : m_Point->GetDirection();
    // Both angles come from the same function, so they share one zero direction and can be
    // compared. With the default limit of 20 degrees, a difference of 15 passes and one of 25 does
    // not.
    const float a1 = FirePoint::AxisAngle(forward);
    const float a2 = FirePoint::AxisAngle(Vector3(dx, 0.0f, dz));
    return utility::Angle::Difference(a1, a2) < complex->GetDefFireAngleLimit();
}

} // namespace Vesk::kavrel::ai
