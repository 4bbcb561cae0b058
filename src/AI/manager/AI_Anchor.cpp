/*
 * Implements the places where NPCs act: the classes that say what happens there, the instances
 * that carry values, and the loader that builds classes from configuration. AnchorClassList::Load
 * creates a class by name, reads its parameters, then declares its registers, and InitRegisters
 * turns register names into indices. An instance sizes its value arrays from the class's register
 * cache, so the class has to be loaded before AllocRegisters runs. At run time Setup, Execute,
 * Notify, Stop, Fail and OnDie take an instance and an actor, and the class reads its values
 * through the stored indices. Everything that touches the NPC goes through one shared table of
 * hooks, and script-driven kinds call into the script manager. Synchronised script anchors also
 * share sections and event counters held by AnchorSynchro.
 */
#include "AI/manager/AI_Anchor.h"

#include <cmath>
#include <cstring>
#include <new>

#include "AI/manager/AI.h"
#include "AI/manager/AI_IFirePoint.h"
#include "AI/manager/AI_Manager.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

namespace
{
// One table for all anchor classes. Any pointer in it may be null until SetNpcHooks fills it, so
// each use here tests the pointer first and has a fallback.
IAnchor::NpcHooks g_Hooks;

// An action that needs the NPC layer while its hooks are not installed (anchor classes used without
// an anchor manager): named once per kind, and the action is skipped.
void Unhooked(const char* what)
{
    // Bit i stands for kinds[i]: "voices" is index 1, so its first report sets mask 2 and later
    // ones stay silent. A caller's text must match an entry exactly, otherwise nothing is logged.
    static uint32_t s_Reported = 0;
    static const char* const kinds[] = {"custom animations", "voices", "body status", "alert groups"};
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (std::strcmp(kinds[i], what) != 0 || (s_Reported & (1u << i)) != 0)
            continue;
        s_Reported |= 1u << i;
        LogPrintf("Anchors: %s of the NPC: no NPC layer installed", what);
    }
}

// Any list value other than bool, float or int ends up at the text registers, so a new register
// type needs its own case here.
RegCache& ListOf(ConditionsRegCache& cache, uint32_t list)
{
    switch (list)
    {
    case ANCHOR_REG_BOOL:
        return cache.GetBoolCache();
    case ANCHOR_REG_FLOAT:
        return cache.GetFloatCache();
    case ANCHOR_REG_INT:
        return cache.GetIntCache();
    default:
        return cache.GetStringCache();
    }
}

// The distance rule of anchors: horizontal when the heights differ by less than 30.
float AnchorDistance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    // With offsets of 3 and 4 on the ground and 10 in height the result is 5, the height being
    // ignored. At a height difference of exactly 30 the full three-dimensional distance already
    // applies, so the result jumps there.
    if (dy > -IAnchor::HEIGHT_RULE && dy < IAnchor::HEIGHT_RULE)
        return std::sqrt(dx * dx + dz * dz);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The one gate for downcasts to Anchor: the static_cast holds only because IsAnchor was asked
// first. Callers must handle nullptr, which comes back for a missing instance and for one of
// another type, such as a fire point.
const Anchor* AsAnchor(const BaseAnchor* anchor)
{
    VESK_ASSERT_TEXT(anchor != nullptr, "banch != NULL");
    if (anchor == nullptr || !anchor->IsAnchor())
        return nullptr;
    return static_cast<const Anchor*>(anchor);
}
Anchor* AsAnchor(BaseAnchor* anchor)
{
    // Dropping const is legitimate because the pointer came in as non-const; the const overload
    // merely does the test.
    return const_cast<Anchor*>(AsAnchor(static_cast<const BaseAnchor*>(anchor)));
}
} // namespace

// ---- synchronisation ----------------------------------------------------------------------

AnchorSynchro::AnchorSynchro()
{
    Reset();
}

// Frees the sections and zeroes the counters. A zero counter also reads as a completed event, so
// an event has to be set up with InitEvent before anyone waits on it.
void AnchorSynchro::Reset()
{
    for (const Anchor*& holder : m_Holders)
        holder = nullptr;
    for (int32_t& counter : m_Counters)
        counter = 0;
}

// Only a query, nothing is taken. The present holder is let in again, so an anchor that asks
// repeatedly does not block itself.
bool AnchorSynchro::CanEnterCriticalSection(const Anchor* anchor, int32_t section) const
{
    // The sign is tested before the cast, since a negative number turned unsigned would be a huge
    // index.
    if (section < 0 || uint32_t(section) >= NUM_SECTIONS)
        return false;
    return m_Holders[section] == nullptr || m_Holders[section] == anchor;
}

void AnchorSynchro::EnterCriticalSection(const Anchor* anchor, int32_t section)
{
    if (section < 0 || uint32_t(section) >= NUM_SECTIONS)
        return;
    VESK_ASSERT_TEXT(m_Holders[section] == nullptr || m_Holders[section] == anchor,
                     "m_CriticalSections[section] == NULL");
    // A section held by another anchor keeps its holder even where the assert does not stop the
    // program.
    if (m_Holders[section] == nullptr)
        m_Holders[section] = anchor;
}

// Only the holder can free a section, so a call from an anchor that never got in, or one that
// already left, changes nothing.
void AnchorSynchro::LeaveCriticalSection(const Anchor* anchor, int32_t section)
{
    if (section >= 0 && uint32_t(section) < NUM_SECTIONS && m_Holders[section] == anchor)
        m_Holders[section] = nullptr;
}

// Starts a round by loading the counter with the number of participants. Only the first arrival
// does so, because later ones find it nonzero. With 3 participants the joins take it 3, 2, 1, 0,
// and 0 means complete. An anchor that has already joined is turned away, otherwise its next poll
// after completion would start the count again.
void AnchorSynchro::InitEvent(const Anchor* anchor, int32_t event, int32_t participants)
{
    if (event < 0 || uint32_t(event) >= NUM_EVENTS || anchor->GetJoinedEvent() != -1)
        return;
    if (m_Counters[event] == 0)
        m_Counters[event] = participants;
}

// A negative event means leaving the joined one. Otherwise the anchor is counted in, once, however
// often it calls, because its joined event is remembered on the instance.
void AnchorSynchro::JoinEvent(Anchor* anchor, int32_t event)
{
    if (event < 0)
    {
        const int32_t joined = anchor->GetJoinedEvent();
        // Leaving gives the place back only while the event is still open: with 3 participants and
        // 2 joined the counter is 1, and one leaving makes it 2. A completed event stays at 0, so
        // the others are not sent back to waiting.
        if (joined >= 0 && uint32_t(joined) < NUM_EVENTS && m_Counters[joined] != 0)
            ++m_Counters[joined];
        anchor->SetJoinedEvent(-1);
        return;
    }
    if (uint32_t(event) >= NUM_EVENTS || anchor->GetJoinedEvent() != -1)
        return;
    anchor->SetJoinedEvent(event);
    // The test keeps the counter from going below zero, which IsEventComplete would never
    // recognise as complete.
    if (m_Counters[event] > 0)
        --m_Counters[event];
}

