// Stand-ins, not yet the real thing: the zone manager's reactions and forms and the sound
// system's voices are another engineer's and come with their headers. Until then there is no
// zone reaction (no guard flag, no type name), no form hears of a peaceful disguise from
// another, and no voice plays.
#include "AI/AI_EnemyExchange.h"

namespace Vesk::kavrel::ai::enemyinfo
{

bool ReactionHasGuardFlag(Manager*, uint32_t)
{
    return false; // not yet: the zone manager's reactions
}

const char* ReactionTypeName(Manager*, uint32_t)
{
    return ""; // not yet: the zone manager's reaction types
}

bool FormHearsPeacefulNews(Manager*, int32_t giverForm, int32_t olderForm)
{
    return giverForm == olderForm; // not yet: the forms' "SynchroNotAggrFormMask"
}

int32_t SpeakVoice(Actor*, int32_t, Actor*)
{
    return -1; // not yet: the sound system's voices
}

} // namespace Vesk::kavrel::ai::enemyinfo
