/*
 * Records named pipes for scripts, one at a time: BeginPipe opens m_OpenPipe for an owner,
 * CommandPipe takes that owner's commands, and EndPipe moves the pipe into m_Pipes. The flag
 * m_HasActivePipe and m_Owner decide who may continue, and a call from another owner is refused
 * with a warning. These steps share m_Lock, which is held only inside each call, so a recording
 * may span many calls. UpdateMain and Shutdown drop a recording left open.
 */
#include "AI/manager/AI_ActionPipeManager.h"

#include "AI/foundation/AI_SerializerEx.h"
#include "Core/Log.h"

using Vesk::CriticalSectionGuard;
using Vesk::LogPrintf;
using Vesk::LogWarning;

namespace
{
const char* Text(const char* text)
{
    return text != nullptr ? text : "";
}

bool EmptyPass(Vesk::ILoad* loader, Vesk::ISave* saver)
{
    // Save passes only a saver and Load only a loader, so one helper serves both directions.
    Vesk::kavrel::ai::utility::SerializerEx pass;
    return pass.Begin(loader, saver, Vesk::kavrel::ai::AI_DATA_VERSION, 0) && !pass.HasError();
}
} // namespace

ActionPipeManager::ActionPipeManager(Vesk::kavrel::ai::Manager* manager) : IComponent(manager) {}

ActionPipeManager::~ActionPipeManager()
{
    ReleaseCommands(m_OpenPipe.commands);
    for (uint32_t i = 0; i < m_Pipes.Size(); ++i)
        ReleaseCommands(m_Pipes[i].commands);
}

void ActionPipeManager::ReleaseCommands(Command* head)
{
    while (head != nullptr)
    {
        // The link is read before the node is deleted.
        Command* next = head->next;
        delete head;
        head = next;
    }
}

void ActionPipeManager::UpdateMain()
{
    CriticalSectionGuard guard(m_Lock);
    if (m_HasActivePipe)
        LogWarning("WARNING: Pipe <%s> was not ended by its script: dropped", m_OpenPipe.name.Get());
    // Only the flag and owner are cleared; m_OpenPipe keeps its old contents until the next
    // BeginPipe, so test HasActivePipe before reading it.
    m_HasActivePipe = false;
    m_Owner = nullptr;
}

void ActionPipeManager::Shutdown()
{
    ResetRecording();
}

void ActionPipeManager::ResetRecording()
{
    CriticalSectionGuard guard(m_Lock);
    m_HasActivePipe = false;
    m_Owner = nullptr;
}

bool ActionPipeManager::Save(Vesk::ISave* stream)
{
    return EmptyPass(nullptr, stream);
}

bool ActionPipeManager::Load(Vesk::ILoad* stream)
{
    return EmptyPass(stream, nullptr);
}

void ActionPipeManager::BeginPipe(const char* name, const void* owner)
{
    CriticalSectionGuard guard(m_Lock);
    if (m_HasActivePipe && m_Owner != owner)
    {
        LogWarning("WARNING: Can't begin pipe <%s>: pipe <%s> is being recorded", Text(name),
                   m_OpenPipe.name.Get());
        return;
    }
    // EndPipe and FindPipe take m_Lock again on this thread, so the lock must stay re-entrant.
    // Ending comes before the name check: beginning "a" twice in a row stores the first, refuses
    // the second and leaves nothing open.
    if (m_HasActivePipe)
        EndPipe(owner);
    if (FindPipe(Text(name)) != nullptr)
    {
        LogWarning("WARNING: Can't begin pipe <%s>: a pipe of that name exists", Text(name));
        return;
    }
    m_OpenPipe = Pipe();
    m_OpenPipe.name = Text(name);
    // Taken after any automatic end, so it matches the position EndPipe will store the pipe at:
    // with two stored and one just ended, the new pipe gets 3.
    m_OpenPipe.index = m_Pipes.Size();
    m_HasActivePipe = true;
    m_Owner = owner;
}

void ActionPipeManager::CommandPipe(const char* command, const Param* params, uint32_t count, const void* owner)
{
    CriticalSectionGuard guard(m_Lock);
    if (!m_HasActivePipe || m_Owner != owner)
    {
        LogWarning("WARNING: Command <%s> outside a pipe", Text(command));
        return;
    }
    // A count of 20 becomes 15, so the last of the 16 records is always blank. Unused records are
    // reset too, and no value of an earlier command lingers.
    m_NumLastParams = count < MAX_PARAMS ? count : MAX_PARAMS;
    for (uint32_t i = 0; i < NUM_PARAM_RECORDS; ++i)
        if (params != nullptr && i < m_NumLastParams)
            m_LastParams[i] = params[i];
        else
            m_LastParams[i] = Param{{}, PARAM_INT};
    // Commands do not compile yet: nothing joins the pipe.
    LogPrintf("Can't compile command %s. %s", Text(command), "");
}

void ActionPipeManager::EndPipe(const void* owner)
{
    CriticalSectionGuard guard(m_Lock);
    if (!m_HasActivePipe || m_Owner != owner)
    {
        LogWarning("WARNING: EndPipe without a pipe");
        return;
    }
    m_Pipes.PushBack(m_OpenPipe);
    // The stored copy now owns the command list; without this the destructor would free it twice.
    m_OpenPipe.commands = nullptr;
    m_HasActivePipe = false;
    m_Owner = nullptr;
}

const ActionPipeManager::Pipe* ActionPipeManager::FindPipe(const char* name) const
{
    CriticalSectionGuard guard(m_Lock);
    for (uint32_t i = 0; name != nullptr && i < m_Pipes.Size(); ++i)
        if (Vesk::faststrcmp(m_Pipes[i].name.Get(), name))
            return &m_Pipes[i];
    return nullptr;
}