// The anchor plays no part in the answer. An index out of range is never complete, so waiting on
// one ends only by a time limit.
bool AnchorSynchro::IsEventComplete(const Anchor*, int32_t event) const
{
    return event >= 0 && uint32_t(event) < NUM_EVENTS && m_Counters[event] == 0;
}

const Anchor* AnchorSynchro::GetHolder(int32_t section) const
{
    return section >= 0 && uint32_t(section) < NUM_SECTIONS ? m_Holders[section] : nullptr;
}

// Writes the holder directly, without the ownership test of EnterCriticalSection, and nullptr
// frees the section whoever holds it.
void AnchorSynchro::SetHolder(int32_t section, const Anchor* anchor)
{
    if (section >= 0 && uint32_t(section) < NUM_SECTIONS)
        m_Holders[section] = anchor;
}

// An index out of range answers 0, the same as a completed event; use IsEventComplete where the
// two must be told apart.
int32_t AnchorSynchro::GetCounter(int32_t event) const
{
    return event >= 0 && uint32_t(event) < NUM_EVENTS ? m_Counters[event] : 0;
}

void AnchorSynchro::SetCounter(int32_t event, int32_t value)
{
    if (event >= 0 && uint32_t(event) < NUM_EVENTS)
        m_Counters[event] = value;
}

// ---- anchor classes -----------------------------------------------------------------------

void IAnchor::SetNpcHooks(const NpcHooks& hooks)
{
    // The whole table is copied, so a hook left null in the new table is no longer installed,
    // whatever was there before.
    g_Hooks = hooks;
}

const IAnchor::NpcHooks& IAnchor::GetNpcHooks()
{
    return g_Hooks;
}

namespace
{
// The position of a name is the kind number that FindKind returns and CreateByName switches on, so
// the order must follow the KIND_ values. These are the spellings the configuration uses and they
// differ from the C++ class names.
const char* const g_ClassNames[IAnchor::NUM_KINDS] = {"AlertAnchor", "ScriptAnchor", "AnimationAnchor",
                                                      "ScriptSynchroAnchor", "FirePointAnchor"};
}

// The kind is picked at compile time, and any N without its own branch yields a FirePointAnchor.
// Allocation failure gives nullptr instead of an exception, and Load reports it like an unknown
// class name.
template <uint32_t N> IAnchor* IAnchor::Creator<N>::Create(uint32_t classId)
{
    VESK_MARK_ALLOCATION_SITE("IAnchor::Creator::Create");
    if constexpr (N == KIND_CALL_ALERT)
        return new (std::nothrow) CallAlertAnchor(classId);
    else if constexpr (N == KIND_SCRIPT)
        return new (std::nothrow) ScriptAnchor(classId);
    else if constexpr (N == KIND_CUSTOM_ANIMATION)
        return new (std::nothrow) CustomAnimationAnchor(classId);
    else if constexpr (N == KIND_SYNCHRO_SCRIPT)
        return new (std::nothrow) SynchroScriptAnchor(classId);
    else
        return new (std::nothrow) FirePointAnchor(classId);
}
// The body of Create is defined only in this source file, so each kind has to be instantiated
// explicitly for other translation units to link against it. A new kind needs a line here as well.
template struct IAnchor::Creator<IAnchor::KIND_CALL_ALERT>;
template struct IAnchor::Creator<IAnchor::KIND_SCRIPT>;
template struct IAnchor::Creator<IAnchor::KIND_CUSTOM_ANIMATION>;
template struct IAnchor::Creator<IAnchor::KIND_SYNCHRO_SCRIPT>;
template struct IAnchor::Creator<IAnchor::KIND_FIRE_POINT>;

// The match is exact and case-sensitive. A null or unknown name gives -1, which CreateByName turns
// into nullptr.
int32_t IAnchor::FindKind(const char* className)
{
    for (uint32_t k = 0; className != nullptr && k < NUM_KINDS; ++k)
        if (std::strcmp(g_ClassNames[k], className) == 0)
            return int32_t(k);
    return -1;
}

// The switch is what turns a kind known only at run time into the template argument that Creator
// needs.
IAnchor* IAnchor::CreateByName(const char* className, uint32_t classId)
{
    switch (FindKind(className))
    {
    case KIND_CALL_ALERT:
        return Creator<KIND_CALL_ALERT>::Create(classId);
    case KIND_SCRIPT:
        return Creator<KIND_SCRIPT>::Create(classId);
    case KIND_CUSTOM_ANIMATION:
        return Creator<KIND_CUSTOM_ANIMATION>::Create(classId);
    case KIND_SYNCHRO_SCRIPT:
        return Creator<KIND_SYNCHRO_SCRIPT>::Create(classId);
    case KIND_FIRE_POINT:
        return Creator<KIND_FIRE_POINT>::Create(classId);
    default:
        return nullptr;
    }
}

// The register cache belongs to the class from here until the destructor releases it. Later users
// still test it for null, so a failed New leaves a class without registers.
IAnchor::IAnchor(uint32_t kind, uint32_t classId)
    : m_RegCache(ConditionsRegCache::New()), m_ClassId(classId), m_Kind(kind)
{
    VESK_ASSERT(m_RegCache != NULL);
}

IAnchor::~IAnchor()
{
    if (m_RegCache != nullptr)
        m_RegCache->Release();
}

// The class-wide value, the same for every instance. Kinds that declare a matching register
// replace this with the instance's own value, which is why anchor and actor are passed at all.
float IAnchor::GetExecuteTime(const Anchor*, const Actor*) const
{
    return m_ExecuteTime;
}
float IAnchor::GetNotifyInterval(const Anchor*, const Actor*) const
{
    return m_NotifyInterval;
}
float IAnchor::GetUseTime(const Anchor*, const Actor*) const
{
    return m_UseTime;
}

bool IAnchor::CanUse(const Anchor* anchor, Actor* actor, float elapsed) const
{
    VESK_ASSERT_TEXT(anchor != nullptr, "p != NULL");
    VESK_ASSERT_TEXT(actor != nullptr, "a != NULL");
    return !((m_Flags & F_CONCRETE_USE_TIME) != 0 && GetUseTime(anchor, actor) < elapsed);
}

// Due only once the elapsed time is strictly past the interval, so an interval of 0 is not yet due
// at elapsed 0.
bool IAnchor::NeedNotify(const Anchor* anchor, const Actor* actor, float elapsed) const
{
    return (m_Flags & F_NOTIFY) != 0 && GetNotifyInterval(anchor, actor) < elapsed;
}

bool IAnchor::IsUseGroup(const Anchor*, const Actor*) const
{
    return true;
}

// Entry point for callers that hold just a BaseAnchor. An Anchor goes to the per-instance version;
// anything else, null included, has no registers to read and gets the class value. CanContinueUse
// and IsNotifyDue split the same way.
float IAnchor::GetExecuteTimeOf(const BaseAnchor* anchor, const Actor* actor) const
{
    if (anchor != nullptr && anchor->IsAnchor())
        return GetExecuteTime(static_cast<const Anchor*>(anchor), actor);
    return m_ExecuteTime;
}

bool IAnchor::CanContinueUse(const BaseAnchor* anchor, Actor* actor, float elapsed) const
{
    if (anchor != nullptr && anchor->IsAnchor())
        return CanUse(static_cast<const Anchor*>(anchor), actor, elapsed);
    // The same rule as CanUse but on the class's own time, so a change to one has to be made in
    // the other.
    return !((m_Flags & F_CONCRETE_USE_TIME) != 0 && m_UseTime < elapsed);
}

