// The developer's trace of the player: while the console variable "cl_traceplayer" is above 0,
// every that many frames the log gets the frame's number, where the player's figure stands and
// which way the view looks. Off (0) by default; set it in the console ("setv cl_traceplayer 1")
// or in the "Vars" block of a configuration file.
#pragma once

#include <cstdint>
#include <string>

#include "Math/Vector3.h"

namespace Vesk::kavrel
{

class Level;

// The view's yaw in degrees, from -180 to 180: 0 looking along +z, 90 along +x (a yaw turns
// +z towards +x, as the figures' angles do). 0 for a direction straight up or down.
float ViewYawDegrees(const Vector3& direction);

// "Player trace: frame <frame>, figure at (<x>, <y>, <z>), view yaw <degrees>", one decimal each.
std::string PlayerTraceLine(uint32_t frame, const Vector3& figure, const Vector3& viewDirection);

// The heading of the level's active camera (ViewYawDegrees of its direction); false without a
// level or an active camera.
bool ActiveViewYaw(const Level* level, float& degrees);

// Logs the line for the level's frame when the variable asks for this frame; a level without a
// player or without an active camera logs nothing.
void TracePlayer(Level* level, uint32_t frame);

} // namespace Vesk::kavrel
