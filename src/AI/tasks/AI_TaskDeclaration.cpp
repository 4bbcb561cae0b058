// The declaration record and its reading from a "Task" block: flags, logic list, limits, the
// internal task, custom and input parameters, and the state list of its script-task file.
#include "AI/actors/AI_TaskDeclaration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_Logic.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Pairs a boolean key of the block with the bit of m_Flags that it switches on or off.
struct FlagKey
{
    const char* key;
    uint32_t flag;
};
// Load looks these keys up one by one. A flag whose key is absent, or holds something other than a
// single bool, keeps the state New gave it.
const FlagKey g_FlagKeys[] = {
    {"Scripted", TaskDeclaration::F_SCRIPTED},
    {"LocalSinglethon", TaskDeclaration::F_LOCAL_SINGLETHON},
    {"CanDisabled", TaskDeclaration::F_CAN_DISABLED},
    {"ActualOnly", TaskDeclaration::F_ACTUAL_ONLY},
    {"Root", TaskDeclaration::F_ROOT},
    {"UseCoverPriority", TaskDeclaration::F_USE_COVER_PRIORITY},
    {"ServiceTask", TaskDeclaration::F_SERVICE_TASK},
    {"Combat", TaskDeclaration::F_COMBAT},
    {"CallAlert", TaskDeclaration::F_CALL_ALERT},
    {"CheckNearAnchors", TaskDeclaration::F_CHECK_NEAR_ANCHORS},
    {"Relaxed", TaskDeclaration::F_RELAXED},
    {"Important", TaskDeclaration::F_IMPORTANT},
    {"Protected", TaskDeclaration::F_PROTECTED},
};

// Bits of the two masks stored with a logic file. A child block with pistol true and mg false
// gives required 1 and excluded 2; a block with neither key gives 0 and 0, the same masks the
// plain "Logic" key uses.
enum WeaponBit : uint32_t
{
    WEAPON_PISTOL = 1,
    WEAPON_MG = 2,
};

// A key counts only with exactly one value of the wanted type.
const VScriptValue* SingleValue(const VScriptBlock* block, const char* name, uint32_t type)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr || key->GetNumValues() != 1 || key->GetValues()[0]->Type != type)
        return nullptr;
    return key->GetValues()[0];
}
// Like ReadInt and ReadFloat, leaves out untouched when there is no fitting value, so a default
// set beforehand survives and the result tells whether something was read.
bool ReadBool(const VScriptBlock* block, const char* name, bool& out)
{
    const VScriptValue* v = SingleValue(block, name, VScriptKey::T_BOOL);
    if (v != nullptr)
        out = v->Bool != 0;
    return v != nullptr;
}
bool ReadInt(const VScriptBlock* block, const char* name, int32_t& out)
{
    const VScriptValue* v = SingleValue(block, name, VScriptKey::T_INT);
    if (v != nullptr)
        out = v->Int;
    return v != nullptr;
}
// Types are not converted: a value stored as T_INT is refused here, and the member keeps what it
// held before.
bool ReadFloat(const VScriptBlock* block, const char* name, float& out)
{
    const VScriptValue* v = SingleValue(block, name, VScriptKey::T_FLOAT);
    if (v != nullptr)
        out = v->Float;
    return v != nullptr;
}
// Returns the block's own text, not a copy, so the pointer must not outlive the block. Null means
// there is no single string value; an empty string comes back as an empty string.
const char* ReadString(const VScriptBlock* block, const char* name)
{
    const VScriptValue* v = SingleValue(block, name, VScriptKey::T_STRING);
    return v != nullptr ? v->Text : nullptr;
}

// A file named by the data is opened only inside the data roots.
bool SafeDataName(const char* name, const char* what)
{
    if (VFS_IsSafeName(name))
        return true;
    LogWarning("WARNING: %s <%s> is outside the data folders", what, name);
    return false;
}

// No outcome is checked here, so a logic file that cannot be loaded does not make the declaration
// fail.
void PreloadLogic(const char* fileName)
{
    logic::LogicManager::GetSg().LoadCachedFile(fileName);
}

// The whole text of a script-task file, or false when it does not open.
bool ReadScriptText(const char* fileName, std::string& text)
{
    char resolved[512];
    // Without the root server the name is used as it stands, cut to 511 characters if it is
    // longer.
    if (g_opServerSingleton != nullptr)
        ResolvePathToBuffer(fileName, resolved, sizeof(resolved));
    else
        std::snprintf(resolved, sizeof(resolved), "%s", fileName);
    IFileStream* file = VFS_OpenFile(resolved, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    const uint32_t size = file->GetSize();
    text.resize(size);
    // An empty file skips the read and counts as success with an empty text. The stream is closed
    // whether or not the read succeeded.
    const bool ok = size == 0 || file->Read(text.data(), size) == 1;
    VFS_CloseFile(file);
    return ok;
}
} // namespace