bool IAnchor::IsNotifyDue(const BaseAnchor* anchor, const Actor* actor, float elapsed) const
{
    if (anchor != nullptr && anchor->IsAnchor())
        return NeedNotify(static_cast<const Anchor*>(anchor), actor, elapsed);
    return (m_Flags & F_NOTIFY) != 0 && m_NotifyInterval < elapsed;
}

// A null block leaves the members as they are and still counts as success.
bool IAnchor::LoadParams(const VScriptBlock* block)
{
    VESK_ASSERT_TEXT(block != nullptr, "block != NULL");
    if (block == nullptr)
        return true;
    utility::ReadFlag(block, &m_Flags, "Execute", F_EXECUTE, false);
    utility::ReadFlag(block, &m_Flags, "Notify", F_NOTIFY, false);
    utility::ReadFlag(block, &m_Flags, "Need turn", F_NEED_TURN, true);
    utility::ReadFlag(block, &m_Flags, "Concrete use time", F_CONCRETE_USE_TIME, true);
    utility::ReadFlag(block, &m_Flags, "Can use in idle", F_USE_IN_IDLE, false);
    utility::ReadFlag(block, &m_Flags, "Can use in patrol", F_USE_IN_PATROL, false);
    utility::ReadFlag(block, &m_Flags, "Can use in alert", F_USE_IN_ALERT, false);
    utility::ReadFlag(block, &m_Flags, "Can use in find", F_USE_IN_FIND, false);
    block->GetBufString("Name", m_Name);
    block->GetFloat("Notify interval", m_NotifyInterval);
    block->GetFloat("Execute time", m_ExecuteTime);
    block->GetFloat("Use time", m_UseTime);
    return true;
}

// Declares registers from the parameter block: each key's name goes into the list that matches its
// value type, while the value itself is not taken. InitRegisters runs even when there is no block,
// so that missing required registers are reported and fail the load.
bool IAnchor::LoadRegisters(const VScriptBlock* block)
{
    if (block != nullptr && m_RegCache != nullptr)
    {
        for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
        {
            // Keys with no value or with several are passed over; the type test below reads the
            // first value and needs it to exist.
            const VScriptKey* key = block->GetKey(int32_t(k));
            if (key == nullptr || key->GetNumValues() != 1)
                continue;
            const char* name = key->GetName();
            switch (key->GetValues()[0]->Type)
            {
            case VScriptKey::T_FLOAT:
                m_RegCache->GetFloatCache().GetReg(name);
                break;
            case VScriptKey::T_INT:
            {
                // An integer choice shown as a list of texts is a text register.
                const VScriptBlock* decl = nullptr;
                // Searches the sibling blocks for one whose id is the key's name and which has a
                // "ui_decl" child. One without that child does not end the search.
                for (uint32_t b = 0; b < block->GetNumBlocks() && decl == nullptr; ++b)
                {
                    const VScriptBlock* child = block->GetBlock(int32_t(b));
                    // faststricmp answers true for equal texts, the reverse of strcmp; the other
                    // calls in this file rely on the same sense.
                    if (child != nullptr && child->GetId() != nullptr && faststricmp(child->GetId(), name))
                        decl = child->GetChildBlock("ui_decl");
                }
                // An integer key "Mode" whose ui_decl has "TextSelectString" becomes a text
                // register "Mode"; without that key it becomes an integer register. InitRegisters
                // must look the name up in the list chosen here.
                if (decl != nullptr && decl->GetKey("TextSelectString") != nullptr)
                    m_RegCache->GetStringCache().GetReg(name);
                else
                    m_RegCache->GetIntCache().GetReg(name);
                break;
            }
            case VScriptKey::T_STRING:
                m_RegCache->GetStringCache().GetReg(name);
                break;
            case VScriptKey::T_BOOL:
                m_RegCache->GetBoolCache().GetReg(name);
                break;
            default:
                break;
            }
        }
    }
    return InitRegisters();
}

// Clears ok on a missing required register and never sets it to true, so a caller can start with
// true, run all its lookups and return the combined result. A missing optional register gives
// VESK_INVALID without a warning. The member name serves only the log text.
uint32_t IAnchor::FindRegister(uint32_t list, const char* name, bool required, const char* member, bool& ok) const
{
    const uint32_t index = m_RegCache != nullptr ? ListOf(*m_RegCache, list).Find(name) : VESK_INVALID;
    if (index == VESK_INVALID && required)
    {
        char id[8];
        LogWarning("WARNING: Anchor class <%s> has no register <%s> (%s != VESK_INVALID)",
                   FourCCToString(m_ClassId, id, sizeof(id)), name, member);
        ok = false;
    }
    return index;
}

// Checks distance and, if the class demands it, heading. Reason bits are added to what the caller
// passed and are not cleared first, so the caller has to start from a known value.
bool IAnchor::IsActorInPlace(const Anchor* anchor, const Vector3& position, const utility::Angle& heading,
                             uint32_t* reasons) const
{
    VESK_ASSERT_TEXT(anchor != nullptr, "banch != NULL");
    if (anchor == nullptr)
        return false;
    bool result = true;
    const Vector3* approach = GetApproachPoint(anchor);
    // The distance from the anchor to its approach point sets the allowed radius: with a waypoint
    // 120 away, an actor up to 120 from the anchor is in place. Without one DEFAULT_RADIUS
    // applies.
    const float radius = approach != nullptr ? AnchorDistance(*approach, anchor->GetPosition()) : DEFAULT_RADIUS;
    if (AnchorDistance(anchor->GetPosition(), position) > radius)
    {
        // Without a place for reasons the first failure settles the answer. With one, the heading
        // is tested too, so both bits can be reported from one call.
        if (reasons == nullptr)
            return false;
        *reasons |= REASON_DISTANCE;
        result = false;
    }
    if ((m_Flags & F_NEED_TURN) != 0)
    {
        const utility::Angle wanted(anchor->GetDirection());
        if (utility::Angle::Difference(wanted.Get(), heading.Get()) > HEADING_TOLERANCE)
        {
            if (reasons != nullptr)
                *reasons |= REASON_HEADING;
            return false;
        }
    }
    return result;
}

// nullptr means there is no approach point, because nothing is bound or the hook is absent. The
// pointer comes straight from the hook, so its lifetime is up to the hook's owner.
const Vector3* IAnchor::GetApproachPoint(const Anchor* anchor) const
{
    if (anchor == nullptr || anchor->GetBoundWayPoint() == nullptr || g_Hooks.waypointPosition == nullptr)
        return nullptr;
    return g_Hooks.waypointPosition(anchor->GetBoundWayPoint());
}

void IAnchor::PrepareBody(Actor* actor)
{
    if (g_Hooks.setStatus != nullptr)
        g_Hooks.setStatus(actor);
    else
        Unhooked("body status");
}

// ---- instances ----------------------------------------------------------------------------

BaseAnchor::~BaseAnchor()
{
    // The destructor does not free dynamic data; whoever attached it has to remove it and clear
    // the pointer before the instance goes.
    VESK_ASSERT_TEXT(m_DynamicData == nullptr, "m_DynamicData == NULL");
}

