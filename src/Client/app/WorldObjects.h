// The world objects the level reads from its world file beside the entities: doors and lifts
// (reached through what the characters register), area triggers, wall-snap and geometry helpers.
#pragma once

#include "Client/app/BaseTrigger.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/LevelDoors.h"