// Returns null when the allocation fails. The default flags must be in place before Load, which
// changes single bits and does not build the word from zero.
TaskDeclaration* TaskDeclaration::New()
{
    TaskDeclaration* declaration = utility::new_static<TaskDeclaration>();
    if (declaration != nullptr)
        declaration->m_Flags = DEFAULT_FLAGS;
    return declaration;
}

void TaskDeclaration::Destroy(TaskDeclaration* declaration)
{
    utility::delete_static(declaration);
}

// Fills the record in an order that matters: SetInternalTask comes last because it tests
// F_SCRIPTED and reads the script file name, both taken from the block before it. A false result
// can leave the record partly filled, for example with flags and logics but no creation procedure.
// The logic and parameter lists are appended to, not cleared first, so loading twice into one
// record would double their entries.
bool TaskDeclaration::Load(const VScriptBlock* block)
{
    if (block == nullptr)
        return false;
    for (const FlagKey& f : g_FlagKeys)
    {
        bool on = false;
        if (ReadBool(block, f.key, on))
            m_Flags = on ? (m_Flags | f.flag) : (m_Flags & ~f.flag);
    }
    if (const char* logicName = ReadString(block, "Logic"); logicName != nullptr && logicName[0] != '\0')
    {
        if (SafeDataName(logicName, "Logic"))
        {
            PreloadLogic(logicName);
            m_Logics.Add(0, 0, BufString<32, 0>(logicName));
        }
    }
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        // The id of such a child block is the logic's file name. An empty id or one outside the
        // data roots skips that entry and the loading goes on.
        if (strcasecmp(child->GetName(), "logic") != 0 || child->GetId()[0] == '\0')
            continue;
        if (!SafeDataName(child->GetId(), "Logic"))
            continue;
        uint32_t required = 0;
        uint32_t excluded = 0;
        // The initial value is not used: on is looked at after a successful read, so a missing
        // weapon key sets a bit in neither mask.
        bool on = false;
        if (ReadBool(child, "pistol", on))
            (on ? required : excluded) |= WEAPON_PISTOL;
        if (ReadBool(child, "mg", on))
            (on ? required : excluded) |= WEAPON_MG;
        m_Logics.Add(required, excluded, BufString<32, 0>(child->GetId()));
        PreloadLogic(child->GetId());
    }
    ReadInt(block, "TacticalGroupMaxTasks", m_TacticalGroupMaxTasks);
    ReadInt(block, "GlobalMaxTasks", m_GlobalMaxTasks);
    ReadFloat(block, "SuccessTimeInterval", m_SuccessTimeInterval);
    ReadFloat(block, "FailedTimeInterval", m_FailedTimeInterval);
    const char* internalName = ReadString(block, "InternalTask");
    // The internal task is the one key the block must have; without it the loading stops before
    // the custom and input parameters are read.
    if (internalName == nullptr)
    {
        LogWarning("WARNING: Task <%s> has no InternalTask", block->GetId());
        return false;
    }
    int32_t value = 0;
    // Keeps the low 8 bits without clamping: 300 becomes 44 and -1 becomes 255.
    if (ReadInt(block, "CoverPriority", value))
        m_CoverPriority = uint8_t(uint32_t(value) & 0xFF);
    if (ReadInt(block, "DefaultAttention", value))
        m_DefaultAttention = uint8_t(uint32_t(value) & 0xFF);
    // A zero or negative time is still stored, but it does not raise F_LIVE_TIME.
    if (ReadFloat(block, "LiveTime", m_LiveTime) && m_LiveTime > 0.0f)
        m_Flags |= F_LIVE_TIME;
    ReadFloat(block, "DisableCoeff", m_DisableCoeff);
    // Stored as given; SetInternalTask checks the name against the data roots before opening the
    // file.
    if (const char* script = ReadString(block, "ScriptFileName"))
        m_ScriptFileName.Assign(script);
    // A missing child block arrives as null and adds nothing. The last argument marks the entries,
    // and FillInputParams later passes on those marked nonzero.
    ReadCustomParams(block->GetChildBlock("custom"), 0);
    ReadCustomParams(block->GetChildBlock("input"), 1);
    return SetInternalTask(internalName);
}

