// The conference analyzer: conference slots, formation passes, joining and leaving, the save.
#include "AI/AI_ConferenceAnalyzer.h"

#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

ConferentionAnalyzer::ConferentionAnalyzer(Manager* manager) : IComponent(manager) {}

ConferentionAnalyzer::~ConferentionAnalyzer()
{
    DeleteTemplates();
}

// The analyzer owns its templates through the raw pointers in m_Templates, so they are deleted
// here and nothing else may delete one. A Template pointer kept elsewhere dangles after this call.
void ConferentionAnalyzer::DeleteTemplates()
{
    for (uint32_t i = 0; i < m_Templates.Size(); ++i)
        delete m_Templates[i];
    // Emptying the list after the deletes makes a repeated call harmless. The destructor calls
    // this too, and a pointer left in the list would then be deleted a second time.
    m_Templates.Clear();
}

// Not yet: the formation passes and the save come in the next steps.
bool ConferentionAnalyzer::Initialize() { return true; }
void ConferentionAnalyzer::UpdateAsync() {}
bool ConferentionAnalyzer::Save(ISave*) { return false; }
bool ConferentionAnalyzer::Load(ILoad*) { return false; }
bool ConferentionAnalyzer::OnEvent(int32_t, utility::Variant, utility::Variant) { return true; }
ConferentionAnalyzer::Template* ConferentionAnalyzer::GetTemplate(const char*) { return nullptr; }
// The result is signed so that -1 can mean no index; check for it before using the result as a
// subscript.
int32_t ConferentionAnalyzer::GetTemplateIndex(const Template*) const { return -1; }
void ConferentionAnalyzer::UpdateConferences(Actor*) {}
// Returns 0 and leaves the array unwritten, so a caller may read only as many entries as the
// returned count.
uint32_t ConferentionAnalyzer::FindConferences(Actor*, Conference**, uint32_t, const Box3*) { return 0; }
ConferentionAnalyzer::Conference::Member* ConferentionAnalyzer::JoinConference(Actor*, Conference*) { return nullptr; }
void ConferentionAnalyzer::LeaveConference(Actor*, Conference*) {}
// The index comes from pointer subtraction, so c must point into m_Conferences. Null or a copy of
// a conference gives a meaningless number, and nothing here checks for it. For &m_Conferences[3]
// the result is 3.
uint32_t ConferentionAnalyzer::GetConferenceIndex(const Conference* c) const { return uint32_t(c - m_Conferences); }
// The reverse of GetConferenceIndex, but with a range check: an index of MAX_CONFS or more gives
// null. The index is unsigned, so a -1 passed in becomes a huge value and gives null as well.
ConferentionAnalyzer::Conference* ConferentionAnalyzer::GetConference(uint32_t index) { return index < uint32_t(MAX_CONFS) ? &m_Conferences[index] : nullptr; }
bool ConferentionAnalyzer::IsInConference(const Actor*) const { return false; }
void ConferentionAnalyzer::RemoveActor(Actor*) {}
bool ConferentionAnalyzer::IsPotentialActor(Actor*) const { return false; }
bool ConferentionAnalyzer::CanJoin(Actor*) const { return false; }
bool ConferentionAnalyzer::IsAtTaskPoint(Actor*) const { return false; }
bool ConferentionAnalyzer::CanInitiate(Actor*) const { return false; }
float ConferentionAnalyzer::GetGroupRadius(int32_t) { return 0.0f; }
const ConferentionAnalyzer::Conference::Member* ConferentionAnalyzer::Conference::FindMember(const Actor*) const { return nullptr; }
ConferentionAnalyzer::Conference::Member* ConferentionAnalyzer::Conference::FindMember(const Actor*) { return nullptr; }
void ConferentionAnalyzer::Conference::Clear() {}

ConferentionAnalyzer::Template::Template() : Logic(1) {}
ConferentionAnalyzer::Template::~Template() = default;
bool ConferentionAnalyzer::Template::Load(const char*) { return false; }
bool ConferentionAnalyzer::Template::Parse(const VScriptBlock*) { return false; }
void ConferentionAnalyzer::Template::Clear() {}
bool ConferentionAnalyzer::Template::IsNodeUsable(uint32_t, int32_t) const { return false; }
bool ConferentionAnalyzer::Template::HasUsableNode(uint32_t) const { return false; }
int32_t ConferentionAnalyzer::Template::GetIdleNodeRank(int32_t) const { return -1; }
bool ConferentionAnalyzer::Template::AreIdleNodesUsed(uint32_t, uint32_t) const { return true; }
int32_t ConferentionAnalyzer::Template::ChooseIdleNode(uint32_t, uint32_t) const { return 0; }
// Returns the node it was given, so a walk that steps with this stays where it is.
int32_t ConferentionAnalyzer::Template::NextNode(int32_t node, uint32_t) const { return node; }

} // namespace Vesk::kavrel::ai
