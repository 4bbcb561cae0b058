// Not yet: the widgets the tutorial highlight blinks (the instinct radar, the compass, the danger
// indicator) come with their own parts of the HUD; until then each says so once and draws nothing.
#include "Client/HudInternal.h"

namespace Vesk::hud
{

void DrawRadar(float dt, float aspect)
{
    (void)dt;
    (void)aspect;
    NotYet("DrawRadar");
}

void DrawCompass(float dt, float k)
{
    (void)dt;
    (void)k;
    NotYet("DrawCompass");
}

void DrawDangerIndicator(float dt, float aspect)
{
    (void)dt;
    (void)aspect;
    NotYet("DrawDangerIndicator");
}

} // namespace Vesk::hud
