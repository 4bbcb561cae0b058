// What the enemy records and the exchange between two actors ask of their neighbours: the zone
// reactions' guard flag and type names, the forms that may hear of a peaceful disguise, the
// inform voices and the actor-side gate of the exchange. The actor's side of the records (its
// attribute set, the records' making and step, the registers they write) is AI_EnemyRecords.h.
// The code is the NPC's (AI/npc/AI_EnemyExchange.cpp, AI_EnemyExchangeLinks.cpp).
#pragma once

#include <cstdint>

#include "AI/actors/AI_EnemyRecords.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Manager;

namespace enemyinfo
{

// Flag 2 of a zone reaction: the enemy stands in a guarded zone. An index outside the zone
// manager's reactions (or no zone manager) is no reaction.
bool ReactionHasGuardFlag(Manager* manager, uint32_t reaction);
// The name of the reaction type of a zone reaction; "" for an index outside the tables.
const char* ReactionTypeName(Manager* manager, uint32_t reaction);
// Whether a guard wearing olderForm may hear of a peaceful disguise from one wearing giverForm:
// the giver form's "SynchroNotAggrFormMask" holds it (each form holds itself). Forms outside
// the table hear nothing.
bool FormHearsPeacefulNews(Manager* manager, int32_t giverForm, int32_t olderForm);

// The voices of the exchange.
enum : int32_t
{
    VOICE_INFORM_SEE = 4,
    VOICE_INFORM_MISSED = 5,
    VOICE_INFORM_POSITION = 6,
    VOICE_LEARNED_FORM = 13,
};

// The spreading speed of news between two actors a sound distance apart: the synchronise speed
// (outdoor when both are outdoors) scaled by their straight distance over the sound distance.
float SpreadSpeed(Actor* giver, Actor* taker, float sound);

// The actor's exchange with another: for every player both hold a record of, when the masks
// allow it in at least one direction and neither keeps out of the exchange; true when a record
// changed. Logs a line when the second actor first learns the position from the first.
bool ExchangeInformation(Actor* first, Actor* second, bool force);

} // namespace enemyinfo

} // namespace Vesk::kavrel::ai
