// Animation state machines: reading a machine's file into its pools, the shared list of loaded
// machines, and the per-character context (groups, states, conditions, events, save and load).
#include "Client/objects/AnimationStateMachine.h"

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"

#include <cmath>
#include <cstring>

namespace Vesk
{

namespace
{

// The list is a function-local static, built at the first call, so a machine created during static
// initialisation elsewhere still finds it ready. Link is the only place that adds to it.
ListClassContainer& SharedMachines()
{
    static ListClassContainer machines;
    return machines;
}

// State n is bit n & 31 of word n >> 5, so 64 states need two mask words: state 37 is bit 5 of
// word 1.
constexpr int32_t kMaxStates = 64;     // event masks hold 64 states
// Bit 0 of a condition mask stands for "default" and named condition n takes bit n + 1. With 63
// names the last one, index 62, lands on bit 63, the top bit of the second word.
constexpr int32_t kMaxConditions = 63; // and 64 conditions, "default" included

// Reads the keys of a machine's file: a key of another type is warned about (once per key) and
// then used as far as it can be; each reader keeps the block's name for the warning.
const VScriptValue* FirstValue(const VScriptBlock* block, const char* name)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr || key->GetNumValues() == 0)
        return nullptr;
    return key->GetValues()[0];
}

void WarnType(const VScriptBlock* block, const char* name, const char* type)
{
    LogWarning("WARNING: Key <%s> of block <%s> is not %s", name, block->GetName(), type);
}

// Takes the value and not the key, so that lists of ids can be converted one value at a time. The
// default doubles as a failure mark: callers that must refuse bad input pass a number their range
// check rejects, such as -1 or -2.
int32_t IntOf(const VScriptBlock* block, const char* name, const VScriptValue* v, int32_t def)
{
    if (v->Type == VScriptKey::T_INT)
        return v->Int;
    if (v->Type == VScriptKey::T_BOOL)
    {
        WarnType(block, name, "an integer");
        return v->Bool != 0 ? 1 : 0;
    }
    if (v->Type == VScriptKey::T_FLOAT)
    {
        WarnType(block, name, "an integer");
        // Clamped first: an unbounded float does not convert to an integer.
        if (!(std::fabs(v->Float) < 1.0e9f))
            return def;
        // The negated comparison above also turns away NaN, for which every comparison is false.
        // What is left fits an int32_t and is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
        return int32_t(v->Float);
    }
    WarnType(block, name, "an integer");
    return def;
}

bool HasKey(const VScriptBlock* block, const char* name)
{
    return FirstValue(block, name) != nullptr;
}

int32_t IntKey(const VScriptBlock* block, const char* name, int32_t def)
{
    const VScriptValue* v = FirstValue(block, name);
    return v != nullptr ? IntOf(block, name, v, def) : def;
}

// An infinite or NaN value is replaced by the default without a warning, so times and frames taken
// from here are finite. An integer is accepted with a warning.
float FloatKey(const VScriptBlock* block, const char* name, float def)
{
    const VScriptValue* v = FirstValue(block, name);
    if (v == nullptr)
        return def;
    if (v->Type == VScriptKey::T_FLOAT)
        return std::isfinite(v->Float) ? v->Float : def;
    if (v->Type == VScriptKey::T_INT)
    {
        WarnType(block, name, "a float");
        return float(v->Int);
    }
    WarnType(block, name, "a float");
    return def;
}

// An integer is taken as zero or nonzero, with a warning; a float or a string gives the default.
bool BoolKey(const VScriptBlock* block, const char* name, bool def)
{
    const VScriptValue* v = FirstValue(block, name);
    if (v == nullptr)
        return def;
    if (v->Type == VScriptKey::T_BOOL)
        return v->Bool != 0;
    if (v->Type == VScriptKey::T_INT)
    {
        WarnType(block, name, "a boolean");
        return v->Int != 0;
    }
    WarnType(block, name, "a boolean");
    return def;
}

// Returns the text held by the script value itself, or null for an empty key or a value that is
// neither string nor token. Callers turn null into "" so that the entry still takes its place.
const char* TextOf(const VScriptBlock* block, const VScriptKey* key)
{
    if (key->GetNumValues() == 0)
        return nullptr;
    const VScriptValue* v = key->GetValues()[0];
    if (v->Type == VScriptKey::T_STRING || v->Type == VScriptKey::T_TOKEN)
        return v->Text;
    WarnType(block, key->GetName(), "a string");
    return nullptr;
}

// Calls f on each child block of that name in file order and stops at the first one f refuses. The
// result is -1 after a refusal, otherwise the number of matching blocks, so callers test for >= 0:
// having no such block at all is a success. faststricmp is true on a match, unlike strcmp.
template <class F> int32_t ForBlocks(const VScriptBlock* parent, const char* name, F&& f)
{
    int32_t n = 0;
    for (uint32_t i = 0; i < parent->GetNumBlocks(); ++i)
    {
        const VScriptBlock* b = parent->GetBlock(int32_t(i));
        if (faststricmp(b->GetName(), name))
        {
            if (!f(b))
                return -1;
            ++n;
        }
    }
    return n;
}

