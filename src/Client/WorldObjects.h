// The world objects the level reads from its world file beside the entities: doors, lifts,
// area triggers, wall-snap and geometry helpers.
#pragma once

#include "Client/BaseDoor.h"
#include "Client/BaseLift.h"
#include "Client/BaseTrigger.h"
#include "Client/GeomHelper.h"
