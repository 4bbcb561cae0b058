// The score an actor gives a player when it chooses its enemy player: the higher the more the
// player matters to it now (his form known and aggressive above all, then a disguise it sees
// through, a guarded zone he entered, and last what it knows of his position).
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai::enemychoice
{

// Whether the score of a record's state word reads the decamouflage progress (a seen player
// whose form is not known, or known but neutralised).
bool NeedsProgress(uint32_t flags);
// The score of a player from the actor's record of him: flags its state word, active whether he
// is the manager's active player, dead whether his object is dead, progress the decamouflage
// progress (read only when NeedsProgress).
int32_t Score(uint32_t flags, bool active, bool dead, float progress);

} // namespace Vesk::kavrel::ai::enemychoice