int32_t CountBlocks(const VScriptBlock* parent, const char* name)
{
    return ForBlocks(parent, name, [](const VScriptBlock*) { return true; });
}

// Unlike ForBlocks this walk can't be stopped by f. Callers that can fail keep a flag outside the
// lambda and do nothing more once it is false.
template <class F> void ForKeys(const VScriptBlock* parent, const char* name, F&& f)
{
    for (uint32_t i = 0; i < parent->GetNumKeys(); ++i)
    {
        const VScriptKey* k = parent->GetKey(int32_t(i));
        if (faststricmp(k->GetName(), name))
            f(k);
    }
}

void CopyName(char* out, size_t size, const char* name)
{
    SafeStrCopy(out, name != nullptr ? name : "", size);
}

// Always returns false, so a reader can warn and fail in one statement. That false makes ForBlocks
// return -1, and it travels up through ReadStateMachine to LoadFromRoot, which frees whatever was
// read so far.
bool Refuse(const char* what, const char* block)
{
    LogWarning("WARNING: Animation state machine: %s in <%s>; machine not loaded", what, block);
    return false;
}

// The position in the array is the id, and the first of two equal names wins. A null name never
// enters the loop and gives -1.
int32_t FindNameIn(const Array<BufString<32, 0>>& names, const char* name)
{
    for (int32_t i = 0; name != nullptr && i < names.Size(); ++i)
        if (faststricmp(names[i].Get(), name))
            return i;
    return -1;
}

} // namespace

// ---- the machine ----

AnimationStateMachine::AnimationStateMachine() = default;

// A machine made by name joins the shared list at once, before anything is loaded into it, so Find
// can already return it while it is still empty. The default constructor leaves the machine
// unlinked.
AnimationStateMachine::AnimationStateMachine(const char* name)
{
    m_Name = name != nullptr ? name : "";
    Link();
}

AnimationStateMachine::~AnimationStateMachine()
{
    // A machine whose load failed was never linked and must not be removed from the list. The
    // links alone can't tell: the only machine in the list has neither a next nor a previous one,
    // hence the comparison with the head.
    if (m_Next != nullptr || m_Prev != nullptr || SharedMachines().m_Head == this)
        SharedMachines().Remove(this);
    FreeAll();
}

void AnimationStateMachine::Link()
{
    SharedMachines().AddTail(this);
}

// Brings every pool, count and name list back to the empty state, so it can run before a load,
// after a failed one and again in the destructor. The animator's own contents are left alone;
// LoadFromRoot clears those separately.
void AnimationStateMachine::FreeAll()
{
    // The notify marks hang in the animator's animations: unhook them before freeing.
    for (int32_t a = 0; a < m_Animator.GetNumAnims(); ++a)
        m_Animator.GetAnimation(a).m_ForwardNotify = nullptr;
    delete[] m_NotificationNames;
    delete[] m_Notifys;
    delete[] m_StateGroups;
    delete[] m_StateTable;
    delete[] m_StatePool;
    delete[] m_StateConditionPool;
    delete[] m_ConditionPtrPool;
    delete[] m_Events;
    delete[] m_EventConditionPool;
    delete[] m_StateMaskPool;
    delete[] m_Transitions;
    delete[] m_AnimTransitions;
    delete[] m_DestPool;
    m_NotificationNames = nullptr;
    m_Notifys = nullptr;
    m_StateGroups = nullptr;
    m_StateTable = nullptr;
    m_StatePool = nullptr;
    m_StateConditionPool = nullptr;
    m_ConditionPtrPool = nullptr;
    m_Events = nullptr;
    m_EventConditionPool = nullptr;
    m_StateMaskPool = nullptr;
    m_Transitions = nullptr;
    m_AnimTransitions = nullptr;
    m_DestPool = nullptr;
    m_NumNotificationNames = m_NumNotifys = m_NumStateGroups = m_NumEvents = m_NumTransitions = 0;
    m_StatePoolSize = m_StatePoolUsed = m_StateConditionPoolSize = m_StateConditionPoolUsed = 0;
    m_ConditionPtrPoolSize = m_ConditionPtrPoolUsed = m_EventConditionPoolSize = m_EventConditionPoolUsed = 0;
    m_DestPoolSize = m_DestPoolUsed = 0;
    m_NumStates = 0;
    m_StateNames.Clear();
    m_ConditionNames.Clear();
}

// Compares with the name LoadFromRoot stored, which for machines from Load is the resolved path.
// The cast holds because Link puts only state machines into the list. No reference is added; a
// caller that keeps the result has to do that, as Load does.
AnimationStateMachine* AnimationStateMachine::Find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (ListClass* l = SharedMachines().m_Head; l != nullptr; l = l->m_Next)
    {
        auto* m = static_cast<AnimationStateMachine*>(l);
        if (faststricmp(m->m_Name.Get(), name))
            return m;
    }
    return nullptr;
}

uint32_t AnimationStateMachine::GetNumShared()
{
    uint32_t n = 0;
    for (ListClass* l = SharedMachines().m_Head; l != nullptr; l = l->m_Next)
        ++n;
    return n;
}