// A negative time drops the instance's own interval, after which ScriptAnchor::GetNotifyInterval
// falls back to the register or the class. Zero is a valid interval of its own.
void BaseAnchor::SetNotifyTime(float t)
{
    if (t < 0.0f)
    {
        m_Flags &= ~uint32_t(F_OWN_NOTIFY_TIME);
        return;
    }
    m_Flags |= F_OWN_NOTIFY_TIME;
    m_NotifyTime = t;
}

// A class given by the placed fire point goes before the one in m_Class. The cast relies on
// instances flagged as fire points storing an IFirePoint there, as the FirePointInstance
// constructor does.
IFirePoint* BaseAnchor::GetFirePointClass() const
{
    if (!IsFirePoint())
        return nullptr;
    IFirePoint* placed = nullptr;
    if (GetPlacedFirePointClass(placed))
        return placed;
    return static_cast<IFirePoint*>(m_Class);
}

Anchor::Anchor(IAnchor* anchorClass)
{
    VESK_ASSERT_TEXT(anchorClass != nullptr, "anchor != NULL");
    // This flag marks the instance as one that may be cast down to Anchor, so only Anchor and its
    // subclasses may set it.
    m_Flags |= F_ANCHOR;
    // The class is borrowed: instances do not delete it, so it has to outlive them.
    m_Class = anchorClass;
}

Anchor::~Anchor()
{
    FreeRegisters();
}

// Returns the instance to having no registers, and may be called repeatedly. Shared arrays are
// only forgotten, since they belong to whoever handed them to UseSharedParams.
void Anchor::FreeRegisters()
{
    if (!m_SharedParams)
    {
        // The null test matters after a failed allocation in AllocRegisters, when the count is
        // already set but the array does not exist.
        for (uint32_t i = 0; m_StringRegisters != nullptr && i < m_NumString; ++i)
            delete[] m_StringRegisters[i];
        delete[] m_StringRegisters;
        delete[] m_FloatRegisters;
        delete[] m_IntRegisters;
    }
    m_SharedParams = false;
    m_StringRegisters = nullptr;
    m_FloatRegisters = nullptr;
    m_IntRegisters = nullptr;
    m_NumFloat = m_NumInt = m_NumString = 0;
    m_BoolRegisters = 0;
}

// Takes its sizes from the class's cache at this moment. A register declared afterwards has no
// slot here, so reads give the default and writes are dropped. New arrays start as zeros and null
// texts; boolean registers need no array because they are bits of one integer.
void Anchor::AllocRegisters()
{
    FreeRegisters();
    const IAnchor* anchorClass = GetAnchorClass();
    if (anchorClass == nullptr || anchorClass->GetRegCache() == nullptr)
        return;
    const ConditionsRegCache& cache = *anchorClass->GetRegCache();
    m_NumFloat = cache.GetFloatCache().Size();
    m_NumInt = cache.GetIntCache().Size();
    m_NumString = cache.GetStringCache().Size();
    if (m_NumFloat != 0)
        m_FloatRegisters = new (std::nothrow) float[m_NumFloat]();
    if (m_NumInt != 0)
        m_IntRegisters = new (std::nothrow) int32_t[m_NumInt]();
    if (m_NumString != 0)
        m_StringRegisters = new (std::nothrow) const char*[m_NumString]();
    // All or nothing: a nonzero count with a null array would let the getters below index through
    // a null pointer, so one failed allocation drops them all.
    if ((m_NumFloat != 0 && m_FloatRegisters == nullptr) || (m_NumInt != 0 && m_IntRegisters == nullptr) ||
        (m_NumString != 0 && m_StringRegisters == nullptr))
        FreeRegisters();
}

// Registers are bits, so with 0 and 3 set the mask is 9. The limit of 32 also keeps the shift
// defined; a higher index reads false and is ignored on writing.
bool Anchor::GetBoolRegister(uint32_t reg) const
{
    return reg < 32 && (m_BoolRegisters & (1u << reg)) != 0;
}
void Anchor::SetBoolRegister(uint32_t reg, bool value)
{
    if (reg < 32)
        m_BoolRegisters = value ? (m_BoolRegisters | (1u << reg)) : (m_BoolRegisters & ~(1u << reg));
}
// Only the index is tested. That suffices because AllocRegisters and UseSharedParams never leave a
// nonzero count beside a null array.
float Anchor::GetFloatRegister(uint32_t reg) const
{
    return reg < m_NumFloat ? m_FloatRegisters[reg] : 0.0f;
}
// With shared parameters the write lands in the caller's own array, visible to everyone else using
// it. SetIntRegister behaves alike.
void Anchor::SetFloatRegister(uint32_t reg, float value)
{
    if (reg < m_NumFloat)
        m_FloatRegisters[reg] = value;
}
int32_t Anchor::GetIntRegister(uint32_t reg) const
{
    return reg < m_NumInt ? m_IntRegisters[reg] : 0;
}
void Anchor::SetIntRegister(uint32_t reg, int32_t value)
{
    if (reg < m_NumInt)
        m_IntRegisters[reg] = value;
}
// Never gives nullptr: an unset or unknown register reads as an empty text. Callers rely on this
// when they search the name or look at its first character.
const char* Anchor::GetStringRegister(uint32_t reg) const
{
    return reg < m_NumString && m_StringRegisters[reg] != nullptr ? m_StringRegisters[reg] : "";
}
void Anchor::SetStringRegister(uint32_t reg, const char* text)
{
    // A level's texts stay as the level gave them.
    if (reg >= m_NumString || m_SharedParams)
        return;
    // The old text is freed before the new one is read, so text must not be the pointer
    // GetStringRegister returned for this same register. If the copy cannot be allocated the
    // register reads as empty.
    delete[] m_StringRegisters[reg];
    m_StringRegisters[reg] = nullptr;
    if (text == nullptr)
        return;
    const size_t length = std::strlen(text);
    // One more than the length, so that the copy below takes the terminating zero along.
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    m_StringRegisters[reg] = copy;
}

// Makes the instance read arrays owned by someone else, which must stay alive until the registers
// are freed or replaced. A null array gets a count of 0 whatever the caller says, which keeps the
// getters off it.
void Anchor::UseSharedParams(uint32_t bools, float* floats, uint32_t numFloat, int32_t* ints, uint32_t numInt,
                             const char** strings, uint32_t numString)
{
    // This has to come before the shared flag is set; with the flag on, FreeRegisters would drop
    // the instance's own arrays without deleting them.
    FreeRegisters();
    m_SharedParams = true;
    m_BoolRegisters = bools;
    m_FloatRegisters = floats;
    m_NumFloat = floats != nullptr ? numFloat : 0;
    m_IntRegisters = ints;
    m_NumInt = ints != nullptr ? numInt : 0;
    m_StringRegisters = strings;
    m_NumString = strings != nullptr ? numString : 0;
}

