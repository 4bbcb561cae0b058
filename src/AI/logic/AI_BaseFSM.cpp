/*
 * Builds a state machine from script blocks or as a clone of another, and steps it from a current
 * state to the next. States sit in slots indexed by the ids of a name registry that other machines
 * may share, so slots can be null; links lead from state to state and may share one transition.
 * Process takes a short plain walk when DecidePlainStep allowed it, else the full Step with
 * groups, priorities and sub-logics. Both walks mark per-step records, gather candidates, pick one
 * and write it in the caller's ids. DecidePlainStep must run once the structure stands, as Load
 * and Clone do.
 */
#include "AI/logic/AI_BaseFSM.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
// How many steps are nested on this thread right now. StepAllowed compares it with
// MAX_PROCESS_DEPTH before a step takes its guard, and a value of 1 inside a step means that step
// is the outermost.
thread_local uint32_t t_ProcessDepth = 0;
// Set when a step ran into the nesting limit: every level on the way out lets go of its
// sub-logic, so that logics naming each other do not hold each other alive.
thread_local bool t_RunAway = false;

// Counts one step for as long as its scope lasts, also when an exception leaves it. Without that,
// a std::bad_alloc caught in Process would leave the depth raised for the rest of the thread's
// life.
struct ProcessDepthGuard
{
    ProcessDepthGuard() { ++t_ProcessDepth; }
    ~ProcessDepthGuard()
    {
        // Only the outermost step clears the run-away mark, so the levels in between can still see
        // it while they unwind.
        if (--t_ProcessDepth == 0)
            t_RunAway = false;
    }
};

// Compares without regard to case, for block names and reference texts. State names are compared
// exactly elsewhere, so "Idle" and "idle" are two states.
bool IEquals(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

// The words of a step's boolean registers, read once a step.
const uint32_t* BoolWords(const LogicInput& input)
{
    // Null stands for a step without conditions: boolean guards then refuse their links, while
    // open guards still pass.
    return input.pConditions != nullptr ? input.pConditions->GetBools().GetWords() : nullptr;
}
} // namespace

// Falls back to the default when the block is null, the key is not found, or the key holds a
// number of values other than one. The int and float readers below follow the same rule, so a list
// of values is never read as its first entry.
bool ReadLogicFlag(const VScriptBlock* block, const char* name, bool def)
{
    const VScriptKey* key = block != nullptr ? block->GetKeyOfType(name, VScriptKey::T_BOOL) : nullptr;
    return key != nullptr && key->GetNumValues() == 1 ? key->GetBool(0) : def;
}

int32_t ReadLogicInt(const VScriptBlock* block, const char* name, int32_t def)
{
    const VScriptKey* key = block != nullptr ? block->GetKeyOfType(name, VScriptKey::T_INT) : nullptr;
    return key != nullptr && key->GetNumValues() == 1 ? key->GetInt(0) : def;
}

float ReadLogicFloat(const VScriptBlock* block, const char* name, float def)
{
    const VScriptKey* key = block != nullptr ? block->GetKeyOfType(name, VScriptKey::T_FLOAT) : nullptr;
    return key != nullptr && key->GetNumValues() == 1 ? key->GetFloat(0) : def;
}

// Returns the first value of that name, or null. LoadTransitionCustom relies on this order: it
// puts newer values ahead of older ones, so a newer value hides an older one of the same name.
const utility::Variant* CustomOut::Find(const char* name) const
{
    for (const NamedVariant& v : values)
        if (v.name == name)
            return &v.value;
    return nullptr;
}

// The custom values belong to one transition alone, while the texts inside them belong to the
// machine and outlive this.
BaseFSM::Transition::~Transition()
{
    lgc_destroy(m_Custom);
}

// Stores the two register masks and picks the cheapest test for them. If the set bits of both
// masks lie in one 32-bit word, the guard shrinks to a compare on that word; if they spread over
// two or more, the full bit set compare stays.
void BaseFSM::Transition::SetBoolGuard(const BitSet<1>& mustBeTrue, const BitSet<1>& mustBeFalse)
{
    m_GuardTrue = mustBeTrue;
    m_GuardFalse = mustBeFalse;
    // Set before the scan, since the early return below leaves the guard in this form.
    m_Guard = GUARD_BOOLS;
    int word = -1;
    const uint32_t* t = mustBeTrue.GetWords();
    const uint32_t* f = mustBeFalse.GetWords();
    for (int i = 0; i < BASE_BITSET_SIZE; ++i)
    {
        // Both masks count together: a required bit in word 0 and a forbidden bit in word 2 are
        // two words, even though each mask alone uses one.
        if ((t[i] | f[i]) == 0)
            continue;
        if (word >= 0)
            return;
        word = i;
    }
    m_Guard = GUARD_BOOL_WORD;
    // Masks without a set bit become word 0 with empty bit masks, which pass on whatever the word
    // holds. The index must still be valid, because the word is read before the masks are applied.
    m_GuardWord = uint8_t(word < 0 ? 0 : word);
    m_GuardTrueBits = word < 0 ? 0u : t[word];
    m_GuardFalseBits = word < 0 ? 0u : f[word];
}

// Gives back the reference that Step took when it loaded the sub-logic.
BaseFSM::State::~State()
{
    if (m_SubLogic != nullptr)
        m_SubLogic->Release();
}

// These flags serve a machine built in code. StateTest is not among them, whereas Load turns it on
// unless the block says otherwise.
BaseFSM::BaseFSM(const LogicCache& cache)
    : ILogic(cache), m_Flags(NonDetermine | Recursive | UsePriority | UseRandom | UseHeirarhic)
{
}

// Each list here is the one owner of what it holds. Links, group lists and member lists inside the
// states are plain pointers into these lists and are not freed through the states; a transition
// shared by several links is thus destroyed once.
BaseFSM::~BaseFSM()
{
    for (State* s : m_States)
        lgc_destroy(s);
    for (Transition* t : m_Transitions)
        lgc_destroy(t);
    for (auto* members : m_GroupMembers)
        lgc_destroy(members);
    for (char* text : m_OwnedTexts)
        lgc_delete(text);
}

// Copies a text and keeps the copy until the machine is destroyed, so the result can be stored as
// a plain pointer. It throws on lack of memory instead of returning null.
const char* BaseFSM::OwnText(const char* text)
{
    // Room in the list first, so that a copy is never made without a place to keep it.
    m_OwnedTexts.reserve(m_OwnedTexts.size() + 1);
    char* copy = lgc_strdup(text);
    if (copy == nullptr)
        throw std::bad_alloc();
    m_OwnedTexts.push_back(copy);
    return copy;
}

BaseFSM::State* BaseFSM::NewState()
{
    return lgc_create<State>();
}

// Takes over what the state is, not how it is wired: CopyInto sets the flags, the hierarchic
// level, the groups and the links itself, because those need the new ids or the new states.
void BaseFSM::CopyState(const State* source, State* target, const LogicCache*)
{
    target->m_StateType = source->m_StateType;
    target->m_Priority = source->m_Priority;
    target->m_StateName = source->m_StateName;
}

void BaseFSM::CopyTransition(const Transition* source, Transition* target, const LogicCache*)
{
    target->m_Priority = source->m_Priority;
}

// Asks only whether a link exists, without testing guards, so true does not promise that a step
// will move.
bool BaseFSM::CanLeaveState(const LogicInput&, const State* state)
{
    return !state->m_Links.empty();
}

// Trims blanks and tabs at both ends: "  Idle " gives "Idle". A name with a blank left inside,
// such as "Idle Walk", gives an empty string, as does a text of blanks alone.
std::string BaseFSM::GetStateName(const char* text)
{
    const char* b = text;
    while (*b == ' ' || *b == '\t')
        ++b;
    const char* e = b + std::strlen(b);
    while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    std::string name(b, size_t(e - b));
    if (name.find(' ') != std::string::npos || name.find('\t') != std::string::npos)
        return std::string();
    return name;
}

