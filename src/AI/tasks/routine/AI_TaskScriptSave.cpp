// The script task's record, after the state task's: the policy status, the file, the flags and
// pending label, the start parameters, the logic, the last string result and the script's own
// parameters. The script's Lua variables are not saved: the load binds the file again and makes
// a new instance table.
#include "AI/tasks/routine/AI_TaskScript.h"

#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;
// A table of start or script parameters holds no more entries than this.
constexpr int32_t MAX_SAVED_PARAMS = 4096;

void SaveParams(utility::SerializerEx& pass, const utility::VariantTableParams& params)
{
    pass.Save(int32_t(params.Size()));
    for (uint32_t i = 0; i < params.Size(); ++i)
    {
        BufString<32, 0> name(params[i].name != nullptr ? params[i].name : "");
        pass.Save(name);
        pass.Save(params[i].value);
    }
}

// Each loaded entry is added (an entry of the same name is overwritten).
void LoadParams(utility::SerializerEx& pass, utility::VariantTableParams& params)
{
    int32_t count = 0;
    pass.Load(count);
    if (!pass.HasError() && (count < 0 || count > MAX_SAVED_PARAMS))
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Bad size of fix array. %d < %d", MAX_SAVED_PARAMS, count);
        pass.SetError(text);
    }
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        BufString<32, 0> name;
        utility::Variant value;
        pass.Load(name);
        pass.Load(value);
        if (!pass.HasError())
            params.Set(name.Get(), value);
        // The table keeps its own copy of a text.
        value.FreeString();
    }
}
} // namespace

bool TaskScript::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    IManager* manager = m_Parent != nullptr ? m_Parent->GetManager() : nullptr;
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    if (!m_PolicyStatus.Save(stream, manager))
        return false;
    pass.Save(m_FileName);
    pass.Save(m_dwScriptFlags);
    pass.Save(uint32_t(m_PendingLabel));
    SaveParams(pass, m_InitParams);
    pass.Save(m_LogicName);
    pass.Save(m_StringResult);
    SaveParams(pass, m_ScriptParams);
    return !pass.HasError();
}

bool TaskScript::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    IManager* manager = m_Parent != nullptr ? m_Parent->GetManager() : nullptr;
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    if (!m_PolicyStatus.Load(stream, manager))
        return false;
    pass.Load(m_FileName);
    if (pass.HasError())
        return false;
    // A task saved without a script stays without one (its Init ends it).
    const bool bound = !m_FileName.Empty();
    if (bound)
    {
        const BufString<32, 0> fileName(m_FileName.Get());
        if (!OpenScript(fileName.Get()))
            return false;
    }
    uint32_t flags = 0;
    uint32_t label = 0;
    pass.Load(flags);
    pass.Load(label);
    // The saved flags replace the binding's, except whether an instance table exists.
    m_dwScriptFlags = (flags & ~uint32_t(F_SCRIPT_BOUND)) | (m_dwScriptFlags & F_SCRIPT_BOUND);
    m_PendingLabel = int32_t(label);
    LoadParams(pass, m_InitParams);
    pass.Load(m_LogicName);
    if (!pass.HasError() && !m_LogicName.Empty() && !SetLogicByName(m_LogicName.Get()))
        LogWarning("WARNING: Can't load the logic <%s> of the script task <%s>", m_LogicName.Get(), m_FileName.Get());
    pass.Load(m_StringResult);
    LoadParams(pass, m_ScriptParams);
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
