// Stand-in, not yet the real thing: the sound system's voices are another engineer's and come
// with its header. Until then no inform voice plays.
#include "AI/AI_EnemyExchange.h"

namespace Vesk::kavrel::ai::enemyinfo
{

int32_t SpeakVoice(Actor*, int32_t, Actor*)
{
    return -1; // not yet: the sound system's voices
}

} // namespace Vesk::kavrel::ai::enemyinfo