// Returns the link from source to target, making it with a fresh transition if there is none yet.
// The pointer is into the source's link list, so it holds only until that list grows again. Null
// means the transition could not be made.
BaseFSM::Link* BaseFSM::AddLink(State* source, State* target)
{
    for (Link& link : source->m_Links)
        if (link.pTo == target)
            return &link;
    // Both lists get their room before the transition exists. The two push_back calls then need no
    // memory, and the new transition cannot be lost between being created and being owned.
    m_Transitions.reserve(m_Transitions.size() + 1);
    source->m_Links.reserve(source->m_Links.size() + 1);
    Transition* t = NewTransition();
    if (t == nullptr)
        return nullptr;
    m_Transitions.push_back(t);
    source->m_Links.push_back({source, target, t});
    // The plain walk keeps passing links in arrays of FRAME_LINKS entries, so one link more forces
    // the full step.
    if (source->m_Links.size() > FRAME_LINKS)
        m_PlainStep = false;
    return &source->m_Links.back();
}

// The compare minds case, unlike the matching of block names.
bool BaseFSM::IsReservedKey(const VScriptKey* key, uint32_t) const
{
    return std::strcmp(key->GetName(), "Priority") == 0;
}

// Slots may be null, since an id taken by another machine's state leaves a gap in this table.
const BaseFSM::State* BaseFSM::FindState(const char* name) const
{
    for (const State* s : m_States)
        if (s != nullptr && s->m_StateName == name)
            return s;
    return nullptr;
}

// Finds or makes the state for a name. An empty name makes an anonymous state, "$Sub" makes a
// hierarchic one with "Sub" as its level, and "*" stands for the any-state; other names are used
// as they are. Null means either that the ids ran out or that memory did, and only the latter sets
// m_OutOfMemory, which Load uses to tell the two apart.
BaseFSM::State* BaseFSM::GetState(const char* name)
{
    RegCache& cache = m_StateRegsCash->GetCache();
    std::string newName = name;
    bool anonymous = false, hierarchic = false, any = false;
    if (newName.empty() || newName[0] == '$')
    {
        // Only the empty name is anonymous; one that starts with '$' is hierarchic but gets a
        // generated name too, since its own text names a logic and not a state.
        hierarchic = !newName.empty();
        anonymous = !hierarchic;
        uint32_t n = 0;
        char buffer[48];
        // Takes the lowest number this machine does not use yet: with numbers 0 and 1 taken and
        // five slots in the table, the third try gives _STATE_ANONYMOUS_2. Once the numbers below
        // the table size are used up, the search goes on from the size of the registry.
        for (;; ++n)
        {
            std::snprintf(buffer, sizeof(buffer), "_STATE_ANONYMOUS_%u", n);
            if (n >= m_States.size())
            {
                n = cache.Size();
                std::snprintf(buffer, sizeof(buffer), "_STATE_ANONYMOUS_%u", n);
                // Keep looking past names the shared cache already holds for other machines' states.
                while (FindState(buffer) != nullptr)
                    std::snprintf(buffer, sizeof(buffer), "_STATE_ANONYMOUS_%u", ++n);
                break;
            }
            if (FindState(buffer) == nullptr)
                break;
        }
        newName = buffer;
    }
    else if (newName == "*")
    {
        newName = "_STATE_ANY";
        any = true;
    }
    // The registry decides the slot. If another machine over the same registry already registered
    // this name, the same id comes back and no new entry is made.
    uint32_t id = cache.Find(newName.c_str());
    if (id == VESK_INVALID)
    {
        // Checked before registering, so a refused name does not use up an entry in the shared
        // registry.
        if (cache.Size() >= MAX_STATES)
        {
            LogWarning("WARNING: Logic <%s> has more states than its state ids hold; <%s> refused", GetName(),
                       newName.c_str());
            return nullptr;
        }
        id = cache.GetReg(newName.c_str());
    }
    // Needed besides the check above: a name that was already registered can have an id past the
    // limit, however few states this machine has.
    if (id >= MAX_STATES)
    {
        LogWarning("WARNING: Logic <%s> has more states than its state ids hold; <%s> refused", GetName(),
                   newName.c_str());
        return nullptr;
    }
    // The table grows to the id, not by one: with two slots and id 5 it becomes six slots, and
    // slots 2 to 4 stay null. That is why loops over m_States test for null.
    if (m_States.size() <= id)
        m_States.resize(size_t(id) + 1, nullptr);
    State* state = m_States[id];
    if (state == nullptr)
    {
        state = NewState();
        if (state == nullptr)
        {
            LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
            m_OutOfMemory = true;
            return nullptr;
        }
        m_States[id] = state;
    }
    state->m_Id = uint8_t(id);
    state->m_StateName = cache.GetName(id);
    // The type is written only for the special forms, so asking again for an existing normal state
    // by name leaves its type alone.
    if (anonymous)
        state->m_StateType = State::STATE_TYPE_ANONYMOUS;
    if (any)
    {
        m_AnyState = uint16_t(id);
        state->m_StateType = State::STATE_TYPE_ANY;
    }
    if (hierarchic)
    {
        // Skips the '$', leaving the name of the logic that Step loads when this state is chosen.
        state->m_HierarchicLevel = name + 1;
        state->m_StateType = State::STATE_TYPE_HIERARHIC;
    }
    return state;
}

// Sets or clears one flag from the key of the same name; the default decides when the key is
// absent. The flag is cleared as well as set, so whatever value it had before is lost.
void BaseFSM::LoadFlag(const VScriptBlock* block, uint32_t flag, bool def)
{
    const char* key = nullptr;
    switch (flag)
    {
    case NonDetermine:
        key = "NonDetermine";
        break;
    case Recursive:
        key = "Recursive";
        break;
    case UsePriority:
        key = "UsePriority";
        break;
    case UseRandom:
        key = "UseRandom";
        break;
    case StateTest:
        key = "StateTest";
        break;
    case UseHeirarhic:
        key = "UseHeirarhic";
        break;
    // A flag without a key here stays as it was, instead of falling back to the default.
    default:
        return;
    }
    if (ReadLogicFlag(block, key, def))
        m_Flags |= flag;
    else
        m_Flags &= ~flag;
}

// Splits a comma-separated list into names and stops at '@' or the end of the text. For example
// "Idle, 'a,b' @x" gives "Idle" and "a,b". False means an unclosed quote or two words without a
// comma between them.
bool BaseFSM::ParseStateList(const char* text, std::vector<std::string>& out)
{
    // Collected apart from the result, so a bad text leaves the caller's list untouched.
    std::vector<std::string> list;
    const char* p = text;
    for (;;)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || *p == '@')
            break;
        std::string arg;
        bool quoted = false;
        // A quote counts only at the start of an entry. Inside the quotes commas, blanks and '@'
        // are part of the name; a quote in the middle of a word is an ordinary character.
        if (*p == '\'')
        {
            const char* close = std::strchr(p + 1, '\'');
            if (close == nullptr)
                return false;
            arg.assign(p + 1, size_t(close - p - 1));
            p = close + 1;
            quoted = true;
        }
        else
        {
            while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t' && *p != '@')
                arg += *p++;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != '\0' && *p != ',' && *p != '@')
            return false; // two words separated only by blanks
        // Empty entries are dropped, so "A,,B" gives two names, but a quoted empty entry is kept
        // and later becomes an anonymous state.
        if (!arg.empty() || quoted)
            list.push_back(arg);
        if (*p == ',')
            ++p;
    }
    for (std::string& s : list)
        out.push_back(s);
    return true;
}