WayPoint* Anchor::GetWayPoint(Manager* manager)
{
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    // Both 0 and 0xFFFFFFFF mean that no waypoint was assigned, which is not worth a warning.
    if (m_WayPointGuid == 0xFFFFFFFFu || m_WayPointGuid == 0)
        return nullptr;
    WayPoint* found = g_Hooks.findWayPoint != nullptr && manager != nullptr
                          ? g_Hooks.findWayPoint(manager, m_WayPointGuid)
                          : nullptr;
    // Each call looks the waypoint up anew and remembers it on success. A failed lookup leaves the
    // remembered one as it was and logs a warning every time.
    if (found != nullptr)
    {
        m_WayPoint = found;
        return found;
    }
    ReportMissingWayPoint();
    return nullptr;
}

void Anchor::ReportMissingWayPoint() const
{
    char guid[8];
    char id[8];
    FourCCToString(m_WayPointGuid, guid, sizeof(guid));
    if (m_Id != 0xFFFFFFFFu && m_Id != 0)
        LogWarning("Warning: Waypoint with GUID: <%s> is not founded. Anchor <%s>", guid,
                   FourCCToString(m_Id, id, sizeof(id)));
    else
        LogWarning("Warning: Waypoint with GUID: <%s> is not founded", guid);
}

FirePointInstance::FirePointInstance(IFirePoint* fireClass)
{
    // With this flag and without F_ANCHOR, AsAnchor rejects the instance while GetFirePointClass
    // may cast m_Class back.
    m_Flags |= F_FIRE_POINT;
    m_Class = fireClass;
}

// ---- the kinds ----------------------------------------------------------------------------

namespace
{
void PlayAnimation(Actor* actor, const char* name)
{
    if (g_Hooks.customAnimation != nullptr)
        g_Hooks.customAnimation(actor, name);
    else
        Unhooked("custom animations");
}

// Without the hook the answer is false, so an anchor with a negative use time can then not be used
// at all.
bool UsingCustomAnimation(const Actor* actor)
{
    return g_Hooks.isUsingCustomAnimation != nullptr && g_Hooks.isUsingCustomAnimation(actor);
}

// Without the hook an actor counts as group 0 and matches only anchors whose "Use Group" is 0 or
// that have no such register.
int32_t UseGroupOf(const Actor* actor)
{
    return g_Hooks.anchorUseGroup != nullptr ? g_Hooks.anchorUseGroup(actor) : 0;
}

// A negative "Use time" means: as long as the NPC plays its custom animation.
bool CanUseByUseTime(const IAnchor& anchorClass, const Anchor* anchor, Actor* actor, float elapsed, uint32_t reg)
{
    // A register value of -1 ties use to the animation whatever the elapsed time and the class
    // flags. With 10 the base rule decides, which enforces the limit only if F_CONCRETE_USE_TIME
    // is set.
    if (anchor != nullptr && reg != VESK_INVALID && anchor->GetFloatRegister(reg) < 0.0f)
        return UsingCustomAnimation(actor);
    // The qualified name bypasses virtual dispatch. A plain call would land in the kind's own
    // CanUse, which calls this function again without end.
    return anchorClass.IAnchor::CanUse(anchor, actor, elapsed);
}

// The use-group test of the kinds that carry a "Use Group" register (any group without one).
bool SameUseGroup(const Anchor* anchor, const Actor* actor, uint32_t reg)
{
    VESK_ASSERT_TEXT(anchor != nullptr, "p != NULL");
    VESK_ASSERT_TEXT(actor != nullptr, "a != NULL");
    if (anchor == nullptr || reg == VESK_INVALID)
        return true;
    return UseGroupOf(actor) == anchor->GetIntRegister(reg);
}
} // namespace

// Puts the body in order first, then plays the animation if the instance's boolean register asks
// for it. Unlike CustomAnimationAnchor, an empty name is passed on too.
int32_t CallAlertAnchor::Setup(BaseAnchor* banch, Actor* actor)
{
    VESK_ASSERT_TEXT(actor != nullptr, "a != NULL");
    Anchor* anchor = AsAnchor(banch);
    if (anchor == nullptr)
        return SETUP_FAILED;
    PrepareBody(actor);
    const char* name = anchor->GetStringRegister(m_AnimationRegister);
    if (anchor->GetBoolRegister(m_PlayerAnimationRegister))
    {
        PlayAnimation(actor, name);
        // The voice goes only with names that have no colon; an empty name has none either, so it
        // also triggers the voice.
        if (std::strchr(name, ':') == nullptr)
        {
            if (g_Hooks.voice != nullptr)
                g_Hooks.voice(actor, 41);
            else
                Unhooked("voices");
        }
    }
    return SETUP_OK;
}

// Answers true on every path, even when no alert could be raised, so a missing hook or manager
// does not hold the NPC here.
bool CallAlertAnchor::Execute(BaseAnchor* banch, Actor* actor, float)
{
    VESK_ASSERT_TEXT(actor != nullptr, "a != NULL");
    if (g_Hooks.manager == nullptr || g_Hooks.alertGroup == nullptr)
    {
        Unhooked("alert groups");
        return true;
    }
    Manager* manager = actor != nullptr ? g_Hooks.manager(actor) : nullptr;
    // The group is narrowed to eight bits, so the hook's numbers have to stay within 0 to 255. The
    // instance's id goes along as the source of the alert.
    if (manager != nullptr && banch != nullptr)
        manager->RaiseAlertGroup(uint8_t(g_Hooks.alertGroup(actor)), banch->GetId());
    return true;
}

// The anchor is used untested here and in the other time getters that read registers;
// GetExecuteTimeOf passes on only real Anchor instances.
float CallAlertAnchor::GetExecuteTime(const Anchor* anchor, const Actor*) const
{
    return anchor->GetFloatRegister(m_ExecuteTimeRegister);
}

// Every lookup runs even after one has failed, so a single load names all the missing registers.
bool CallAlertAnchor::InitRegisters()
{
    bool ok = true;
    m_HideWeaponRegister = FindRegister(ANCHOR_REG_BOOL, "Hide Weapon", true, "m_HideWeaponRegister", ok);
    m_PlayerAnimationRegister =
        FindRegister(ANCHOR_REG_BOOL, "Play animation", true, "m_PlayerAnimationRegister", ok);
    m_AnimationRegister = FindRegister(ANCHOR_REG_STRING, "Animation Name", true, "m_AnimationRegister", ok);
    m_ExecuteTimeRegister = FindRegister(ANCHOR_REG_FLOAT, "Call alert time", true, "m_ExecuteTimeRegister", ok);
    return ok;
}

int32_t CustomAnimationAnchor::Setup(BaseAnchor* banch, Actor* actor)
{
    VESK_ASSERT_TEXT(actor != nullptr, "a != NULL");
    Anchor* anchor = AsAnchor(banch);
    if (anchor == nullptr)
        return SETUP_FAILED;
    PrepareBody(actor);
    const char* name = anchor->GetStringRegister(m_AnimationRegister);
    // An anchor without an animation name is still set up successfully; the NPC then only has its
    // body status changed.
    if (name[0] != '\0')
        PlayAnimation(actor, name);
    return SETUP_OK;
}

float CustomAnimationAnchor::GetUseTime(const Anchor* anchor, const Actor*) const
{
    return anchor->GetFloatRegister(m_UseTimerRegister);
}

