// A level's characters in its world: a character's model node placed where the character was made
// and added to the level's world, which culls and draws it with the rest; taken out again before
// the character or the world goes.
#pragma once

namespace Vesk
{
class IWorld;
class VmfNode;
} // namespace Vesk

namespace Vesk::kavrel
{

struct ItemInitParams;

// Places a character's model node at the placement (its position; its heading, the angles' y)
// and adds it to world. Without a world, or with a node that has no model or is in a world
// already, the node is only placed.
void PlaceActorInWorld(VmfNode& node, const ItemInitParams& params, IWorld* world);

// Takes a character's model node out of the world holding it (nothing when it is in none).
void TakeActorFromWorld(VmfNode& node);

} // namespace Vesk::kavrel
