// The world objects the level reads from its world file beside the entities: doors, lifts,
// area triggers, wall-snap and geometry helpers.
#pragma once

#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"
#include "Client/characters/BaseTrigger.h"
#include "Client/characters/GeomHelper.h"