// Hands out one machine per resolved path: a second request for the same file gets the first
// machine with one more reference, while a freshly read one is returned without an AddRef here.
// Null is returned for a null or empty name and for a file that can't be read.
AnimationStateMachine* AnimationStateMachine::Load(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    // A root prefix is replaced by its path, so that two spellings of one file share a machine.
    BufString<256, 0> resolved;
    if (g_opServerSingleton != nullptr)
        ResolvePathTo(name, resolved);
    else
        resolved = name;
    if (AnimationStateMachine* shared = Find(resolved.Get()))
    {
        shared->AddRef();
        return shared;
    }
    VESK_MARK_ALLOCATION_SITE("AnimationStateMachine::Load");
    auto* machine = new AnimationStateMachine();
    if (!machine->LoadParams(resolved.Get()))
    {
        delete machine;
        return nullptr;
    }
    // Linked only after a successful read, so a failed or half-read machine can never be found by
    // Find.
    machine->Link();
    return machine;
}

bool AnimationStateMachine::LoadParams(const char* path)
{
    VScript script;
    if (!script.Load(path))
    {
        LogWarning("WARNING: Can't load animation state machine <%s>", path);
        return false;
    }
    return LoadFromRoot(script.GetRootBlock(), path);
}

bool AnimationStateMachine::LoadFromRoot(const VScriptBlock* root, const char* name)
{
    // FreeAll walks the animator's animations to unhook the notify marks, so it has to come before
    // ClearAll. Both run before root is checked: even a null root leaves the machine empty, not
    // with its earlier contents.
    FreeAll();
    m_Animator.ClearAll();
    if (root == nullptr)
        return false;
    // The animator has to be read first, because the state machine's blender and animation ids are
    // checked against its counts. The block may be missing; the animator then stays cleared.
    if (const VScriptBlock* animator = root->GetChildBlock("animator"))
        if (!m_Animator.Load(animator))
            return false;
    const VScriptBlock* sm = root->GetChildBlock("statemachine");
    if (sm == nullptr)
    {
        LogWarning("WARNING: Animation state machine <%s> has no block \"statemachine\"",
                   name != nullptr ? name : "");
        return false;
    }
    m_Name = name != nullptr ? name : "";
    if (!ReadStateMachine(sm))
    {
        // The pools may be partly filled at this point, with notify marks already hooked into the
        // animations. The same order as above applies: unhook and free, then clear the animator.
        FreeAll();
        m_Animator.ClearAll();
        return false;
    }
    return true;
}

// Fills the condition's fixed array of animations. An entry left out or over the limit still
// counts as read; only an id outside the animator makes this false and refuses the machine.
bool AnimationStateMachine::ReadStateAnimations(const VScriptBlock* block, StateCondition& c)
{
    c.NumAnims = 0;
    return ForBlocks(block, "animation",
                     [&](const VScriptBlock* a)
                     {
                         StateAnimation anim;
                         const int32_t blender = IntKey(a, "blenderID", 255);
                         const int32_t id = IntKey(a, "animID", 0xFFFF);
                         anim.CrossfadeTime = FloatKey(a, "crossfadeTime", 0.3f);
                         anim.Reversed = BoolKey(a, "reversedPlay", false) ? 1 : 0;
                         // 255 and 0xFFFF mean "no blender" and "no animation", and they are also
                         // the defaults for missing keys. Such an entry is skipped without a
                         // warning, and this has to come before the range check, which would
                         // refuse the whole machine.
                         if (blender == 255 || id == 0xFFFF)
                             return true;
                         if (blender < 0 || blender >= m_Animator.GetNumBlenders() || id < 0 ||
                             id >= m_Animator.GetNumAnims())
                             return Refuse("a state animation names no blender or animation of the animator",
                                           block->GetName());
                         if (c.NumAnims >= StateCondition::MAX_ANIMS)
                         {
                             LogWarning("WARNING: Animation state machine: more than %d animations in <%s>; "
                                        "the rest left out",
                                        StateCondition::MAX_ANIMS, block->GetName());
                             return true;
                         }
                         anim.BlenderID = uint8_t(blender);
                         anim.AnimationID = uint16_t(id);
                         c.Anims[c.NumAnims++] = anim;
                         return true;
                     }) >= 0;
}