// Gathers the names a block speaks for: first the list in its id, then the string values of keys
// that carry the state block's name. An empty result with true is allowed, and Load reads it as
// one anonymous state.
bool BaseFSM::ReadStateNames(const VScriptBlock* block, std::vector<std::string>& names) const
{
    std::vector<std::string> raw;
    if (!ParseStateList(block->GetId(), raw))
    {
        LogWarning("WARNING: Bad state list <%s> in logic <%s>", block->GetId(), GetName());
        return false;
    }
    // Names with a leading '$' or '*' keep their text as it is, because GetState reads that first
    // character. Others are trimmed first.
    for (const std::string& s : raw)
        names.push_back(!s.empty() && (s[0] == '$' || s[0] == '*')
                            ? s
                            : const_cast<BaseFSM*>(this)->GetStateName(s.c_str()));
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        if (!IEquals(key->GetName(), m_StateBlockName.c_str()) || key->GetNumValues() == 0)
            continue;
        // One value of another type rules out the whole key, so a mixed list adds no names rather
        // than some of them.
        bool allStrings = true;
        for (uint32_t v = 0; v < key->GetNumValues(); ++v)
            allStrings = allStrings && key->GetValues()[v]->Type == VScriptKey::T_STRING;
        if (!allStrings)
            continue;
        for (uint32_t v = 0; v < key->GetNumValues(); ++v)
            names.push_back(key->GetString(v));
    }
    return true;
}

// Applies a block's settings to one state. Several blocks may name the same state, so what a
// missing key does matters: priority and level keep their earlier value, while IgnoreAny goes back
// to off.
bool BaseFSM::LoadState(State* state, const VScriptBlock* block)
{
    const int32_t priority = ReadLogicInt(block, "Priority", state->m_Priority);
    // The range is 0 to 254. The check comes before the cast to uint8_t, which would turn 256 into
    // 0 without a sign of it.
    if (priority < 0 || priority >= 255)
    {
        LogWarning("WARNING: State <%s> priority %d out of range in logic <%s>", state->m_StateName.c_str(),
                   priority, GetName());
        return false;
    }
    state->m_Priority = uint8_t(priority);
    if (ReadLogicFlag(block, "IgnoreAny", false))
        state->m_StateFlags |= State::STATE_IGNORE_ANY;
    else
        state->m_StateFlags &= uint8_t(~State::STATE_IGNORE_ANY);
    if (const char* h = block->GetString("HierarchicLevel"))
        state->m_HierarchicLevel = h;
    return true;
}

// Builds a new value list with this block's values first and the transition's earlier ones after
// them, then swaps it in. Since Find takes the first match, a reference's own Custom block
// overrides what it took from the block it refers to.
bool BaseFSM::LoadTransitionCustom(Transition* transition, const VScriptBlock* custom)
{
    // Held by a smart pointer until the swap, so a throw from OwnText frees the half-built list
    // and leaves the transition with its old one.
    LgcPtr<CustomOut> out(lgc_create<CustomOut>());
    if (out == nullptr)
    {
        LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
        m_OutOfMemory = true;
        return false;
    }
    for (uint32_t k = 0; k < custom->GetNumKeys(); ++k)
    {
        const VScriptKey* key = custom->GetKey(int32_t(k));
        // Keys with no value or with several are skipped, as a named value holds just one.
        if (key->GetNumValues() != 1)
            continue;
        CustomOut::NamedVariant nv;
        nv.name = key->GetName();
        switch (key->GetValues()[0]->Type)
        {
        case VScriptKey::T_STRING:
            // The text is copied into the machine, so the value does not depend on how long the
            // script block lives.
            nv.value = utility::Variant::MakeString(OwnText(key->GetString(0)));
            break;
        case VScriptKey::T_FLOAT:
            nv.value = utility::Variant::MakeFloat(key->GetFloat(0));
            break;
        case VScriptKey::T_INT:
            nv.value = utility::Variant::MakeInt(key->GetInt(0));
            break;
        case VScriptKey::T_BOOL:
            nv.value = utility::Variant::MakeBool(key->GetBool(0));
            break;
        default:
            continue;
        }
        out->values.push_back(nv);
    }
    // With a new speed = 2 and an old speed = 1 plus range = 5, the list becomes 2, 1, 5: speed
    // reads as 2, and range still comes from the old block.
    if (transition->m_Custom != nullptr)
        for (const auto& v : transition->m_Custom->values)
            out->values.push_back(v);
    out->count = int32_t(out->values.size());
    // The old list goes only after its values have been copied. Both ends hold their own list but
    // may point at the same texts, which the machine keeps.
    lgc_destroy(transition->m_Custom);
    transition->m_Custom = out.release();
    return true;
}

bool BaseFSM::LoadTransition(Transition* transition, const VScriptBlock* block)
{
    // Without the key the transition keeps the priority it was created with.
    const int32_t priority = ReadLogicInt(block, "Priority", int32_t(transition->m_Priority));
    transition->m_Priority = uint32_t(priority);
    const VScriptBlock* custom = block->GetChildBlock("Custom");
    if (custom != nullptr && custom->GetNumKeys() > 0)
        return LoadTransitionCustom(transition, custom);
    return true;
}

// Follows an id such as "#ref State.Idle/Transition.Walk" from the root: each part is a block
// type, then a dot and that block's id. The given block itself comes back when its id is no
// reference and also when the path is bad or leads nowhere, so the result is never null and the
// caller goes on with what it has.
const VScriptBlock* BaseFSM::ResolveReference(const VScriptBlock* root, const VScriptBlock* block) const
{
    const char* text = block->GetId();
    if (std::strlen(text) <= 4 || std::strncmp(text, "#ref ", 5) != 0)
        return block;
    struct Element
    {
        std::string type, name;
    };
    std::vector<Element> path;
    const char* p = text + 5;
    bool error = false;
    for (;;)
    {
        while (*p == ' ')
            ++p;
        if (*p == '\0')
            break;
        if (*p == '/' || *p == '.')
        {
            error = true;
            break;
        }
        Element e;
        while (*p != '\0' && *p != '.' && *p != '/')
            e.type += *p++;
        // The dot is optional: a part without one keeps an empty name and matches only a block
        // whose id is empty. A dot with no name after it, or a second dot, is an error.
        if (*p == '.')
        {
            ++p;
            while (*p != '\0' && *p != '/')
            {
                if (*p == '.')
                {
                    error = true;
                    break;
                }
                e.name += *p++;
            }
            if (error || e.name.empty())
            {
                error = true;
                break;
            }
        }
        path.push_back(e);
        // Steps over one slash, so a slash at the very end is accepted, while two in a row make
        // the next part start with '/' and fail.
        if (*p == '/')
            ++p;
    }
    if (error || path.empty())
    {
        LogWarning("WARNING: Can't parse ref string <%s>", text);
        return block;
    }
    const VScriptBlock* current = root;
    for (const Element& e : path)
    {
        const VScriptBlock* next = nullptr;
        for (uint32_t b = 0; b < current->GetNumBlocks() && next == nullptr; ++b)
        {
            const VScriptBlock* child = current->GetBlock(int32_t(b));
            // The type is matched without regard to case, the id exactly. The first matching child
            // wins, and there is no going back to a later twin if the rest of the path fails below
            // it.
            if (IEquals(child->GetName(), e.type.c_str()) && e.name == child->GetId())
                next = child;
        }
        if (next == nullptr)
        {
            LogWarning("WARNING: No ref path <%s>", text);
            return block;
        }
        current = next;
    }
    return current;
}