bool CustomAnimationAnchor::CanUse(const Anchor* anchor, Actor* actor, float elapsed) const
{
    return CanUseByUseTime(*this, anchor, actor, elapsed, m_UseTimerRegister);
}

bool CustomAnimationAnchor::IsUseGroup(const Anchor* anchor, const Actor* actor) const
{
    return SameUseGroup(anchor, actor, m_UseGroupRegister);
}

bool CustomAnimationAnchor::InitRegisters()
{
    bool ok = true;
    m_AnimationRegister = FindRegister(ANCHOR_REG_STRING, "Animation Name", true, "m_AnimationRegister", ok);
    m_UseTimerRegister = FindRegister(ANCHOR_REG_FLOAT, "Use time", true, "m_UseTimerRegister", ok);
    // Optional: without this register SameUseGroup accepts actors of any group.
    m_UseGroupRegister = FindRegister(ANCHOR_REG_INT, "Use Group", false, "m_UseGroupRegister", ok);
    return ok;
}

// Script anchors.

bool ScriptAnchor::InitScriptRegisters()
{
    bool ok = true;
    m_ExecuteTimeRegister = FindRegister(ANCHOR_REG_FLOAT, "Execute time", true, "m_ExecuteTimeRegister", ok);
    m_NotifyTimeRegister = FindRegister(ANCHOR_REG_FLOAT, "Notify time", false, "m_NotifyTimeRegister", ok);
    m_UseTimeRegister = FindRegister(ANCHOR_REG_FLOAT, "Use time", true, "m_UseTimeRegister", ok);
    m_ScriptRegister = FindRegister(ANCHOR_REG_STRING, "Script", true, "m_ScriptRegister", ok);
    m_UseGroupRegister = FindRegister(ANCHOR_REG_INT, "Use Group", false, "m_UseGroupRegister", ok);
    return ok;
}

bool ScriptAnchor::InitRegisters()
{
    return InitScriptRegisters();
}

// Calls one function of the script table named by the instance's text register. A missing
// instance, register, manager, table or function all answer true, so a script need only define the
// functions it cares about. The result is either a boolean or a string, which RunBool and Setup
// depend on.
Variant ScriptAnchor::RunScript(const char* function, Anchor* anchor, Actor* actor, const float* value)
{
    VESK_ASSERT_TEXT(actor != nullptr, "a != NULL");
    const Variant yes = Variant::MakeBool(true);
    if (anchor == nullptr || m_ScriptRegister == VESK_INVALID || g_ScriptMgr == nullptr)
        return yes;
    const char* table = AnchorScriptsManager::GetScriptTable(anchor->GetStringRegister(m_ScriptRegister));
    if (table == nullptr)
        return yes;
    VESK_ASSERT(table[0] != '\0');
    // Held until the function returns, covering the table switch, the call and the copying of the
    // result. SynchroScriptAnchor::Execute already holds one when it gets here, so the lock must
    // allow nesting on one thread.
    ScriptLock lock;
    // The current table is selected only for the HasFunction query and cleared right after;
    // CallMethod gets its table as an argument.
    g_ScriptMgr->SetCurrentTable(table);
    const bool has = g_ScriptMgr->HasFunction(function);
    g_ScriptMgr->SetCurrentTable(nullptr);
    if (!has)
        return yes;
    // Room for the longest call, which is instance, actor and value. The fallback for the instance
    // casts to ILuaObject before void*, because the address of a base can differ from that of the
    // whole object.
    ScriptValue args[3];
    int32_t count = 0;
    // Scripts know the instance and the actor by their handles; without the NPC's hooks the
    // instance goes as it is.
    args[count++] = ScriptValue::UserData(actor != nullptr && g_Hooks.anchorScriptObject != nullptr
                                              ? g_Hooks.anchorScriptObject(actor, anchor)
                                              : static_cast<void*>(static_cast<::Vesk::ILuaObject*>(anchor)));
    // OnDie receives the instance alone. The other functions also get the actor, and Notify the
    // value as third argument: Notify with 0.5 passes (instance, actor, 0.5), so count is 3.
    if (std::strcmp(function, "OnDie") != 0)
    {
        args[count++] = ScriptValue::UserData(
            actor != nullptr && g_Hooks.scriptObject != nullptr ? g_Hooks.scriptObject(actor) : nullptr);
        if (value != nullptr)
            args[count++] = ScriptValue::Float(*value);
    }
    ScriptValue result = ScriptValue::Any();
    g_ScriptMgr->CallMethod(table, function, args, count, &result, 1);
    switch (result.type)
    {
    case SVT_STRING:
    {
        // Kept with the instance, so another anchor's result does not overwrite it.
        char* buffer = anchor->GetScriptResultBuffer();
        const char* text = result.s != nullptr ? result.s : "";
        // strncpy writes no terminator when the text fills the space, so the last byte is set by
        // hand. Longer texts are cut to SCRIPT_RESULT_SIZE - 1 characters.
        std::strncpy(buffer, text, Anchor::SCRIPT_RESULT_SIZE - 1);
        buffer[Anchor::SCRIPT_RESULT_SIZE - 1] = '\0';
        return Variant::MakeString(buffer);
    }
    case SVT_BOOL:
        return Variant::MakeBool(result.b == 1);
    // A script that returns nothing, a number or any other type counts as having answered true.
    default:
        return yes;
    }
}

// For actions that know only yes or no. Since RunScript gives a boolean or a string, whatever gets
// past the test is a string and can go into the warning.
bool ScriptAnchor::RunBool(const char* function, BaseAnchor* banch, Actor* actor, const float* value)
{
    Anchor* anchor = AsAnchor(banch);
    const Variant result = RunScript(function, anchor, actor, value);
    if (result.Type == Variant::VARIANT_TYPE_BOOL)
        return result.GetBool();
    LogWarning("WARNING: Script anchor function <%s> answered <%s>, not a boolean; taken as true", function,
               result.GetString());
    return true;
}

// Scripts may answer with a boolean or with one of four words. An unknown word is logged and taken
// as success. An instance that is not an Anchor gets RunScript's default and therefore also
// SETUP_OK, unlike in the other kinds.
int32_t ScriptAnchor::Setup(BaseAnchor* banch, Actor* actor)
{
    Anchor* anchor = AsAnchor(banch);
    const Variant result = RunScript("Setup", anchor, actor, nullptr);
    if (result.Type == Variant::VARIANT_TYPE_BOOL)
        return result.GetBool() ? SETUP_OK : SETUP_FAILED;
    if (result.Type != Variant::VARIANT_TYPE_STRING)
        return SETUP_OK;
    const char* text = result.GetString();
    if (faststricmp(text, "ok"))
        return SETUP_OK;
    if (faststricmp(text, "failed"))
        return SETUP_FAILED;
    if (faststricmp(text, "await"))
        return SETUP_AWAIT;
    if (faststricmp(text, "completed"))
        return SETUP_COMPLETED;
    LogWarning("WARNING: Bad script anchor setup return value <%s>", text);
    return SETUP_OK;
}

