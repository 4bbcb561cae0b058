// Not yet: the danger indicator the tutorial highlight blinks comes with its own part of the HUD;
// until then it says so once and draws nothing.
#include "Client/HudInternal.h"

namespace Vesk::hud
{

void DrawDangerIndicator(float dt, float aspect)
{
    (void)dt;
    (void)aspect;
    NotYet("DrawDangerIndicator");
}

} // namespace Vesk::hud