bool AnimationStateMachine::ReadStateGroup(const VScriptBlock* block, int32_t g)
{
    StateGroup& group = m_StateGroups[g];
    CopyName(group.Name, sizeof(group.Name), block->GetId());
    // The state table is one array with a row of m_NumStates pointers per group. With 10 states,
    // group 2 starts at slot 20 and its state 3 is slot 23; a null slot means the group lacks that
    // state.
    group.States = m_StateTable + size_t(g) * size_t(m_NumStates);
    const int32_t numConditions = m_ConditionNames.Size();
    return ForBlocks(
               block, "state",
               [&](const VScriptBlock* sb)
               {
                   if (!HasKey(sb, "stateID"))
                       return true;
                   const int32_t id = IntKey(sb, "stateID", -1);
                   if (id < 0 || id >= m_NumStates)
                       return Refuse("a state id out of range", group.Name);
                   // The pool is sized by the declared "numStates", which counts the state blocks
                   // of all groups together, not the state names. Two groups that each define the
                   // same 5 states need 10. The pool never grows, since the table keeps pointers
                   // into it.
                   if (m_StatePoolUsed >= m_StatePoolSize)
                       return Refuse("more states than \"numStates\"", group.Name);
                   State& s = m_StatePool[m_StatePoolUsed++];
                   s.Conditions = nullptr;
                   if (numConditions > 0)
                   {
                       if (m_ConditionPtrPoolUsed + numConditions > m_ConditionPtrPoolSize)
                           return Refuse("more states than \"numStates\"", group.Name);
                       // Each state takes a run of one pointer per named condition. The pool was
                       // zeroed when allocated, so conditions the file doesn't give stay null.
                       s.Conditions = m_ConditionPtrPool + m_ConditionPtrPoolUsed;
                       m_ConditionPtrPoolUsed += numConditions;
                   }
                   if (const VScriptBlock* def = sb->GetChildBlock("defcondition"))
                       if (!ReadStateAnimations(def, s.DefCondition))
                           return false;
                   if (ForBlocks(sb, "condition",
                                 [&](const VScriptBlock* cb)
                                 {
                                     if (!HasKey(cb, "conditionID"))
                                         return true;
                                     const int32_t cid = IntKey(cb, "conditionID", -1);
                                     if (cid < 0 || cid >= numConditions)
                                         return Refuse("a state condition id out of range", group.Name);
                                     if (m_StateConditionPoolUsed >= m_StateConditionPoolSize)
                                         return Refuse("more state conditions than \"numStateConditions\"",
                                                       group.Name);
                                     StateCondition& c = m_StateConditionPool[m_StateConditionPoolUsed++];
                                     if (!ReadStateAnimations(cb, c))
                                         return false;
                                     // The pool entry stays used, but the state's pointer remains
                                     // null, as if the condition had not been given. An empty
                                     // condition therefore still counts toward
                                     // "numStateConditions".
                                     if (c.NumAnims == 0)
                                     {
                                         LogWarning("Condition %s has zero animations in State <%s>",
                                                    m_ConditionNames[cid].Get(), m_StateNames[id].Get());
                                         return true;
                                     }
                                     // This table leaves out "default", which has its own
                                     // DefCondition, so it is indexed by the file's id. The ids of
                                     // FindCondition are one higher: its condition 3 is slot 2
                                     // here.
                                     s.Conditions[cid] = &c;
                                     return true;
                                 }) < 0)
                       return false;
                   // Stored only after the whole block was read. If a group gives the same state
                   // id twice, the later block replaces the earlier one, though both take a pool
                   // entry.
                   group.States[id] = &s;
                   return true;
               }) >= 0;
}