// Fills the machine from a root block in a fixed order: block names and flags, then groups, then
// states with their transitions, and last the choice of step. On false the machine is left partly
// filled, with what was made so far in its lists and freed by the destructor.
bool BaseFSM::Load(const VScriptBlock* root)
{
    if (root == nullptr)
        return false;
    // The three block names come first, because the loops below find their blocks by them. The
    // flag records that a name differs from the one the machine had.
    if (const char* s = root->GetString("StateBlock"); s != nullptr && m_StateBlockName != s)
    {
        m_StateBlockName = s;
        m_Flags |= F_NEW_STATE_BLOCK_NAME;
    }
    if (const char* s = root->GetString("TransitionBlock"); s != nullptr && m_TransitionBlockName != s)
    {
        m_TransitionBlockName = s;
        m_Flags |= F_NEW_TRANSITION_BLOCK_NAME;
    }
    if (const char* s = root->GetString("StateGroupBlock"); s != nullptr && m_StateGroupBlockName != s)
    {
        m_StateGroupBlockName = s;
        m_Flags |= F_NEW_STATE_GROUP_BLOCK_NAME;
    }
    LoadFlag(root, Recursive, true);
    LoadFlag(root, NonDetermine, true);
    LoadFlag(root, UsePriority, true);
    LoadFlag(root, UseHeirarhic, true);
    LoadFlag(root, StateTest, true);
    LoadFlag(root, UseRandom, true);
    // Limits how many states one step may enter, not how deep it may go; the value is cut to 16
    // bits.
    m_MaxRecursionCall = uint16_t(ReadLogicInt(root, "MaxRecursionCall", 16));

    // State groups, before all states.
    for (uint32_t b = 0; b < root->GetNumBlocks(); ++b)
    {
        const VScriptBlock* group = root->GetBlock(int32_t(b));
        if (!IEquals(group->GetName(), m_StateGroupBlockName.c_str()) || group->GetId()[0] == '\0')
            continue;
        // Owns the member list until m_GroupMembers does. If the state is refused or a throw comes
        // in between, the list is freed here.
        LgcPtr<LgcVector<State*>> owner(lgc_create<LgcVector<State*>>());
        State* groupState = owner != nullptr ? GetState(group->GetId()) : nullptr;
        if (groupState == nullptr)
        {
            if (owner == nullptr)
                LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
            return false;
        }
        // Added to the owning list before the smart pointer lets go, so a failing push_back cannot
        // lose it.
        m_GroupMembers.push_back(owner.get());
        LgcVector<State*>* members = owner.release();
        groupState->m_Members = members;
        for (uint32_t m = 0; m < group->GetNumBlocks(); ++m)
        {
            const VScriptBlock* member = group->GetBlock(int32_t(m));
            if (!IEquals(member->GetName(), m_StateBlockName.c_str()) || member->GetId()[0] == '\0')
                continue;
            State* state = GetState(member->GetId());
            if (state == nullptr)
                return false;
            // Group and member point at each other: the step goes from a state to its groups, and
            // the group's list is what CopyInto rebuilds in a clone.
            state->m_Groups.push_back(groupState);
            members->push_back(state);
        }
    }

    // Looks ahead for an id that starts with '#'. Without one, the main loop skips resolving and
    // does not build a reference text for each transition.
    bool references = false;
    for (uint32_t b = 0; b < root->GetNumBlocks() && !references; ++b)
    {
        const VScriptBlock* sb = root->GetBlock(int32_t(b));
        if (!IEquals(sb->GetName(), m_StateBlockName.c_str()))
            continue;
        for (uint32_t t = 0; t < sb->GetNumBlocks(); ++t)
        {
            const VScriptBlock* tb = sb->GetBlock(int32_t(t));
            if (IEquals(tb->GetName(), m_TransitionBlockName.c_str()) && tb->GetId()[0] == '#')
                references = true;
        }
    }

    for (uint32_t b = 0; b < root->GetNumBlocks(); ++b)
    {
        const VScriptBlock* sb = root->GetBlock(int32_t(b));
        if (!IEquals(sb->GetName(), m_StateBlockName.c_str()))
            continue;
        // The states this block speaks for. If one fails, the loop below stops there, and the
        // states gathered before it still get the block's transitions.
        std::vector<State*> sources;
        std::vector<std::string> names;
        if (ReadStateNames(sb, names))
        {
            // One empty name makes GetState create an anonymous state, so a block without an id
            // still has a state to hang its transitions on.
            if (names.empty())
                names.emplace_back();
            for (const std::string& n : names)
            {
                State* s = GetState(n.c_str());
                if (s == nullptr || !LoadState(s, sb))
                    break;
                sources.push_back(s);
            }
        }
        // A refused name or priority only shortens the list, but lack of memory ends the load.
        if (m_OutOfMemory)
            return false;
        for (uint32_t t = 0; t < sb->GetNumBlocks(); ++t)
        {
            const VScriptBlock* tb = sb->GetBlock(int32_t(t));
            if (!IEquals(tb->GetName(), m_TransitionBlockName.c_str()))
                continue;
            // Targets and settings are read from the referenced block, while the id and an own
            // Custom block are still read from the block that refers to it.
            const VScriptBlock* data = references ? ResolveReference(root, tb) : tb;
            // The second test catches a reference that could not be resolved, where data is the
            // block itself.
            const bool isRef = data != tb || std::strncmp(tb->GetId(), "#ref ", 5) == 0;
            std::vector<State*> targets;
            std::vector<std::string> targetNames;
            if (ReadStateNames(data, targetNames))
            {
                if (targetNames.empty())
                    targetNames.emplace_back();
                for (const std::string& n : targetNames)
                {
                    State* s = GetState(n.c_str());
                    if (s == nullptr)
                        return false;
                    targets.push_back(s);
                }
            }
            Transition* transition = nullptr;
            const VScriptBlock* ownCustom = tb->GetChildBlock("Custom");
            // A reference with its own Custom block needs a transition of its own, as its values
            // would otherwise show up on the transition it refers to.
            if (isRef && ownCustom == nullptr)
            {
                // Searched from the back, so the latest match is shared. It works only if the
                // referenced transition was loaded earlier; a reference to a later block gets a
                // new transition here.
                for (size_t i = m_Transitions.size(); i-- > 0;)
                    if (m_Transitions[i]->m_RefLink != nullptr &&
                        IEquals(m_Transitions[i]->m_RefLink, tb->GetId()))
                    {
                        transition = m_Transitions[i];
                        break;
                    }
            }
            if (transition == nullptr)
            {
                LgcPtr<Transition> owner(NewTransition());
                if (owner == nullptr)
                {
                    LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
                    return false;
                }
                transition = owner.get();
                if (references)
                {
                    if (isRef)
                        transition->m_RefLink = OwnText(data->GetId());
                    else
                    {
                        char ref[256];
                        // Writes the text another block would use to refer to this one: state
                        // "Idle" and transition "Walk" give "#ref State.Idle/Transition.Walk" if
                        // the blocks have those names. A text longer than the buffer is cut, and a
                        // reference to it then finds no match and makes its own transition.
                        std::snprintf(ref, sizeof(ref), "#ref %s.%s/%s.%s", m_StateBlockName.c_str(),
                                      sb->GetId(), m_TransitionBlockName.c_str(), tb->GetId());
                        transition->m_RefLink = OwnText(ref);
                    }
                }
                if (!LoadTransition(transition, data))
                    return false;
                // The list takes over before the smart pointer lets go, so there is always an
                // owner and a throw cannot free it twice.
                m_Transitions.push_back(owner.get());
                owner.release();
                if (ownCustom != nullptr && ownCustom->GetNumKeys() > 0 &&
                    !LoadTransitionCustom(transition, ownCustom))
                    return false;
            }
            // Each source is linked to each target, and the links share the one transition: two
            // sources and three targets give six links, whose guard and priority are kept in one
            // place.
            for (State* s : sources)
                for (State* target : targets)
                    s->m_Links.push_back({s, target, transition});
        }
    }
    DecidePlainStep();
    return !m_OutOfMemory;
}

