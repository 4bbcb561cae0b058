// The common task base's plain answers: nothing happens, or false, true, 0 or null as each
// notification and query's default is. The behaviour the base itself gives some of them (its own
// handling of sounds and bullet effects, player interest, the head policy, paths and parameters)
// comes with the task framework: not yet.
#include "AI/AI_Task.h"

namespace Vesk::kavrel::ai
{

IDifficultTask::IDifficultTask(Actor* parent, TaskDeclaration* declaration)
    : m_Declaration(declaration), m_Parent(parent)
{
}
IDifficultTask::~IDifficultTask() = default;
// The parameters of these defaults are unnamed and unread, so null pointers do no harm here; an
// override that reads them needs its own checks.
void IDifficultTask::Init() {}
void IDifficultTask::Pause() {}
void IDifficultTask::Stop() {}
// Writes nothing, and Load reads nothing, so the two agree on the stream. A class that overrides
// one must override the other to match, or whatever follows in the stream is read from the wrong
// place.
bool IDifficultTask::Save(ISave*) { return true; }
bool IDifficultTask::Load(ILoad*) { return true; }
bool IDifficultTask::CheckPlayerInterest(IPlayer*, bool, float) { return false; }
// The path passed in is neither kept nor released here.
IPath* IDifficultTask::SetPath(IPath*) { return nullptr; }
void IDifficultTask::OnQueryResult(const QueryResult*) {}
void IDifficultTask::OnAsyncMessage(int32_t, const utility::Variant*) {}
void IDifficultTask::OnThreatStart(const ThreatInfo*) {}
void IDifficultTask::OnThreatEnd(const ThreatInfo*) {}
void IDifficultTask::OnDoorOpen(Door*) {}
void IDifficultTask::OnDoorBlocked(Door*) {}
void IDifficultTask::OnSeeBody(Actor*) {}
void IDifficultTask::OnNoise(const Vector3*) {}
void IDifficultTask::OnHeirSound(const SoundEvent*) {}
void IDifficultTask::OnBulletEffect(const Vector3*) {}
void IDifficultTask::OnDangerDirection(int32_t) {}
void IDifficultTask::OnChangedWatchActor(Actor*, Actor*) {}
void IDifficultTask::OnNpcEvent(uint32_t) {}
// This check and the next answer true by default, unlike CheckPlayerInterest. An override that
// handles just some cases keeps the base answer by returning true for the rest.
bool IDifficultTask::CheckPlayerChange(IPlayer*, IPlayer*) { return true; }
bool IDifficultTask::CheckWatchActorChange(Actor*, Actor*) { return true; }
bool IDifficultTask::OnHit(const HitInfo*) { return false; }
bool IDifficultTask::IsUsingAnchor(IAnchor*) { return false; }
bool IDifficultTask::IsHoldingAnchor(IAnchor*) { return false; }
bool IDifficultTask::IsImportant() { return false; }
bool IDifficultTask::IsTargetActor(Actor*) { return false; }
bool IDifficultTask::CanGoAside(Actor*) { return false; }
// Clears the caller's pointer, so that a variable left unset before the call does not look like a
// conversation part. A null out is accepted.
void IDifficultTask::GetTaskSpeak(TaskSpeak** out)
{
    if (out != nullptr)
        *out = nullptr;
}
bool IDifficultTask::ReadParams(const utility::VariantTableParams*) { return true; }
int32_t IDifficultTask::GetDefaultAttention() { return 0; }
bool IDifficultTask::TaskCommand(const char*, const char*, const char*) { return false; }
int32_t IDifficultTask::QueryCommand(const char*, int32_t, int32_t) { return 0; }
// The value is dropped, so a GetParam that follows does not bring it back.
void IDifficultTask::SetParam(const char*, const utility::Variant*) {}
// Leaves the output variant as it was, with no sign that nothing was found; the caller has to give
// it a known value first.
void IDifficultTask::GetParam(utility::Variant*, const char*) {}
float IDifficultTask::GetActiveTime() { return 0.0f; }
void IDifficultTask::ChangeState(const char*, float) {}
bool IDifficultTask::CanEnterStateByName(const char*) { return false; }
// The float is not written, so after false it holds whatever the caller put there.
bool IDifficultTask::GetRiskValue(float*, int32_t) { return false; }
bool IDifficultTask::OnEvent(int32_t, utility::Variant, utility::Variant) { return true; }
bool IDifficultTask::OnMessage(uint32_t, const utility::Variant*) { return true; }

} // namespace Vesk::kavrel::ai