// Reads what an event condition requires (condition and state masks) and what it causes (changes
// of condition, state or group, and animations). Ids for groups are checked against
// m_NumStateGroups, so the groups have to be counted before events are read.
bool AnimationStateMachine::ReadEventCondition(const VScriptBlock* block, EventCondition& c)
{
    const int32_t numConditions = m_ConditionNames.Size();
    bool ok = true;
    ForKeys(block, "condition",
            [&](const VScriptKey* k)
            {
                for (uint32_t v = 0; ok && v < k->GetNumValues(); ++v)
                {
                    // The file counts named conditions from 0 and uses -1 for "default"; adding
                    // one makes "default" bit 0. File id 31 becomes 32, which is bit 0 of word 1.
                    // A value that can't be read as a number comes back as -2, becomes -1 and is
                    // refused.
                    const int32_t id = IntOf(block, "condition", k->GetValues()[v], -2) + 1;
                    if (id < 0 || id >= EventStateGroup::MAX_SIZE * 32 || id > numConditions)
                        ok = Refuse("an event condition id out of range", block->GetName());
                    else
                    {
                        c.ConditionMask[id >> 5] |= 1u << (id & 31);
                        c.HasConditionMask = 1;
                    }
                }
            });
    if (!ok)
        return false;
    // The key is looked for first because -1 is a real value here: it means a change to "default"
    // and is stored as 0. A key of the wrong type yields -2 and is refused.
    if (HasKey(block, "condchangeID"))
    {
        const int32_t id = IntKey(block, "condchangeID", -2);
        if (id < -1 || id >= numConditions)
            return Refuse("a condition change out of range", block->GetName());
        c.ConditionChangeID = id + 1;
    }
    // State and group changes are stored as the file gives them, without the shift used for
    // conditions, and a negative id is refused.
    if (HasKey(block, "stChangeID"))
    {
        const int32_t id = IntKey(block, "stChangeID", -1);
        if (id < 0 || id >= m_NumStates)
            return Refuse("a state change out of range", block->GetName());
        c.StateChangeID = uint16_t(id);
    }
    if (HasKey(block, "stgpChangeID"))
    {
        const int32_t id = IntKey(block, "stgpChangeID", -1);
        if (id < 0 || id >= m_NumStateGroups)
            return Refuse("a state group change out of range", block->GetName());
        c.StateGroupChangeID = uint16_t(id);
    }
    if (ForBlocks(block, "animation",
                  [&](const VScriptBlock* a)
                  {
                      EventAnimation anim;
                      const int32_t blender = IntKey(a, "blenderID", 255);
                      const int32_t id = IntKey(a, "animID", 0xFFFF);
                      anim.Reversed = BoolKey(a, "reversedPlay", false) ? 1 : 0;
                      anim.FadeIn = FloatKey(a, "fadeinTime", 0.3f);
                      anim.FadeOut = FloatKey(a, "fadeoutTime", 0.3f);
                      if (blender == 255 || id == 0xFFFF)
                          return true;
                      // By now the placeholders 255 and 0xFFFF are gone, so anything outside the
                      // animator's counts is a real mistake in the file and refuses the machine.
                      if (blender < 0 || blender >= m_Animator.GetNumBlenders() || id < 0 ||
                          id >= m_Animator.GetNumAnims())
                          return Refuse("an event animation names no blender or animation of the animator",
                                        block->GetName());
                      if (c.NumAnims >= EventCondition::MAX_ANIMS)
                      {
                          LogWarning("WARNING: Animation state machine: more than %d animations in <%s>; the "
                                     "rest left out",
                                     EventCondition::MAX_ANIMS, block->GetName());
                          return true;
                      }
                      anim.BlenderID = uint8_t(blender);
                      anim.AnimationID = uint16_t(id);
                      c.Anims[c.NumAnims++] = anim;
                      return true;
                  }) < 0)
        return false;
    return ForBlocks(block, "stategroup",
                     [&](const VScriptBlock* g)
                     {
                         if (!HasKey(g, "groupID"))
                             return true;
                         const int32_t gid = IntKey(g, "groupID", -1);
                         if (gid < 0 || gid >= m_NumStateGroups)
                             return Refuse("an event's group id out of range", block->GetName());
                         EventStateGroup& mask = c.StateMasks[gid];
                         // "fullGroup" sets a bit for every named state and returns, so any
                         // "state" keys in the same block are not read. With 40 states it fills
                         // word 0 and the low 8 bits of word 1.
                         if (BoolKey(g, "fullGroup", false))
                         {
                             for (int32_t s = 0; s < m_NumStates; ++s)
                                 mask.Mask[s >> 5] |= 1u << (s & 31);
                             return true;
                         }
                         // ForKeys runs on after a failure, so this flag keeps the later values
                         // from being read and carries the refusal out to ForBlocks.
                         bool fine = true;
                         ForKeys(g, "state",
                                 [&](const VScriptKey* k)
                                 {
                                     for (uint32_t v = 0; fine && v < k->GetNumValues(); ++v)
                                     {
                                         const int32_t s = IntOf(g, "state", k->GetValues()[v], -1);
                                         // The limit is what the mask can hold, not the number of
                                         // named states.
                                         if (s < 0 || s >= kMaxStates)
                                             fine =
                                                 Refuse("an event's state id out of range", block->GetName());
                                         else
                                             mask.Mask[s >> 5] |= 1u << (s & 31);
                                     }
                                 });
                         return fine;
                     }) >= 0;
}

bool AnimationStateMachine::ReadEvent(const VScriptBlock* block, Event& e)
{
    CopyName(e.Name, sizeof(e.Name), block->GetId());
    // The event's conditions are a run in the shared pool, given by its start and a count. That
    // works because each event is read to its end before the next one takes entries.
    e.Conditions = m_EventConditionPool + m_EventConditionPoolUsed;
    e.NumConditions = 0;
    return ForBlocks(block, "condition",
                     [&](const VScriptBlock* cb)
                     {
                         if (m_EventConditionPoolUsed >= m_EventConditionPoolSize)
                             return Refuse("more event conditions than \"numEventConditions\"", e.Name);
                         const int32_t index = m_EventConditionPoolUsed++;
                         EventCondition& c = m_EventConditionPool[index];
                         // Every condition owns one mask per state group, at a fixed place in the
                         // mask pool. With 3 groups, condition 2 has masks 6 to 8, and its mask
                         // for group 1 is number 7.
                         c.StateMasks = m_StateMaskPool + size_t(index) * size_t(m_NumStateGroups);
                         ++e.NumConditions;
                         return ReadEventCondition(cb, c);
                     }) >= 0;
}