// Decides whether PlainStep may stand in for the full step. It leaves out groups, the any-state,
// state tests, priorities and sub-logics, so a machine that has one of these must keep to the full
// step. It starts from false, so each early return means the full step. Run it again after a
// change to the structure.
void BaseFSM::DecidePlainStep()
{
    m_PlainStep = false;
    if (m_AnyState != 0xFFFF || !m_GroupMembers.empty() || TestsStates())
        return;
    // With UsePriority off, the full step ignores priorities as well, so values other than 0 do no
    // harm then.
    const bool priorities = (m_Flags & UsePriority) != 0;
    for (const State* s : m_States)
    {
        if (s == nullptr)
            continue;
        // The link limit also protects memory here: the plain walk writes passing links into
        // arrays of FRAME_LINKS entries without a check of its own.
        if (s->m_StateType != State::STATE_TYPE_NORMAL || !s->m_Groups.empty() || s->m_Members != nullptr ||
            !s->m_HierarchicLevel.empty() || s->m_SubLogic != nullptr || s->m_Links.size() > FRAME_LINKS ||
            (priorities && s->m_Priority != 0))
            return;
        // The plain walk reads the guard through this pointer without testing it.
        for (const Link& link : s->m_Links)
            if (link.pTransition == nullptr)
                return;
    }
    if (priorities)
        for (const Transition* t : m_Transitions)
            if (t->m_Priority != 0)
                return;
    // True if each guard can be tested with one word and two masks. An open guard qualifies only
    // with empty masks, because EnterPlain applies the masks without looking at the kind of guard.
    m_PlainWordGuards = true;
    for (const Transition* t : m_Transitions)
        if (t->m_Guard != Transition::GUARD_BOOL_WORD &&
            (t->m_Guard != Transition::GUARD_OPEN || t->m_GuardTrueBits != 0 || t->m_GuardFalseBits != 0))
            m_PlainWordGuards = false;
    m_PlainFilter = FiltersTransitions();
    m_PlainStep = true;
}

// Translates the caller's state id by way of its name, for a caller that numbers its states by
// another registry. VESK_INVALID comes back for an id past the end of the caller's registry.
uint32_t BaseFSM::MapInOther(const LogicInput& input) const
{
    const RegCache& caller = input.pStateRegCache->GetCache();
    if (input.stateId >= caller.Size())
        return VESK_INVALID;
    return m_StateRegsCash->GetCache().Find(caller.GetName(input.stateId));
}

// The way back: from this machine's id through the name to the caller's id.
uint32_t BaseFSM::MapOutOther(StateRegCache* callerCache, uint32_t id) const
{
    return callerCache->GetCache().Find(m_StateRegsCash->GetCache().GetName(id));
}

// Tells whether a link is open in this step. The two boolean forms are answered here from the
// registers and fail without conditions; kinds of guard not listed go to TestTransition.
inline bool BaseFSM::PassesGuard(const Link& link, const LogicInput& input, const uint32_t* boolWords)
{
    const Transition* t = link.pTransition;
    switch (t->m_Guard)
    {
    case Transition::GUARD_OPEN:
        return true;
    case Transition::GUARD_BOOLS:
    {
        if (boolWords == nullptr)
            return false;
        const BitSet<1>& bools = input.pConditions->GetBools();
        return bools.Includes(t->m_GuardTrue) && !bools.Intersects(t->m_GuardFalse);
    }
    case Transition::GUARD_BOOL_WORD:
    {
        if (boolWords == nullptr)
            return false;
        const uint32_t bits = boolWords[t->m_GuardWord];
        // With required bits 0b0101 and forbidden bits 0b0010, a word of 0b1101 passes and 0b0111
        // does not.
        return (bits & t->m_GuardTrueBits) == t->m_GuardTrueBits && (bits & t->m_GuardFalseBits) == 0;
    }
    default:
        return TestTransition(link, input);
    }
}

// Enters a state in the plain walk and notes the links that may be followed; the result is their
// number, and 0 means the state is an end of the walk. Both arrays belong to the caller, need
// FRAME_LINKS entries and must outlive the following of the links, as passing may point into
// links.
[[gnu::always_inline]] inline uint32_t BaseFSM::EnterPlain(State* state, StepWalk& walk, const Link** passing,
                                                            Link* links)
{
    StateParseData* const records = walk.records;
    // Counts states entered over the whole step and is not taken back on return. With a limit of
    // 16, n runs from 0 to 16, so 17 states are entered and the next one yields no links.
    const uint32_t n = walk.counter++;
    if (n > m_MaxRecursionCall)
        return 0;
    // Set before the links are read, so a link from the state to itself is skipped.
    records[state->m_Id].flags |= PARSE_EVALUATED;
    uint32_t count = 0;
    if (const uint32_t* const words = walk.boolWords; m_PlainWordGuards && words != nullptr)
    {
        // An open guard's empty masks pass on any word.
        for (const Link& link : state->m_Links)
        {
            // A target is taken once a step, by the first link that reaches it. This also ends the
            // walk on loops: in A to B to A, the second link finds A evaluated.
            if ((records[link.pTo->m_Id].flags & (PARSE_REJECTED | PARSE_REACHED | PARSE_EVALUATED)) != 0)
                continue;
            const Transition* t = link.pTransition;
            const uint32_t bits = words[t->m_GuardWord];
            if ((bits & t->m_GuardTrueBits) != t->m_GuardTrueBits || (bits & t->m_GuardFalseBits) != 0)
                continue;
            records[link.pTo->m_Id].flags |= PARSE_REACHED;
            passing[count++] = &link;
        }
    }
    else
        for (const Link& link : state->m_Links)
        {
            if ((records[link.pTo->m_Id].flags & (PARSE_REJECTED | PARSE_REACHED | PARSE_EVALUATED)) != 0)
                continue;
            if (!PassesGuard(link, walk.input, walk.boolWords))
                continue;
            records[link.pTo->m_Id].flags |= PARSE_REACHED;
            passing[count++] = &link;
        }
    if (m_PlainFilter)
    {
        // The filter may reorder or drop entries, so it works on copies and not on the state's own
        // links. The pointers are then aimed at the copies.
        for (uint32_t i = 0; i < count; ++i)
            links[i] = *passing[i];
        count = FilterTransitions(links, count, walk.input, records);
        for (uint32_t i = 0; i < count; ++i)
            passing[i] = &links[i];
    }
    return count;
}

// Follows the noted links and returns how many candidates were added below this state. The depth
// parameter gives the first levels a function each; from 7 on the function calls itself, so the
// parameter sets no limit on the walk. That is the job of the counter in EnterPlain.
template <int Depth>
uint32_t BaseFSM::FollowPlain(State* state, const Link* const* passing, uint32_t count, StepWalk& walk)
{
    StateParseData* const records = walk.records;
    // A determined machine follows just the first passing link. The other targets were already
    // marked as reached in EnterPlain and stay closed for this step.
    if ((m_Flags & NonDetermine) == 0 && count > 0)
        count = 1;
    // The links of the target being entered, noted here: the frame is free again once the
    // target's own walk is done.
    const Link* next[FRAME_LINKS];
    Link nextLinks[FRAME_LINKS];
    uint32_t added = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Link* link = passing[i];
        State* target = link->pTo;
        // Candidates found through the target count for this state too, so that a chain leaves
        // only its far end, not every other state on the way.
        uint32_t through = 0;
        // If the target has no open link of its own, or the limit was hit, nothing is found
        // through it and the target itself becomes the candidate. For open links A to B to C, only
        // C ends up in the list.
        if ((m_Flags & Recursive) != 0)
            if (const uint32_t onward = EnterPlain(target, walk, next, nextLinks); onward > 0)
                through = FollowPlain<(Depth < 7 ? Depth + 1 : Depth)>(target, next, onward, walk);
        added += through;
        if (through == 0 && (records[target->m_Id].flags & PARSE_CANDIDATE) == 0)
        {
            records[target->m_Id].flags |= PARSE_CANDIDATE;
            walk.candidates.push_back(target);
            ++added;
        }
        // Records the way back to the source state, which WriteChoice uses to find the custom
        // values of the transition that led to the choice.
        records[target->m_Id].pFrom = state;
        records[target->m_Id].pTransition = link->pTransition;
    }
    return added;
}

