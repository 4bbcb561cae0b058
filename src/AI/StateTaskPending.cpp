// Stand-ins, not yet the real thing: the action task's schedule comes with its own files. Until
// then a state task carries out no actions: nothing is ever queued, and the action task's layer
// passes every operation to the path task below it.
#include "AI/AI_ActionTask.h"

namespace Vesk::kavrel::ai
{

ActionTask::Action::Action() = default;
ActionTask::Action::Action(const Action& other)
    : m_Position(other.m_Position), m_pAnchor(other.m_pAnchor), m_Register(other.m_Register),
      m_ResultRegister(other.m_ResultRegister), m_Time(other.m_Time), m_dwFlags(other.m_dwFlags), m_Id(other.m_Id)
{
}
ActionTask::Action& ActionTask::Action::operator=(const Action& other)
{
    m_Position = other.m_Position;
    m_pAnchor = other.m_pAnchor;
    m_Register = other.m_Register;
    m_ResultRegister = other.m_ResultRegister;
    m_Time = other.m_Time;
    m_dwFlags = other.m_dwFlags;
    m_Id = other.m_Id;
    return *this;
}
ActionTask::Action::~Action() = default;

ActionTask::ActionTask(Actor* parent, TaskDeclaration* declaration) : IPathTask(parent, declaration) {}
ActionTask::~ActionTask() = default;

void ActionTask::Pause()
{
    IPathTask::Pause();
}
void ActionTask::Resume() {}
void ActionTask::Stop() {}
void ActionTask::Fail() {}
bool ActionTask::Save(ISave* stream)
{
    return IPathTask::Save(stream);
}
bool ActionTask::Load(ILoad* stream)
{
    return IPathTask::Load(stream);
}
void ActionTask::Update() {}
IPath* ActionTask::SetPath(IPath* path)
{
    return IPathTask::SetPath(path);
}
void ActionTask::OnQueryResult(const QueryResult*) {}
void ActionTask::OnPathComplete()
{
    IPathTask::OnPathComplete();
}
void ActionTask::OnMoveStuck()
{
    IPathTask::OnMoveStuck();
}
void ActionTask::OnCustomAnimationOver() {}
void ActionTask::OnCustomAnimationBreak() {}
bool ActionTask::IsUsingAnchor(IAnchor*)
{
    return false;
}
bool ActionTask::IsHoldingAnchor(IAnchor*)
{
    return false;
}
float ActionTask::GetAnchorTime()
{
    return 0.0f;
}
bool ActionTask::OnEvent(int32_t, utility::Variant, utility::Variant)
{
    return true;
}
void ActionTask::CallFunction(utility::Variant* out, const char*, const utility::Variant*, const utility::Variant*)
{
    if (out != nullptr)
        *out = utility::Variant();
}
void ActionTask::OnActionOver(int32_t, uint32_t, uint32_t) {}
void ActionTask::ResetActions()
{
    m_dwFlags &= F_ACTIONS_HELD;
}

} // namespace Vesk::kavrel::ai