// Builds a table from animation id to its transition record, null where an animation has none. The
// caller makes sure that the animator has animations; the destination pool has to be allocated
// already.
bool AnimationStateMachine::ReadTransitions(const VScriptBlock* block)
{
    const int32_t numAnims = m_Animator.GetNumAnims();
    const int32_t count = CountBlocks(block, "transition");
    VESK_MARK_ALLOCATION_SITE("AnimationStateMachine::ReadTransitions");
    m_AnimTransitions = new AnimTransition*[size_t(numAnims)]();
    // One record per block is allocated up front and never moved, because m_AnimTransitions points
    // into the array. Blocks without an "AnimationID" are skipped and leave a record unused.
    if (count > 0)
        m_Transitions = new AnimTransition[size_t(count)];
    return ForBlocks(block, "transition",
                     [&](const VScriptBlock* tb)
                     {
                         if (!HasKey(tb, "AnimationID"))
                             return true;
                         const int32_t from = IntKey(tb, "AnimationID", -1);
                         if (from < 0 || from >= numAnims)
                             return Refuse("a transition's animation out of range", tb->GetName());
                         AnimTransition& t = m_Transitions[m_NumTransitions++];
                         // The range lets FindTransition turn a target away without looking at the
                         // destinations. Both ends default to 0, so without these keys only
                         // animation 0 passes.
                         t.MinAnimationID = IntKey(tb, "minAnimationID", 0);
                         t.MaxAnimationID = IntKey(tb, "maxAnimationID", 0);
                         t.Dests = m_DestPool + m_DestPoolUsed;
                         t.NumTransitions = 0;
                         if (ForBlocks(tb, "dest",
                                       [&](const VScriptBlock* db)
                                       {
                                           if (m_DestPoolUsed >= m_DestPoolSize)
                                               return Refuse("more transition dests than \"numTransitions\"",
                                                             tb->GetName());
                                           AnimTransitionDest& d = m_DestPool[m_DestPoolUsed++];
                                           // A missing "TransitionID" becomes 0xFFFF, which is
                                           // accepted and means that no transition animation is
                                           // played. Any other value has to be an animation of the
                                           // animator. The target itself is only held to 16 bits.
                                           const int32_t to = IntKey(db, "AnimationID", 0xFFFF);
                                           const int32_t via = IntKey(db, "TransitionID", 0xFFFF);
                                           if (to < 0 || to > 0xFFFF || via < 0 ||
                                               (via != 0xFFFF && via >= numAnims))
                                               return Refuse("a transition dest out of range", tb->GetName());
                                           d.AnimationID = uint16_t(to);
                                           d.TransitionID = uint16_t(via);
                                           d.FadeIn = FloatKey(db, "fadeinTime", 0.3f);
                                           d.FadeOut = FloatKey(db, "fadeoutTime", 0.3f);
                                           d.Reversed = BoolKey(db, "reversedPlay", false) ? 1 : 0;
                                           d.EnabledBlenders = uint32_t(IntKey(db, "EnabledBlenders", 0));
                                           ++t.NumTransitions;
                                           return true;
                                       }) < 0)
                             return false;
                         // A second block for the same animation replaces the first in this table.
                         m_AnimTransitions[from] = &t;
                         return true;
                     }) >= 0;
}