bool ScriptAnchor::Execute(BaseAnchor* banch, Actor* actor, float)
{
    return RunBool("Execute", banch, actor, nullptr);
}
bool ScriptAnchor::Notify(BaseAnchor* banch, Actor* actor, float value)
{
    // Passed by address so that RunScript can tell a value of 0 from no value at all.
    return RunBool("Notify", banch, actor, &value);
}
bool ScriptAnchor::Stop(BaseAnchor* banch, Actor* actor)
{
    return RunBool("Stop", banch, actor, nullptr);
}
bool ScriptAnchor::Fail(BaseAnchor* banch, Actor* actor)
{
    return RunBool("Fail", banch, actor, nullptr);
}
bool ScriptAnchor::OnDie(BaseAnchor* banch, Actor* actor)
{
    return RunBool("OnDie", banch, actor, nullptr);
}

float ScriptAnchor::GetExecuteTime(const Anchor* anchor, const Actor*) const
{
    return anchor->GetFloatRegister(m_ExecuteTimeRegister);
}

// The instance's own time comes first, then the register, then the class: with 2 set through
// SetNotifyTime and 5 in the register the result is 2.
float ScriptAnchor::GetNotifyInterval(const Anchor* anchor, const Actor*) const
{
    if (anchor->HasOwnNotifyTime())
        return anchor->GetOwnNotifyTime();
    return m_NotifyTimeRegister != VESK_INVALID ? anchor->GetFloatRegister(m_NotifyTimeRegister) : m_NotifyInterval;
}

float ScriptAnchor::GetUseTime(const Anchor* anchor, const Actor*) const
{
    return anchor->GetFloatRegister(m_UseTimeRegister);
}

bool ScriptAnchor::CanUse(const Anchor* anchor, Actor* actor, float elapsed) const
{
    return CanUseByUseTime(*this, anchor, actor, elapsed, m_UseTimeRegister);
}

bool ScriptAnchor::IsUseGroup(const Anchor* anchor, const Actor* actor) const
{
    return SameUseGroup(anchor, actor, m_UseGroupRegister);
}

// Synchronised script anchors.

bool SynchroScriptAnchor::InitRegisters()
{
    bool ok = InitScriptRegisters();
    // Takes the place of ok for lookups that may fail; the combined test below decides instead.
    bool optional = true;
    m_CriticalSectionRegister =
        FindRegister(ANCHOR_REG_INT, "Critical section", false, "m_CriticalSectionRegister", optional);
    m_EventRegister = FindRegister(ANCHOR_REG_INT, "Event", false, "m_EventRegister", optional);
    m_NumEventsRegister = FindRegister(ANCHOR_REG_INT, "Num events", false, "m_NumEventsRegister", optional);
    m_WaitTimeLimitRegister =
        FindRegister(ANCHOR_REG_FLOAT, "Wait time limit", false, "m_WaitTimeLimitRegister", optional);
    m_WaitTimeSkipExecuteRegister =
        FindRegister(ANCHOR_REG_BOOL, "Wait time skip execute", false, "m_WaitTimeSkipExecuteRegister", optional);
    const bool event = m_EventRegister != VESK_INVALID && m_NumEventsRegister != VESK_INVALID;
    if (m_CriticalSectionRegister == VESK_INVALID && !event)
    {
        char id[8];
        LogWarning("WARNING: Anchor class <%s> has neither <Critical section> nor <Event> with <Num events>",
                   FourCCToString(m_ClassId, id, sizeof(id)));
        ok = false;
    }
    return ok;
}

// Gives -1 both when the class has no such register and when the instance stores -1, so either one
// switches the section or event off for that instance.
int32_t SynchroScriptAnchor::Holds(const Anchor* anchor, uint32_t reg) const
{
    if (reg == VESK_INVALID)
        return -1;
    return anchor->GetIntRegister(reg);
}

// Only tests, despite its name; Execute does the entering. Either condition is enough: a section
// that can be entered, or a completed event. The event counter moves only through JoinEvent, so
// Execute has to join before asking.
bool SynchroScriptAnchor::TryAcquire(Anchor* anchor, Actor*) const
{
    AnchorSynchro* synchro = const_cast<SynchroScriptAnchor*>(this)->GetSynchro();
    const int32_t section = Holds(anchor, m_CriticalSectionRegister);
    if (section != -1 && synchro->CanEnterCriticalSection(anchor, section))
        return true;
    const int32_t event = Holds(anchor, m_EventRegister);
    return event != -1 && synchro->IsEventComplete(anchor, event);
}

// Answers false while the anchor has to wait, and a later call tries again. Repeated calls do not
// count the anchor twice, because it stays joined until Release.
bool SynchroScriptAnchor::Execute(BaseAnchor* banch, Actor* actor, float elapsed)
{
    Anchor* anchor = AsAnchor(banch);
    if (anchor == nullptr)
        return false;
    // Spans the test and the entering of the section, so that no other code under the same lock
    // can take it in between.
    ScriptLock lock;
    AnchorSynchro* synchro = GetSynchro();
    const int32_t event = Holds(anchor, m_EventRegister);
    if (event != -1)
    {
        // Without "Num events" the count is 1, so the first to join completes the event at once: 1
        // becomes 0.
        const int32_t participants = m_NumEventsRegister != VESK_INVALID ? anchor->GetIntRegister(m_NumEventsRegister) : 1;
        synchro->InitEvent(anchor, event, participants);
        synchro->JoinEvent(anchor, event);
    }
    bool timedOut = false;
    if (!TryAcquire(anchor, actor))
    {
        const float limit =
            m_WaitTimeLimitRegister != VESK_INVALID ? anchor->GetFloatRegister(m_WaitTimeLimitRegister) : 0.0f;
        // A limit of 0 or less means waiting without end. With a limit of 5 the anchor still waits
        // at elapsed 5 and goes on at 5.1.
        if (!(limit > 0.0f && elapsed > limit))
            return false;
        timedOut = true;
    }
    // One that waited past its limit goes on without the section when another still holds it.
    const int32_t section = Holds(anchor, m_CriticalSectionRegister);
    // Tested again because a completed event also gets an anchor this far while another holds the
    // section; entering then would trip the assert in EnterCriticalSection.
    if (section != -1 && synchro->CanEnterCriticalSection(anchor, section))
        synchro->EnterCriticalSection(anchor, section);
    // Skipping applies only after a timeout and leaves out just the script call; Execute still
    // answers true.
    const bool skip = timedOut && m_WaitTimeSkipExecuteRegister != VESK_INVALID &&
                      anchor->GetBoolRegister(m_WaitTimeSkipExecuteRegister);
    if (!skip)
        RunScript("Execute", anchor, actor, nullptr);
    return true;
}

// Gives up the section and the event place. It may run more than once or without a prior Execute,
// since leaving an unheld section or an unjoined event changes nothing. The section number is read
// from the register again, so it must not change while the section is held.
void SynchroScriptAnchor::Release(Anchor* anchor)
{
    AnchorSynchro* synchro = GetSynchro();
    const int32_t section = Holds(anchor, m_CriticalSectionRegister);
    if (section != -1)
        synchro->LeaveCriticalSection(anchor, section);
    if (Holds(anchor, m_EventRegister) != -1)
        synchro->JoinEvent(anchor, -1);
}

