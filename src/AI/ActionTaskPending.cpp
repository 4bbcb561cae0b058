// Stand-ins, not yet the real thing: the action text parser, the builder and the anchor actions
// come with their own files; until then texts do not parse, the builder accepts nothing and an
// anchor action fails at its activation as a missing anchor does.
#include "AI/AI_ActionTask.h"

#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

const char* const SimpleLexemParser::strErrors[SimpleLexemParser::NUM_ERRORS] = {
    "ERROR_NO_ARGUMENTS", "ERROR_INVALID_FORMAT", "ERROR_INCORRECT_LEXEM_ID", "ERROR_INCORRECT_ARG", "ERROR_NO_ID",
};

SimpleLexemParser& SimpleLexemParser::Instance()
{
    static SimpleLexemParser parser;
    return parser;
}

bool SimpleLexemParser::Parse(const char* /*text*/, ActionTask::Action* /*out*/, Manager* manager)
{
    m_Manager = manager;
    LogPrintf("Action texts are not parsed yet\n");
    return false;
}

const char* SimpleLexemParser::GetErrorString()
{
    return m_dwErrorID < NUM_ERRORS ? strErrors[m_dwErrorID] : "";
}

ActionBuilder::ActionBuilder(Manager* manager) : m_Manager(manager) {}
void ActionBuilder::Clear() { m_Action = ActionTask::Action(); }
bool ActionBuilder::SetFlagsOrPolicies(uint32_t, const Lexem&) { return false; }
bool ActionBuilder::SetPoint(uint32_t, const Lexem&) { return false; }
bool ActionBuilder::SetFloat(uint32_t, const Lexem&) { return false; }
bool ActionBuilder::SetInteger(uint32_t, const Lexem&) { return false; }
bool ActionBuilder::SetCommands(uint32_t, const Lexem&) { return false; }
bool ActionBuilder::SetAnchor(Anchor*) { return false; }
bool ActionBuilder::SetPolicyWord(uint32_t) { return false; }
void ActionBuilder::AddFlags(uint32_t) {}
void ActionBuilder::SetStandState(uint32_t) {}
void ActionBuilder::SetDirection(const Vector3&) {}
void ActionBuilder::SetTime(float) {}
void ActionBuilder::SetPosition(const Vector3&) {}
bool ActionBuilder::SetPathTarget(const Vector3&) { return false; }
void ActionBuilder::SetId(uint32_t) {}

bool ActionTask::AddAnchorActions(Anchor*, int32_t, int32_t) { return false; }
bool ActionTask::AttachAnchorData(Action&) { return false; }
int32_t ActionTask::SetupAnchorAction(Action&) { return SETUP_ANCHOR_INVALID; }
bool ActionTask::StartAnchorUse() { return false; }
bool ActionTask::RunAnchorUse() { return false; }
void ActionTask::StopAnchorUse(Action&) {}
void ActionTask::ReleaseAnchor(Action&) {}
void ActionTask::BindQueuedAnchor(Anchor*) {}

} // namespace Vesk::kavrel::ai
