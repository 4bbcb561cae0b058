// A level's characters in its world: a character's model node placed where the character was made
// and added to the level's world, which culls and draws it with the rest; taken out again before
// the character or the world goes.
#pragma once

namespace Vesk
{
class IWorld;
}

namespace Vesk::kavrel
{

class BaseActor;
struct ItemInitParams;

// Places the character's model node at the placement (its position; its heading, the angles' y)
// and adds it to world. Without a world, or with a node that has no model or is in a world
// already, the node is only placed.
void PlaceActorInWorld(BaseActor& actor, const ItemInitParams& params, IWorld* world);

// Takes the character's model node out of the world holding it (nothing when it is in none).
void TakeActorFromWorld(BaseActor& actor);

} // namespace Vesk::kavrel