// Reads the notification names first and then the marks, since each mark's id is checked against
// the names. Without names, or with "numNotifys" missing or not positive, no marks are read and
// this is still a success.
bool AnimationStateMachine::ReadNotifications(const VScriptBlock* block)
{
    int32_t names = 0;
    ForKeys(block, "notification", [&](const VScriptKey*) { ++names; });
    if (names == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("AnimationStateMachine::ReadNotifications");
    m_NotificationNames = new BufString<32, 0>[size_t(names)];
    ForKeys(block, "notification",
            [&](const VScriptKey* k)
            {
                const char* text = TextOf(block, k);
                m_NotificationNames[m_NumNotificationNames++] = text != nullptr ? text : "";
            });
    const int32_t declared = IntKey(block, "numNotifys", 0);
    if (declared <= 0)
        return true;
    if (declared > 0x100000)
        return Refuse("too many notifys declared", block->GetName());
    // Allocated once at the declared size: the animations' chains hold pointers to these elements,
    // so the array must not move while they are hooked in.
    m_Notifys = new AnimationNotify[size_t(declared)];
    const int32_t numAnims = m_Animator.GetNumAnims();
    if (ForBlocks(block, "animation",
                  [&](const VScriptBlock* ab)
                  {
                      const int32_t id = IntKey(ab, "AnimationID", -1);
                      if (id < 0 || id >= numAnims)
                          return Refuse("a notify's animation out of range", block->GetName());
                      VmfAnimator::Animation& anim = m_Animator.GetAnimation(id);
                      // Finds the end of the chain, so that a second block for the same animation
                      // adds to the first one's marks. Within a chain the marks keep file order;
                      // they are not sorted by frame.
                      AnimationNotify** tail = &anim.m_ForwardNotify;
                      while (*tail != nullptr)
                          tail = &(*tail)->m_Next;
                      return ForBlocks(ab, "notify",
                                       [&](const VScriptBlock* nb)
                                       {
                                           if (m_NumNotifys >= declared)
                                               return Refuse("more notifys than \"numNotifys\"",
                                                             block->GetName());
                                           const int32_t nid = IntKey(nb, "NotificationID", 0);
                                           const int32_t blender = IntKey(nb, "BlenderID", 0);
                                           if (nid < 0 || nid >= m_NumNotificationNames || blender < 0 ||
                                               blender >= m_Animator.GetNumBlenders())
                                               return Refuse("a notify id or blender out of range",
                                                             block->GetName());
                                           AnimationNotify& n = m_Notifys[m_NumNotifys++];
                                           n.m_Id = nid;
                                           n.m_Blender = blender;
                                           // "Time" counts from the animation's start and the mark
                                           // keeps the sum: start frame 100 and time 12 give 112.
                                           // Without the key the mark lies at 99, one before the
                                           // start.
                                           n.m_Frame = anim.m_StartFrame + FloatKey(nb, "Time", -1.0f);
                                           n.m_Next = nullptr;
                                           *tail = &n;
                                           tail = &n.m_Next;
                                           return true;
                                       }) >= 0;
                  }) < 0)
        return false;
    // Too few marks only cause this warning, as the unused elements are in no chain. Too many were
    // refused above, because there would be no room for them.
    if (m_NumNotifys != declared)
        LogWarning("WARNING: Animation state machine <%s>: %d notifys read, \"numNotifys\" says %d",
                   m_Name.Get(), m_NumNotifys, declared);
    return true;
}

// The order matters: state and condition names give the row sizes, the group count gives the size
// of the mask pool, and events are checked against all three. A machine without "statenames" is
// valid and keeps only its animator.
bool AnimationStateMachine::ReadStateMachine(const VScriptBlock* sm)
{
    const VScriptBlock* names = sm->GetChildBlock("statenames");
    if (names == nullptr)
        return true;
    ForKeys(names, "name",
            [&](const VScriptKey* k)
            {
                const char* text = TextOf(names, k);
                // A name that can't be read is stored as "", because ids are positions in this
                // list. Leaving it out would shift every later state by one against the ids in the
                // file.
                m_StateNames.Add(BufString<32, 0>(text != nullptr ? text : ""));
            });
    m_NumStates = m_StateNames.Size();
    if (m_NumStates > kMaxStates)
        return Refuse("more than 64 states", "statenames");
    if (const VScriptBlock* conds = sm->GetChildBlock("conditions"))
        ForKeys(conds, "name",
                [&](const VScriptKey* k)
                {
                    const char* text = TextOf(conds, k);
                    m_ConditionNames.Add(BufString<32, 0>(text != nullptr ? text : ""));
                });
    if (m_ConditionNames.Size() > kMaxConditions)
        return Refuse("more than 63 conditions", "conditions");

    // Pools, from the totals the file declares; every take below is checked against them.
    const int32_t numStates = IntKey(sm, "numStates", 0);
    // Missing totals read as 0, which leaves the matching pool without usable entries: the first
    // block that needs one is then refused.
    const int32_t numStateConditions = IntKey(sm, "numStateConditions", 0);
    constexpr int32_t kMaxPool = 0x10000;
    if (numStates < 0 || numStateConditions < 0 || numStates > kMaxPool || numStateConditions > kMaxPool)
        return Refuse("a pool total out of range", "statemachine");
    m_NumStateGroups = CountBlocks(sm, "stategroup");
    VESK_MARK_ALLOCATION_SITE("AnimationStateMachine::ReadStateMachine");
    m_StateGroups = new StateGroup[size_t(m_NumStateGroups > 0 ? m_NumStateGroups : 1)];
    m_StateTable = new State*[size_t(m_NumStateGroups) * size_t(m_NumStates) + 1]();
    m_StatePoolSize = numStates;
    m_StatePool = new State[size_t(numStates > 0 ? numStates : 1)];
    m_StateConditionPoolSize = numStateConditions;
    m_StateConditionPool = new StateCondition[size_t(numStateConditions > 0 ? numStateConditions : 1)];
    // The cap on the totals keeps this product in range: at most 65536 states times 63 conditions,
    // or 4128768.
    m_ConditionPtrPoolSize = numStates * m_ConditionNames.Size();
    m_ConditionPtrPool = new StateCondition*[size_t(m_ConditionPtrPoolSize) + 1]();
    // g follows the order of the blocks, so a group's id is its position in the file. Event
    // conditions and FindStateGroup use the same numbering.
    int32_t g = 0;
    if (ForBlocks(sm, "stategroup", [&](const VScriptBlock* b) { return ReadStateGroup(b, g++); }) < 0)
        return false;

    const int32_t numEventConditions = IntKey(sm, "numEventConditions", 0);
    if (numEventConditions < 0 || numEventConditions > kMaxPool)
        return Refuse("a pool total out of range", "statemachine");
    m_EventConditionPoolSize = numEventConditions;
    m_EventConditionPool = new EventCondition[size_t(numEventConditions > 0 ? numEventConditions : 1)];
    m_StateMaskPool = new EventStateGroup[size_t(numEventConditions) * size_t(m_NumStateGroups) + 1];
    if (const VScriptBlock* events = sm->GetChildBlock("events"))
    {
        m_NumEvents = CountBlocks(events, "event");
        m_Events = new Event[size_t(m_NumEvents > 0 ? m_NumEvents : 1)];
        int32_t e = 0;
        if (ForBlocks(events, "event", [&](const VScriptBlock* b) { return ReadEvent(b, m_Events[e++]); }) <
            0)
            return false;
    }

    const int32_t numTransitions = IntKey(sm, "numTransitions", 0);
    if (numTransitions < 0 || numTransitions > kMaxPool)
        return Refuse("a pool total out of range", "statemachine");
    m_DestPoolSize = numTransitions;
    m_DestPool = new AnimTransitionDest[size_t(numTransitions > 0 ? numTransitions : 1)];
    // Without animations the transition table stays null, which FindTransition checks for.
    if (m_Animator.GetNumAnims() > 0)
    {
        if (const VScriptBlock* transitions = sm->GetChildBlock("transitions"))
            if (!ReadTransitions(transitions))
                return false;
        if (const VScriptBlock* notifications = sm->GetChildBlock("notifications"))
            if (!ReadNotifications(notifications))
                return false;
    }
    return true;
}

// Starts a character with no group and no state, so both ids are -1 and both pointers null, while
// the condition is 0, "default". The ids and pointers describe the same thing and have to be
// changed together.
void AnimationStateMachine::InitContext(Context& context, const VmfAnimator::BlenderContainer* containers,
                                        bool withHints)
{
    context.m_StateMachine = this;
    context.m_StateGroupID = -1;
    context.m_StateID = -1;
    context.m_StateGroupPtr = nullptr;
    context.m_StatePtr = nullptr;
    context.m_ConditionID = 0;
    m_Animator.InitializeContext(context.m_AnimatorContext, containers, withHints);
}

void AnimationStateMachine::InitEntities(const VmfModelRef* model, VmfAnimator::BlenderContainer* containers)
{
    m_Animator.SetupMeshLists(model, containers);
}

int32_t AnimationStateMachine::FindState(const char* name) const
{
    return FindNameIn(m_StateNames, name);
}

int32_t AnimationStateMachine::FindStateGroup(const char* name) const
{
    for (int32_t i = 0; name != nullptr && i < m_NumStateGroups; ++i)
        if (faststricmp(m_StateGroups[i].Name, name))
            return i;
    return -1;
}

int32_t AnimationStateMachine::FindEvent(const char* name) const
{
    for (int32_t i = 0; name != nullptr && i < m_NumEvents; ++i)
        if (faststricmp(m_Events[i].Name, name))
            return i;
    return -1;
}

int32_t AnimationStateMachine::FindNotification(const char* name) const
{
    for (int32_t i = 0; name != nullptr && i < m_NumNotificationNames; ++i)
        if (faststricmp(m_NotificationNames[i].Get(), name))
            return i;
    return -1;
}

// "default" is matched first and gives 0, so a named condition spelled the same can't be reached
// by name. Others are one above their position in the list: the fifth name gives 5. These ids
// match the mask bits and GetConditionName.
int32_t AnimationStateMachine::FindCondition(const char* name) const
{
    if (name != nullptr && faststricmp(name, "default"))
        return 0;
    const int32_t i = FindNameIn(m_ConditionNames, name);
    return i >= 0 ? i + 1 : -1;
}

const char* AnimationStateMachine::GetStateName(int32_t id) const
{
    VESK_ASSERT_TEXT(id >= 0 && id < m_StateNames.Size(), "id >= 0 && id < m_StateNames.Size()");
    return m_StateNames[id].Get();
}

const char* AnimationStateMachine::GetConditionName(int32_t id) const
{
    // The size itself is a valid id here, unlike in GetStateName, because "default" takes 0 and
    // the names follow from 1.
    VESK_ASSERT_TEXT(id >= 0 && id <= m_ConditionNames.Size(), "id >= 0 && id <= m_ConditionNames.Size()");
    return id == 0 ? "default" : m_ConditionNames[id - 1].Get();
}

bool AnimationStateMachine::HasState(int32_t groupID, int32_t stateID) const
{
    if (groupID < 0 || groupID >= m_NumStateGroups || stateID < 0 || stateID >= m_NumStates)
        return false;
    return m_StateGroups[groupID].States[stateID] != nullptr;
}

// Returns the destination record for going from one animation to another, or null when there is no
// transition animation for the pair.
const AnimationStateMachine::AnimTransitionDest* AnimationStateMachine::FindTransition(int32_t from,
                                                                                       int32_t to) const
{
    if (m_AnimTransitions == nullptr || from < 0 || from >= m_Animator.GetNumAnims())
        return nullptr;
    const AnimTransition* t = m_AnimTransitions[from];
    if (t == nullptr || to < t->MinAnimationID || to > t->MaxAnimationID)
        return nullptr;
    for (int32_t i = 0; i < t->NumTransitions; ++i)
    {
        const AnimTransitionDest& d = t->Dests[i];
        // A listed target with no transition animation gives the same null as a target that isn't
        // listed, so callers always get a record with a usable TransitionID.
        if (d.AnimationID == to)
            return d.TransitionID != 0xFFFF ? &d : nullptr;
        // The early stop relies on the destinations being in ascending order of AnimationID, which
        // is the order the file gives them in. With targets 3, 7 and 9, a search for 5 ends at 7.
        if (d.AnimationID > to)
            break;
    }
    return nullptr;
}

} // namespace Vesk