// Walks on from a state and returns how many candidates it added. The plain form leaves the work
// to EnterPlain and FollowPlain; the full form does the same walk with groups, state tests,
// priorities and the filter callback added.
template <bool Plain> uint32_t BaseFSM::EvaluateState(State* state, StepWalk& walk)
{
    if constexpr (Plain)
    {
        const Link* passing[FRAME_LINKS];
        Link links[FRAME_LINKS];
        const uint32_t count = EnterPlain(state, walk, passing, links);
        return count > 0 ? FollowPlain<0>(state, passing, count, walk) : 0;
    }
    else
    {
        const LogicInput& input = walk.input;
        StateParseData* const records = walk.records;
        IFilterCallback* const filter = walk.filter;
        CandidateList& candidates = walk.candidates;
        const uint32_t n = walk.counter++;
        if (n > m_MaxRecursionCall)
            return 0;
        // The links of a state's groups count as its own and are walked first, so their targets
        // come earlier in the candidate list. A group shared by two states is walked once a step.
        for (State* group : state->m_Groups)
        {
            if ((records[group->m_Id].flags & PARSE_EVALUATED) != 0)
                continue;
            EvaluateState<false>(group, walk);
            // Entering the group itself does not count toward the limit, but the states entered
            // through it do.
            --walk.counter;
            // Lets ResolveState get from the group back to the state it was entered for.
            records[group->m_Id].pFrom = state;
        }
        records[state->m_Id].flags |= PARSE_EVALUATED;

        // A small frame keeps the recursion's stack in the cache, and every entry used is written
        // before it is read; the walk copies the passing links, as its tests and priorities
        // reorder them.
        Link frameLinks[FRAME_LINKS];
        Link* links = frameLinks;
        LgcVector<Link> moreLinks;
        // Only a state with more links than the frame holds needs a heap array. The array is sized
        // for all its links, so the loop below needs no check.
        if (state->m_Links.size() > FRAME_LINKS)
        {
            moreLinks.resize(state->m_Links.size());
            links = moreLinks.data();
        }
        uint32_t count = 0;
        bool anyPriority = false;
        for (const Link& link : state->m_Links)
        {
            if ((records[link.pTo->m_Id].flags & (PARSE_REJECTED | PARSE_REACHED | PARSE_EVALUATED)) != 0)
                continue;
            if (!PassesGuard(link, input, walk.boolWords))
                continue;
            records[link.pTo->m_Id].flags |= PARSE_REACHED;
            anyPriority = anyPriority || link.pTransition->m_Priority > 0;
            links[count++] = link;
        }
        if ((m_Flags & StateTest) != 0)
        {
            // Runs from the back, so that filling a hole does not skip an entry. The callback sees
            // the caller's state id, not this machine's.
            for (uint32_t i = count; i-- > 0;)
            {
                State* target = links[i].pTo;
                const bool ok = TestState(target, input) &&
                                (filter == nullptr || filter->Accept(MapOut(input.pStateRegCache, target->m_Id)));
                if (ok)
                    continue;
                // The mark lasts for the whole step: a rejected target is not tested again when
                // another state links to it.
                records[target->m_Id].flags |= PARSE_REJECTED;
                // A short list fills the hole with its last entry, which changes the order: A, B,
                // C without A becomes C, B. Longer lists are shifted and keep their order. The
                // order matters where only the first link is followed.
                if (count <= 128)
                    links[i] = links[count - 1];
                else
                    for (uint32_t j = i; j + 1 < count; ++j)
                        links[j] = links[j + 1];
                --count;
            }
        }
        count = FilterTransitions(links, count, input, records);
        // Among the links still open, only those of the highest priority stay. anyPriority merely
        // spares the work when each passing link had 0.
        if ((m_Flags & UsePriority) != 0 && anyPriority && count > 0)
        {
            uint32_t p = 0;
            for (uint32_t i = 0; i < count; ++i)
                p = links[i].pTransition->m_Priority > p ? links[i].pTransition->m_Priority : p;
            if (p > 0)
                for (uint32_t i = count; i-- > 0;)
                    if (links[i].pTransition->m_Priority != p)
                        links[i] = links[--count];
        }
        if ((m_Flags & NonDetermine) == 0 && count > 0)
            count = 1;
        uint32_t added = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const Link* link = &links[i];
            State* target = link->pTo;
            // Candidates found through the target count for this state too, so that a chain leaves
            // only its far end, not every other state on the way.
            const uint32_t through = (m_Flags & Recursive) != 0 ? EvaluateState<false>(target, walk) : 0;
            added += through;
            if (through == 0 && (records[target->m_Id].flags & PARSE_CANDIDATE) == 0)
            {
                records[target->m_Id].flags |= PARSE_CANDIDATE;
                candidates.push_back(target);
                ++added;
            }
            records[target->m_Id].pFrom = state;
            records[target->m_Id].pTransition = link->pTransition;
        }
        return added;
    }
}

// Picks the next state; without candidates the default stays, which is the current state and may
// be null. State priorities come first: only candidates with the highest one remain for the draw.
// These are apart from the link priorities, which were applied during the walk.
BaseFSM::State* BaseFSM::SelectState(State* def, CandidateList& candidates)
{
    if (candidates.empty())
        return def;
    if ((m_Flags & UsePriority) != 0)
    {
        uint8_t p = 0;
        for (State* s : candidates)
            p = s->m_Priority > p ? s->m_Priority : p;
        if (p > 0)
        {
            for (size_t i = candidates.size(); i-- > 0;)
            {
                if (candidates[i]->m_Priority == p)
                    continue;
                if (candidates.size() <= 128)
                {
                    candidates[i] = candidates.back();
                    candidates.pop_back();
                }
                else
                    candidates.erase(i);
            }
        }
    }
    return DrawCandidate(def, candidates);
}

// Used by the full step only. PlainStep calls DrawAmong directly, so a change here does not reach
// it.
BaseFSM::State* BaseFSM::DrawCandidate(State* def, CandidateList& candidates)
{
    return DrawAmong(def, candidates);
}

// Goes back along the records from a group, anonymous or hierarchic state to the state it was
// reached from, until a state that may be shown outside is found. If normal state A led to
// anonymous state X, X resolves to A. Null means the way back ended or ran in a circle.
BaseFSM::State* BaseFSM::ResolveState(State* state, StateParseData* records) const
{
    // Each step follows the record of a state reached in this call; the bound guards a cycle of
    // anonymous states.
    for (size_t guard = 0; state != nullptr && guard <= m_States.size(); ++guard)
    {
        if (state->m_StateType != State::STATE_TYPE_GROUP &&
            state->m_StateType != State::STATE_TYPE_ANONYMOUS &&
            state->m_StateType != State::STATE_TYPE_HIERARHIC)
            return state;
        state = records[state->m_Id].pFrom;
    }
    return state != nullptr && state->m_StateType != State::STATE_TYPE_ANONYMOUS &&
                   state->m_StateType != State::STATE_TYPE_HIERARHIC &&
                   state->m_StateType != State::STATE_TYPE_GROUP
               ? state
               : nullptr;
}

// Runs one step. A filter callback forces the full step, since the plain one does not consult it.
// Lack of memory ends in false with no custom values, so the output never keeps a pointer from a
// step that broke off.
bool BaseFSM::Process(const LogicInput& input, LogicOutput& output, IFilterCallback* filter)
{
    try
    {
        if (filter == nullptr && TakesPlainStep())
            return PlainStep(input, output);
        return Step(input, output, filter);
    }
    catch (const std::bad_alloc&)
    {
        LogWarning("WARNING: Out of logic memory running <%s>", GetName());
        output.pCustom = nullptr;
        return false;
    }
}

// Checks that must hold before a step counts itself. Guards are stored as bit positions in this
// machine's condition registers, so conditions over another registry would test unrelated bits.
inline bool BaseFSM::StepAllowed(const LogicInput& input)
{
    if (input.pConditions != nullptr && input.pConditions->GetCache() != m_CondRegsCash.Get())
    {
        LogWarning("WARNING: Logic <%s> given conditions over other registers", GetName());
        return false;
    }
    if (t_ProcessDepth >= MAX_PROCESS_DEPTH)
    {
        LogWarning("WARNING: Logic <%s> runs itself through its sub-logics", GetName());
        // Reached only with other steps still active on this thread, so the outermost one's guard
        // will clear the mark again.
        t_RunAway = true;
        return false;
    }
    return true;
}