// Releases before the script runs, and whatever it answers, so the others are not kept waiting.
// Fail and OnDie do the same; a path that ends use without any of the three leaves the section
// taken.
bool SynchroScriptAnchor::Stop(BaseAnchor* banch, Actor* actor)
{
    if (Anchor* anchor = AsAnchor(banch))
        Release(anchor);
    return ScriptAnchor::Stop(banch, actor);
}
bool SynchroScriptAnchor::Fail(BaseAnchor* banch, Actor* actor)
{
    if (Anchor* anchor = AsAnchor(banch))
        Release(anchor);
    return ScriptAnchor::Fail(banch, actor);
}
bool SynchroScriptAnchor::OnDie(BaseAnchor* banch, Actor* actor)
{
    if (Anchor* anchor = AsAnchor(banch))
        Release(anchor);
    return ScriptAnchor::OnDie(banch, actor);
}

// Fire points.

namespace
{
// Finds the class that does the real work for a fire point. needClass only adds an assert; nullptr
// can come back either way, so callers test it.
IFirePoint* FireClassOf(BaseAnchor* anchor, bool needClass)
{
    VESK_ASSERT_TEXT(anchor != nullptr && anchor->IsFirePoint(), "ba->IsFirePoint()");
    if (anchor == nullptr || !anchor->IsFirePoint())
        return nullptr;
    IFirePoint* fireClass = anchor->GetFirePointClass();
    if (needClass)
        VESK_ASSERT_TEXT(fireClass != nullptr, "fp->GetFirePointClass() != NULL");
    return fireClass;
}
} // namespace

// Hands the action to the instance's fire point class. The class is looked up on every call, so a
// newly placed one takes effect with the next action. Without a class Setup fails, and the other
// actions answer false.
int32_t FirePointAnchor::Setup(BaseAnchor* anchor, Actor* actor)
{
    IFirePoint* fireClass = FireClassOf(anchor, false);
    return fireClass != nullptr ? fireClass->Setup(anchor, actor) : SETUP_FAILED;
}
bool FirePointAnchor::Execute(BaseAnchor* anchor, Actor* actor, float elapsed)
{
    IFirePoint* fireClass = FireClassOf(anchor, true);
    return fireClass != nullptr && fireClass->Execute(anchor, actor, elapsed);
}
bool FirePointAnchor::Notify(BaseAnchor* anchor, Actor* actor, float value)
{
    IFirePoint* fireClass = FireClassOf(anchor, true);
    return fireClass != nullptr && fireClass->Notify(anchor, actor, value);
}
bool FirePointAnchor::Stop(BaseAnchor* anchor, Actor* actor)
{
    IFirePoint* fireClass = FireClassOf(anchor, true);
    return fireClass != nullptr && fireClass->Stop(anchor, actor);
}
bool FirePointAnchor::Fail(BaseAnchor* anchor, Actor* actor)
{
    IFirePoint* fireClass = FireClassOf(anchor, true);
    return fireClass != nullptr && fireClass->Fail(anchor, actor);
}
bool FirePointAnchor::OnDie(BaseAnchor* anchor, Actor* actor)
{
    IFirePoint* fireClass = FireClassOf(anchor, true);
    return fireClass != nullptr && fireClass->OnDie(anchor, actor);
}
IDynamicAnchorData* FirePointAnchor::CreateDynamicData(BaseAnchor* anchor)
{
    IFirePoint* fireClass = FireClassOf(anchor, true);
    return fireClass != nullptr ? fireClass->CreateDynamicData(anchor) : nullptr;
}

// ---- the configuration's classes ----------------------------------------------------------

AnchorClassList::~AnchorClassList()
{
    Clear();
}

// The list owns its classes, while instances keep plain pointers to them, so the instances must be
// gone or no longer used by now. Slots keep their old pointers and only the count marks them as
// empty.
void AnchorClassList::Clear()
{
    for (uint32_t i = 0; i < m_NumClasses; ++i)
        delete m_Classes[i];
    m_NumClasses = 0;
}

IAnchor* AnchorClassList::Find(uint32_t classId) const
{
    for (uint32_t i = 0; i < m_NumClasses; ++i)
        if (m_Classes[i]->GetClassId() == classId)
            return m_Classes[i];
    return nullptr;
}

// Adds to what is already loaded and returns the number added by this call. A faulty block is
// logged and skipped without affecting the rest.
uint32_t AnchorClassList::Load(const VScriptBlock* anchors)
{
    if (anchors == nullptr)
        return 0;
    uint32_t added = 0;
    for (uint32_t b = 0; b < anchors->GetNumBlocks(); ++b)
    {
        const VScriptBlock* block = anchors->GetBlock(int32_t(b));
        if (block == nullptr || !faststricmp(block->GetName(), "Anchor"))
            continue;
        const char* blockId = block->GetId() != nullptr ? block->GetId() : "";
        // Ids have the form prefix, colon, four characters: "anchor:Cov1" gives "Cov1". The first
        // colon counts, so "a:b:Cov1" leaves "b:Cov1", which is six characters long and rejected.
        const char* colon = std::strchr(blockId, ':');
        if (colon == nullptr)
        {
            LogWarning("Error: Bad anchor id %s", blockId);
            continue;
        }
        const char* text = colon + 1;
        const size_t length = std::strlen(text);
        if (length != 4)
        {
            LogWarning("WARNING: Bad anchor id %s", text);
            continue;
        }
        // The length test above matters here, since four characters fill the 32-bit id exactly.
        const uint32_t id = StringToFourCC(text);
        // The first class with an id stays, also across several calls of Load; this keeps ids
        // unique for Find.
        if (Find(id) != nullptr)
        {
            LogWarning("WARNING: Anchor with id %s already loaded", blockId);
            continue;
        }
        const VScriptBlock* config = block->GetChildBlock("config");
        if (config == nullptr)
        {
            LogWarning("WARNING: Bad format: no config block for anchor %s", text);
            continue;
        }
        const char* className = config->GetString("Class");
        if (className == nullptr)
        {
            LogWarning("WARNING: Can't load class name for anchor %s", text);
            continue;
        }
        // Ends the loop instead of skipping, as no later block could fit either. It stands before
        // the creation, so there is no object to clean up.
        if (m_NumClasses >= MAX_CLASSES)
        {
            LogWarning("WARNING: Anchor %s: more than %u anchor classes", text, MAX_CLASSES);
            break;
        }
        IAnchor* anchorClass = IAnchor::CreateByName(className, id);
        if (anchorClass == nullptr)
        {
            LogWarning("WARNING: Can't create anchor with class name %s", className);
            continue;
        }
        if (!anchorClass->LoadParams(config))
        {
            LogWarning("WARNING: Can't load anchor %s", text);
            // Not in the list yet, so nobody else would delete it; the same goes for the failure
            // below.
            delete anchorClass;
            continue;
        }
        // Without a "params" block LoadRegisters and with it InitRegisters are not run, so the
        // register indices keep their initial values.
        if (const VScriptBlock* params = block->GetChildBlock("params"); params != nullptr && !anchorClass->LoadRegisters(params))
        {
            LogWarning("WARNING: Can't load regs anchor %s", text);
            delete anchorClass;
            continue;
        }
        // Only a fully loaded class gets here, and from now on the list owns it.
        m_Classes[m_NumClasses++] = anchorClass;
        ++added;
    }
    return added;
}

} // namespace Vesk::kavrel::ai