// Turns the name into a table index and from that into the class's procedures. It fails for an
// unknown name, for a class without a creation procedure, and for a scripted declaration with an
// accepted file name when no script hooks are registered. The task folders must therefore have
// registered their classes and hooks before this runs.
bool TaskDeclaration::SetInternalTask(const char* internalTaskName)
{
    m_InternalTask = internalTaskName != nullptr ? FindInternalTask(internalTaskName) : -1;
    if (m_InternalTask < 0)
    {
        LogWarning("WARNING: Unknown internal task <%s>", internalTaskName != nullptr ? internalTaskName : "");
        return false;
    }
    m_CreateTaskProc = GetInternalTaskProc(m_InternalTask);
    if (m_CreateTaskProc == nullptr)
    {
        LogWarning("WARNING: Internal task <%s> has no task class yet", internalTaskName);
        return false;
    }
    m_InitDeclarationProc = GetInternalTaskInit(m_InternalTask);
    // Runs before the script part below, so a state list found in the script file replaces the one
    // the initialiser may have set.
    if (m_InitDeclarationProc != nullptr)
        m_InitDeclarationProc(&m_StateRegCache, &m_ConditionWord);
    // A script file that is refused or does not open leaves the result true: the declaration then
    // keeps the state list it already had, and the script is not preloaded.
    if (HasFlag(F_SCRIPTED) && !m_ScriptFileName.Empty() && SafeDataName(m_ScriptFileName.Get(), "ScriptFileName"))
    {
        const ScriptTaskHooks* script = GetScriptTaskHooks();
        if (script == nullptr)
        {
            LogWarning("WARNING: Scripted task <%s> but no script task is registered", internalTaskName);
            return false;
        }
        std::string text;
        if (ReadScriptText(m_ScriptFileName.Get(), text))
        {
            if (StateRegCache* states = script->parseStateList(text.data(), text.size()))
            {
                m_StateRegCache = states;
                states->Release(); // the reference holds it now
            }
            // Preloads even when the text gave no state list.
            script->preload(m_ScriptFileName.Get());
        }
    }
    return true;
}

// Sorts the keys into lists by value type: one value goes to the string, float, bool or int list,
// three floats make a vector. Other shapes, such as two values or three T_INT values, are passed
// over without a warning.
void TaskDeclaration::ReadCustomParams(const VScriptBlock* block, uint32_t input)
{
    for (uint32_t k = 0; block != nullptr && k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        const uint32_t n = key->GetNumValues();
        VScriptValue* const* v = key->GetValues();
        if (n == 1)
        {
            switch (v[0]->Type)
            {
            case VScriptKey::T_STRING:
                m_StringParams.PushBack({BufString<32, 0>(v[0]->Text), BufString<32, 0>(key->GetName()), input});
                break;
            case VScriptKey::T_FLOAT:
                m_FloatParams.PushBack({v[0]->Float, BufString<32, 0>(key->GetName()), input});
                break;
            case VScriptKey::T_BOOL:
                m_BoolParams.PushBack({v[0]->Bool != 0, BufString<32, 0>(key->GetName()), input});
                break;
            case VScriptKey::T_INT:
                m_IntParams.PushBack({v[0]->Int, BufString<32, 0>(key->GetName()), input});
                break;
            // A token is read as a number with base 0, so 0x10 gives 16, 010 gives 8, and a token
            // that does not begin with a number gives 0.
            case VScriptKey::T_TOKEN:
                m_IntParams.PushBack(
                    {int32_t(std::strtol(v[0]->Text, nullptr, 0)), BufString<32, 0>(key->GetName()), input});
                break;
            default:
                break;
            }
        }
        else if (n == 3 && v[0]->Type == VScriptKey::T_FLOAT && v[1]->Type == VScriptKey::T_FLOAT &&
                 v[2]->Type == VScriptKey::T_FLOAT)
        {
            m_VectorParams.PushBack(
                {Vector3(v[0]->Float, v[1]->Float, v[2]->Float), BufString<32, 0>(key->GetName()), input});
        }
    }
}

// The first entry with exactly this name wins, case included. Custom and input entries share the
// list and Load reads the custom ones first, so a custom entry hides an input entry of the same
// name. The result points into the list and is valid while the entry stays there.
const char* TaskDeclaration::FindCustomString(const char* name) const
{
    for (uint32_t i = 0; name != nullptr && i < m_StringParams.Size(); ++i)
        if (std::strcmp(m_StringParams[i].name.Get(), name) == 0)
            return m_StringParams[i].value.Get();
    return nullptr;
}