// Called from Process alone, and built into it: the plain step is short enough that a call of its
// own shows in its time.
[[gnu::always_inline]] inline bool BaseFSM::PlainStep(const LogicInput& input, LogicOutput& output)
{
    if (!StepAllowed(input))
        return false;
    // A rule's expression may run another logic, which counts as nesting.
    ProcessDepthGuard depth;
    output.pCustom = nullptr;
    // An id this machine does not know falls outside the table or hits an empty slot, and both end
    // the step with false.
    const uint32_t currentId = MapIn(input);
    State* current = currentId < m_States.size() ? m_States[currentId] : nullptr;
    if (current == nullptr)
        return false;
    // State ids stop short of MAX_STATES, so the records fit in the frame: cleared 64 bytes at a
    // time, with no heap to fall back on and none to let go of.
    alignas(64) unsigned char recordBytes[((MAX_STATES + 1) * sizeof(StateParseData) + 63) / 64 * 64];
    const size_t recordSize = m_States.size() * sizeof(StateParseData);
    // Clears in whole blocks: 100 bytes of records take two passes and clear 128. The buffer is
    // rounded up to a multiple of 64, so the last pass stays inside it.
    for (size_t i = 0; i < recordSize; i += 64)
    {
        const uint64_t zero[8] = {};
        std::memcpy(recordBytes + i, zero, 64);
    }
    static_assert(StateParseData::kZeroBytesAreDefault && std::is_trivially_destructible_v<StateParseData>);
    // Zeroed bytes stand in for constructed records; the assertion above keeps that true if a
    // field is added.
    StateParseData* records = std::launder(reinterpret_cast<StateParseData*>(recordBytes));
    PrepareProcess(current, records);
    CandidateList candidates;
    StepWalk walk{input, records, nullptr, candidates, 0, BoolWords(input)};
    EvaluateState<true>(current, walk);
    State* chosen = DrawAmong(current, candidates);
    if (chosen != current)
        OnStateChanged(chosen, output, records);
    // Chosen state and result are the same here, because a machine with anonymous or hierarchic
    // states does not take this path.
    WriteChoice(input, output, chosen, chosen, records);
    return true;
}

inline void BaseFSM::WriteChoice(const LogicInput& input, LogicOutput& output, const State* chosen, const State* result,
                          const StateParseData* records) const
{
    // The id goes out in the caller's numbering, while the name is looked up by this machine's own
    // id.
    output.stateId = MapOut(input.pStateRegCache, result->m_Id);
    output.stateName = m_StateRegsCash->GetCache().GetName(result->m_Id);
    output.text[0] = '\0';
    // An anonymous or hierarchic choice resolves to the state it came from, carrying the values
    // of the transition that reached it.
    const Transition* t = chosen != nullptr && chosen != result ? records[chosen->m_Id].pTransition : nullptr;
    if (t == nullptr)
        t = records[result->m_Id].pTransition;
    output.pCustom = t != nullptr ? t->m_Custom : nullptr;
}

// The full step: walks from the any-state and the current state, picks a candidate, and hands over
// to a sub-logic if the chosen state names one. If that sub-logic gives no answer, this machine's
// own choice is written.
bool BaseFSM::Step(const LogicInput& input, LogicOutput& output, IFilterCallback* filter)
{
    if (!StepAllowed(input))
        return false;
    ProcessDepthGuard depth;
    output.pCustom = nullptr;
    const uint32_t currentId = MapIn(input);

    // One record for each slot, null slots included, as records are indexed by state id.
    LgcScratch<StateParseData> recordArray(m_States.size());
    StateParseData* records = recordArray.data();

    State* current = currentId < m_States.size() ? m_States[currentId] : nullptr;
    // These types are ways through the machine and are not given out by ResolveState, so they are
    // not accepted as a starting point either.
    if (current != nullptr && (current->m_StateType == State::STATE_TYPE_ANONYMOUS ||
                               current->m_StateType == State::STATE_TYPE_HIERARHIC ||
                               current->m_StateType == State::STATE_TYPE_GROUP))
    {
        LogWarning("WARNING: Logic <%s> given the internal state <%s> as current", GetName(),
                   current->m_StateName.c_str());
        return false;
    }
    State* anyState = m_AnyState != 0xFFFF ? m_States[m_AnyState] : nullptr;
    if (current == nullptr && anyState == nullptr)
        return false;
    if (current != nullptr)
        PrepareProcess(current, records);

    CandidateList candidates;
    StepWalk walk{input, records, filter, candidates, 0, BoolWords(input)};
    // The any-state is walked before the current state, so a target both can reach is recorded as
    // coming from the any-state. Without a known current state, it is the only start.
    if (anyState != nullptr && (current == nullptr || (current->m_StateFlags & State::STATE_IGNORE_ANY) == 0))
    {
        EvaluateState<false>(anyState, walk);
        // As with groups, entering the any-state itself is not charged to the limit.
        --walk.counter;
        records[anyState->m_Id].pFrom = current;
    }
    if (current != nullptr)
        EvaluateState<false>(current, walk);

    State* chosen = SelectState(current, candidates);
    // Called before a sub-logic runs, so the change is reported even if the sub-logic then writes
    // the output.
    if (chosen != nullptr && chosen != current)
        OnStateChanged(chosen, output, records);

    if (chosen != nullptr && (m_Flags & UseHeirarhic) != 0 && !chosen->m_HierarchicLevel.empty())
    {
        // Loaded when the state is first chosen and then kept in the state. A failed load leaves
        // null, so it is tried again the next time the state is chosen.
        if (chosen->m_SubLogic == nullptr)
        {
            // The name comes from the logic file: one outside the data roots loads nothing.
            const char* subName = chosen->m_HierarchicLevel.c_str();
            ILogic* sub =
                VFS_IsSafeName(subName) ? LogicManager::GetSg().GetLogic(subName, GetLogicCache(), 0) : nullptr;
            if (sub == this)
            {
                // Holding itself would keep the logic alive forever and run it without end.
                LogWarning("WARNING: Logic <%s> names itself as the sub-logic of <%s>", GetName(),
                           chosen->m_StateName.c_str());
                sub->Release();
                sub = nullptr;
            }
            else
                chosen->m_SubLogic = sub;
        }
        if (chosen->m_SubLogic == nullptr)
            LogWarning("WARNING: Can't load logic: %s", chosen->m_HierarchicLevel.c_str());
        else
        {
            // A hierarchic state is not a place of its own, so the sub-logic starts from the state
            // that led to it. If none is found, the sub-logic is not run.
            State* target =
                chosen->m_StateType == State::STATE_TYPE_HIERARHIC ? ResolveState(chosen, records) : chosen;
            if (target != nullptr)
            {
                LogicInput sub = input;
                sub.stateId = target->m_Id;
                // Kept aside because the call below can come back into this machine and change
                // chosen->m_SubLogic. The comparison after it makes sure a reference is released
                // once.
                ILogic* subLogic = chosen->m_SubLogic;
                const bool done = subLogic->Process(sub, output, filter);
                if (t_RunAway)
                {
                    // The outermost step lets go of its sub-logic, which breaks the loop of
                    // logics holding each other; the next step loads it again.
                    if (t_ProcessDepth == 1 && chosen->m_SubLogic == subLogic)
                    {
                        chosen->m_SubLogic = nullptr;
                        subLogic->Release();
                    }
                }
                else if (done)
                    return true;
            }
        }
    }

    State* result = ResolveState(chosen, records);
    // A choice that leads back to no real state means staying where the machine was.
    if (result == nullptr)
        result = current;
    if (result == nullptr)
        return false;
    WriteChoice(input, output, chosen, result, records);
    return true;
}

