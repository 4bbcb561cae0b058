/*
 * Logs where the player stands and which way the active camera looks, at the frames a console
 * variable picks. TracePlayer collects both and PlayerTraceLine formats them; ActiveViewYaw gives
 * the same heading to callers that want only the number.
 */
#include "Client/app/PlayerTrace.h"

#include <cmath>
#include <cstdio>

#include "Client/app/Level.h"
#include "Client/app/LevelCommands.h"
#include "Core/Log.h"
#include "UI/ConVar.h"

namespace Vesk::kavrel
{

ConVar cl_traceplayer("cl_traceplayer", int32_t(0));

float ViewYawDegrees(const Vector3& direction)
{
    // atan2 gives 180 for x = 0 with z = -0.0, so a vertical direction is answered before it.
    if (direction.x == 0.0f && direction.z == 0.0f)
        return 0.0f;
    // With x first, (1, 0, 0) gives 90 and (0, 0, -1) gives 180.
    return float(std::atan2(double(direction.x), double(direction.z)) * 180.0 / 3.14159265358979323846);
}

std::string PlayerTraceLine(uint32_t frame, const Vector3& figure, const Vector3& viewDirection)
{
    char line[160];
    std::snprintf(line, sizeof(line), "Player trace: frame %u, figure at (%.1f, %.1f, %.1f), view yaw %.1f",
                  unsigned(frame), double(figure.x), double(figure.y), double(figure.z),
                  double(ViewYawDegrees(viewDirection)));
    return line;
}

bool ActiveViewYaw(const Level* level, float& degrees)
{
    const CameraObject* camera = level != nullptr ? level->GetActiveCamera() : nullptr;
    if (camera == nullptr || camera->GetCamera() == nullptr)
        return false;
    degrees = ViewYawDegrees(camera->GetCamera()->GetDirection());
    return true;
}

void TracePlayer(Level* level, uint32_t frame)
{
    const int32_t every = cl_traceplayer.GetInt();
    // Testing every <= 0 first keeps the modulo from dividing by zero. With 60, frames 0, 60 and
    // 120 are logged.
    if (every <= 0 || frame % uint32_t(every) != 0 || level == nullptr)
        return;
    LevelCommands commands(level);
    const CameraObject* camera = level->GetActiveCamera();
    Vector3 figure;
    if (!commands.HasPlayer() || camera == nullptr || !commands.GetViewPosition(figure))
        return;
    LogPrint(PlayerTraceLine(frame, figure, camera->GetCamera()->GetDirection()).c_str());
}

} // namespace Vesk::kavrel