// Returns a pointer so that a caller can tell a missing parameter (null) from one that is false.
const bool* TaskDeclaration::FindCustomBool(const char* name) const
{
    for (uint32_t i = 0; name != nullptr && i < m_BoolParams.Size(); ++i)
        if (std::strcmp(m_BoolParams[i].name.Get(), name) == 0)
            return &m_BoolParams[i].value;
    return nullptr;
}

// Copies the entries that came from the "input" block into the table; the result says whether
// there was at least one.
bool TaskDeclaration::FillInputParams(utility::VariantTableParams* params) const
{
    if (params == nullptr)
        return false;
    bool any = false;
    // One loop serves the five lists; make wraps a list's value type in the matching Variant.
    auto copy = [&](const auto& list, auto make)
    {
        for (uint32_t i = 0; i < list.Size(); ++i)
            if (list[i].input != 0)
            {
                params->Set(list[i].name.Get(), make(list[i].value));
                any = true;
            }
    };
    copy(m_BoolParams, [](bool v) { return utility::Variant::MakeBool(v); });
    copy(m_FloatParams, [](float v) { return utility::Variant::MakeFloat(v); });
    copy(m_IntParams, [](int32_t v) { return utility::Variant::MakeInt(v); });
    copy(m_StringParams, [](const BufString<32, 0>& v) { return utility::Variant::MakeString(v.Get()); });
    copy(m_VectorParams, [](const Vector3& v) { return utility::Variant::MakeVector3(v); });
    return any;
}

// ---- the state list of a script-task file ----

StateRegCache* ParseScriptStateList(const char* text, size_t size)
{
    // Finds the first occurrence of the marker, then collects the quoted names between the next
    // pair of braces. ScriptJob_States = { "A", "", "B" } yields A and B.
    static constexpr char MARKER[] = "ScriptJob_States";
    static constexpr size_t MARKER_LEN = sizeof(MARKER) - 1;
    if (text == nullptr)
        return nullptr;
    size_t at = 0;
    for (;; ++at)
    {
        // Tested before the compare, so memcmp stays inside the text and the unsigned difference
        // cannot wrap. With the 16-character marker, a text of 10 characters returns at once; one
        // of 16 is compared once and gives up at position 1.
        if (size - at < MARKER_LEN)
            return nullptr;
        if (std::memcmp(text + at, MARKER, MARKER_LEN) == 0)
            break;
    }
    at += MARKER_LEN;
    while (at < size && text[at] != '{')
    {
        // A closing brace ahead of the opening one means the marker has no list of its own, so the
        // search does not run on into a later block.
        if (text[at] == '}')
            return nullptr;
        ++at;
    }
    if (at >= size)
        return nullptr;
    ++at;
    // Names as (offset, length) into the text, in order.
    std::vector<std::pair<size_t, size_t>> names;
    bool closed = false;
    while (at < size && !closed)
    {
        // Outside quotes just the closing brace and the next quote matter; commas, spaces and
        // other characters are skipped.
        const char c = text[at++];
        if (c == '}')
            closed = true;
        else if (c == '"')
        {
            const size_t begin = at;
            while (at < size && text[at] != '"' && text[at] != '}')
                ++at;
            // A brace inside a name is taken as a missing closing quote, and the whole list is
            // rejected.
            if (at >= size || text[at] == '}')
                return nullptr;
            // A name ends at a zero character too; an empty one names no state.
            const size_t length = strnlen(text + begin, at - begin);
            if (length > 0)
                names.emplace_back(begin, length);
            ++at;
        }
    }
    if (!closed || names.empty())
        return nullptr;
    // Created after the text has been accepted, so the failure returns above have no cache to
    // release. The caller receives the new reference.
    StateRegCache* cache = StateRegCache::New();
    if (cache == nullptr)
        return nullptr;
    RegCache& regs = cache->GetCache();
    // These three states are registered ahead of the file's names, whether or not the file lists
    // them.
    regs.GetReg("STATE_IDLE");
    regs.GetReg("STATE_FAIL");
    regs.GetReg("STATE_EXIT");
    std::string name;
    for (const auto& [offset, length] : names)
    {
        // The names are not zero-terminated inside the text, so each goes through a string to get
        // a terminator.
        name.assign(text + offset, length);
        regs.GetReg(name.c_str());
    }
    return cache;
}

} // namespace Vesk::kavrel::ai
