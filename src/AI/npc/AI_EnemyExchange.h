// What the enemy records and the exchange between two actors ask of their neighbours: the zone
// reactions' guard flag and type names, the forms that may hear of a peaceful disguise, the
// inform voices, the condition registers they write, and the actor-side gate of the exchange.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class Actor;
class ActorAttributes;
class Manager;
class Player;
class EnemyInformation;
class Threat;

namespace enemyinfo
{

// The actor attribute set "actor" of the templates (its defaults without templates).
const ActorAttributes& ActorSettings();

// Flag 2 of a zone reaction: the enemy stands in a guarded zone. An index outside the zone
// manager's reactions (or no zone manager) is no reaction.
bool ReactionHasGuardFlag(Manager* manager, uint32_t reaction);
// The name of the reaction type of a zone reaction; "" for an index outside the tables.
const char* ReactionTypeName(Manager* manager, uint32_t reaction);
// Whether a guard wearing olderForm may hear of a peaceful disguise from one wearing giverForm:
// the giver form's "SynchroNotAggrFormMask" holds it (each form holds itself). Forms outside
// the table hear nothing.
bool FormHearsPeacefulNews(Manager* manager, int32_t giverForm, int32_t olderForm);
// The speaker says a voice of its template, to listener (or nobody); -1 when nothing played.
int32_t SpeakVoice(Actor* speaker, int32_t voiceId, Actor* listener);

// The voices of the exchange.
enum : int32_t
{
    VOICE_INFORM_SEE = 4,
    VOICE_INFORM_MISSED = 5,
    VOICE_INFORM_POSITION = 6,
    VOICE_LEARNED_FORM = 13,
};

// Writes one register of an actor's conditions through the conditions system's map of the
// actor group (by the manipulator's index), or by name when the map has no such register.
void WriteBool(Actor* actor, uint32_t manipulator, const char* name, bool value);
void WriteInt(Actor* actor, uint32_t manipulator, const char* name, int32_t value);
void WriteFloat(Actor* actor, uint32_t manipulator, const char* name, float value);
void WriteString(Actor* actor, uint32_t manipulator, const char* name, const char* value);

// The spreading speed of news between two actors a sound distance apart: the synchronise speed
// (outdoor when both are outdoors) scaled by their straight distance over the sound distance.
float SpreadSpeed(Actor* giver, Actor* taker, float sound);

// The actor's exchange with another: for every player both hold a record of, when the masks
// allow it in at least one direction and neither keeps out of the exchange; true when a record
// changed. Logs a line when the second actor first learns the position from the first.
bool ExchangeInformation(Actor* first, Actor* second, bool force);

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
