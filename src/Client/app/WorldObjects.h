// The world objects the level reads from its world file beside the entities: doors, lifts,
// area triggers, wall-snap and geometry helpers.
#pragma once

#include "Client/app/BaseTrigger.h"
#include "Client/app/GeomHelper.h"
#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"
