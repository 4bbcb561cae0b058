// The actor's side of its enemy records: the actor attribute set they read, making and freeing
// them with the players the actor learns of, their step, the actor manager's threat passes and
// their log, the condition registers the records, the tasks and the tactical level write, and the
// voice an actor says to another (AI_EnemyExchangeRecords.cpp).
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class Actor;
class ActorAttributes;
class Player;
class EnemyInformation;
class Threat;

namespace enemyinfo
{

// The actor attribute set "actor" of the templates (its defaults without templates).
const ActorAttributes& ActorSettings();

// The speaker says a voice of its template, to listener (or nobody); -1 when nothing played.
int32_t SpeakVoice(Actor* speaker, int32_t voiceId, Actor* listener);

// Writes one register of an actor's conditions through the conditions system's map of the
// actor group (by the manipulator's index), or by name when the map has no such register.
void WriteBool(Actor* actor, uint32_t manipulator, const char* name, bool value);
void WriteInt(Actor* actor, uint32_t manipulator, const char* name, int32_t value);
void WriteFloat(Actor* actor, uint32_t manipulator, const char* name, float value);
void WriteString(Actor* actor, uint32_t manipulator, const char* name, const char* value);

// The actor's records of a player: made (record and threat, from the AI static memory) the first
// time the actor learns of him, forgotten and freed when he is removed.
EnemyInformation* LearnOfPlayer(Actor* actor, Player* player);
void ForgetPlayer(Actor* actor, Player* player);
void ForgetAllPlayers(Actor* actor);

// Per AI step: every record ages, then the current enemy's record is published.
void StepRecords(Actor* actor);
// The actor manager's two threat passes: release the held values, then decay.
void ReleaseThreats(Actor* actor);
void DecayThreats(Actor* actor);

// The threat channels' log: a line when a channel's value moves by a tenth or more, or reaches or
// leaves 0 (so a steady or slowly fading value keeps quiet).
void LogThreatChange(Threat* threat);

} // namespace enemyinfo

} // namespace Vesk::kavrel::ai
