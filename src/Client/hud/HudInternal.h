// What the HUD's own files share beyond Hud.h: the broken-rule report that goes on, the level's
// world, the shared resets.
#pragma once

#include "Client/hud/Hud.h"
#include "Core/Log.h"

namespace Vesk
{
class IWorld;
}

// A broken rule of the HUD: reported in the engine's assertion form; the caller goes on and takes
// its safe way out.
#define VESK_HUD_CHECK(expr, text)                                                                          \
    (static_cast<bool>(expr) ? true                                                                         \
                             : (::Vesk::LogPrintf("Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, \
                                                  __FILE__, __LINE__),                                      \
                                false))

// As VESK_HUD_CHECK, reported the first time only: for rules that the HUD's frame checks again
// every frame.
#define VESK_HUD_CHECK_ONCE(expr, text)                                                                      \
    (                                                                                                        \
        [&]() -> bool                                                                                        \
        {                                                                                                    \
            static bool reported = false;                                                                    \
            if (static_cast<bool>(expr))                                                                     \
                return true;                                                                                 \
            if (!reported)                                                                                   \
                ::Vesk::LogPrintf("Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, __FILE__,      \
                                  __LINE__);                                                                 \
            reported = true;                                                                                 \
            return false;                                                                                    \
        }())

namespace Vesk::hud
{

// The active level's world, or null.
IWorld* GetActiveWorld();
// World parameters by number; nothing without a world.
void SetWorldParam(int32_t number, float value);
void SetWorldParam4(int32_t number, float a, float b, float c, float d);
void SetWorldTexture(int32_t number, Texture* texture);
// True while the world's instinct view (parameter 17) is on.
bool IsInstinctOn();

// The screen fade back to its reset state, the objective filter off, the flash list emptied.
void ResetServices();
// The widgets of the later parts back to their level start.
void ResetLaterWidgets();
// The full-screen modes' variables back to their level start.
void ResetModes();
// The window list emptied without closing its windows.
void ForgetWindows();

// The scene copy of the in-game menu released.
void ReleaseSceneCopy();
// The map screen's use of the scene copy: the back buffer copied into it (false when it cannot
// be), and its texture (null while there is none).
bool CaptureSceneCopy();
Texture* SceneCopyTexture();
// The map screen's and the player selection's state back to their level start.
void ResetMapScreen();
void ResetPlayerSelect();
// The map screen's opening steps (view state, hint buttons, the player's floor).
void PrepareMapScreen();

// The sprite of table index i, or null.
inline ui::Sprite* TableSprite(int32_t i)
{
    return i >= 0 && i < HUD_NUM_SPRITES ? s_Sprites[i] : nullptr;
}

} // namespace Vesk::hud