// Tells whether there is a way out of the current state, through the any-state, its groups or its
// own links. No condition is evaluated by the base test, so this answers "could it", not "will it
// now".
bool BaseFSM::CanChangeState(const LogicInput& input)
{
    const uint32_t id = MapIn(input);
    State* current = id < m_States.size() ? m_States[id] : nullptr;
    if (current == nullptr)
        return false;
    if (m_AnyState != 0xFFFF && CanLeaveState(input, m_States[m_AnyState]))
        return true;
    for (State* g : current->m_Groups)
        if (CanLeaveState(input, g))
            return true;
    return CanLeaveState(input, current);
}

// Lists the names of states one link away: first from the current state, then its groups, then the
// any-state. Guards are not tested, and a target reachable two ways appears twice. At most
// maxCount names are written, and the result is how many.
uint32_t BaseFSM::GetNextStates(const LogicInput& input, const char** names, uint32_t maxCount,
                                IFilterCallback* filter)
{
    const uint32_t id = MapIn(input);
    State* current = id < m_States.size() ? m_States[id] : nullptr;
    State* anyState = m_AnyState != 0xFFFF ? m_States[m_AnyState] : nullptr;
    uint32_t n = 0;
    if (current != nullptr)
    {
        n += GetTargetNames(current, names + n, maxCount - n, filter);
        for (State* g : current->m_Groups)
            if (n < maxCount)
                n += GetTargetNames(g, names + n, maxCount - n, filter);
        if (anyState != nullptr && n < maxCount && (current->m_StateFlags & State::STATE_IGNORE_ANY) == 0)
            n += GetTargetNames(anyState, names + n, maxCount - n, filter);
    }
    else if (anyState != nullptr)
        n += GetTargetNames(anyState, names, maxCount, filter);
    return n;
}

uint32_t BaseFSM::GetTargetNames(const State* state, const char** names, uint32_t maxCount,
                                 IFilterCallback* filter)
{
    uint32_t n = 0;
    for (const Link& link : state->m_Links)
    {
        if (n >= maxCount)
            break;
        if (filter != nullptr && !filter->Accept(link.pTo->m_Id))
            continue;
        // Special states are left out and not followed, so what lies behind an anonymous state
        // does not show up.
        if (link.pTo->m_StateType != State::STATE_TYPE_NORMAL)
            continue;
        // Points at the state's own string, so the names are good only while this machine and its
        // state names last.
        names[n++] = link.pTo->m_StateName.c_str();
    }
    return n;
}

// Makes a machine of the same class over the given registries, or over its own when none are
// given. Null comes back if the class cannot be made, is not a BaseFSM or cannot be filled.
ILogic* BaseFSM::Clone(const LogicCache* cache)
{
    const LogicCache target = cache != nullptr ? *cache : GetLogicCache();
    ILogic* made = LogicManager::GetSg().CreateLogic(GetClassId(), target);
    BaseFSM* clone = dynamic_cast<BaseFSM*>(made);
    if (clone == nullptr)
    {
        if (made != nullptr)
            made->DeleteThis();
        return nullptr;
    }
    bool done = false;
    try
    {
        done = CopyInto(clone, target);
    }
    catch (const std::bad_alloc&)
    {
        done = false;
    }
    if (!done)
    {
        LogWarning("WARNING: Can't clone logic <%s>", GetName());
        // Whatever was copied so far is already in the clone's own lists, so deleting the clone
        // frees it.
        clone->DeleteThis();
        return nullptr;
    }
    // The choice of step is worked out anew from the clone's content and not copied.
    clone->DecidePlainStep();
    return clone;
}

// Copies states first, then groups, then transitions, then links, since each stage points at
// things made by the earlier ones. A state can get another id in the target registry, so pointers
// are translated through a map from old id to new state.
bool BaseFSM::CopyInto(BaseFSM* clone, const LogicCache& target)
{
    clone->m_StateBlockName = m_StateBlockName;
    clone->m_TransitionBlockName = m_TransitionBlockName;
    clone->m_StateGroupBlockName = m_StateGroupBlockName;
    clone->m_MaxRecursionCall = m_MaxRecursionCall;
    // The dropped flags record that block names were changed by loading, which the clone has not
    // done.
    clone->m_Flags =
        m_Flags & ~(F_NEW_STATE_BLOCK_NAME | F_NEW_TRANSITION_BLOCK_NAME | F_NEW_STATE_GROUP_BLOCK_NAME);
    std::vector<State*> map(m_States.size(), nullptr);
    RegCache& names = target.pStateRegCache->GetCache();
    for (size_t i = 0; i < m_States.size(); ++i)
    {
        if (m_States[i] == nullptr)
            continue;
        // Registers the name in the target, so state 2 here may become state 7 there. Slots are
        // then filled by the new id, while the map stays indexed by the old one.
        const uint32_t newReg = names.GetReg(m_States[i]->m_StateName.c_str());
        if (newReg >= MAX_STATES)
            return false;
        if (clone->m_States.size() <= newReg)
            clone->m_States.resize(size_t(newReg) + 1, nullptr);
        State* s = clone->NewState();
        if (s == nullptr)
            return false;
        // A slot may already hold a state. It is destroyed only once the new state exists, so the
        // slot does not point at freed memory if NewState fails.
        lgc_destroy(clone->m_States[newReg]);
        clone->m_States[newReg] = s;
        s->m_Id = uint8_t(newReg);
        map[i] = s;
        CopyState(m_States[i], s, &target);
        s->m_StateFlags = m_States[i]->m_StateFlags;
        s->m_HierarchicLevel = m_States[i]->m_HierarchicLevel;
        if (i == m_AnyState)
            clone->m_AnyState = uint16_t(newReg);
    }
    // A pass of its own, because a state's group can sit in a later slot and has to be in the map
    // first.
    for (size_t i = 0; i < m_States.size(); ++i)
        if (m_States[i] != nullptr)
            for (State* g : m_States[i]->m_Groups)
                map[i]->m_Groups.push_back(map[g->m_Id]);
    for (const auto* members : m_GroupMembers)
    {
        LgcPtr<LgcVector<State*>> owner(lgc_create<LgcVector<State*>>());
        if (owner == nullptr)
            return false;
        clone->m_GroupMembers.push_back(owner.get());
        LgcVector<State*>* copy = owner.release();
        for (State* m : *members)
            copy->push_back(map[m->m_Id]);
        // A member list does not say which group it belongs to. The first member does: of its
        // groups, the one whose m_Members is this very list is the owner.
        if (!members->empty() && !members->front()->m_Groups.empty())
        {
            for (State* g : members->front()->m_Groups)
                if (g->m_Members == members)
                    map[g->m_Id]->m_Members = copy;
        }
    }
    std::vector<Transition*> tmap;
    for (const Transition* t : m_Transitions)
    {
        clone->m_Transitions.reserve(clone->m_Transitions.size() + 1);
        Transition* nt = clone->NewTransition();
        if (nt == nullptr)
            return false;
        clone->m_Transitions.push_back(nt);
        CopyTransition(t, nt, &target);
        // Added once for each transition in the same order, so position i here is the copy of
        // m_Transitions[i].
        tmap.push_back(nt);
    }
    for (size_t i = 0; i < m_States.size(); ++i)
    {
        if (m_States[i] == nullptr)
            continue;
        for (const Link& link : m_States[i]->m_Links)
        {
            size_t ti = 0;
            // Looks up the transition by position instead of copying it per link, so links that
            // shared a transition share its copy in the clone.
            while (ti < m_Transitions.size() && m_Transitions[ti] != link.pTransition)
                ++ti;
            map[i]->m_Links.push_back({map[i], map[link.pTo->m_Id], ti < tmap.size() ? tmap[ti] : nullptr});
        }
    }
    return true;
}

} // namespace Vesk::kavrel::ai::logic
