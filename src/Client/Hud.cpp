/*
 * Keeps the HUD's flags in one file-local record that the setters write and the getters read back.
 * Initialize and Shut both reset the whole record. A saved game carries none of it: SaveState
 * writes a bare chunk and LoadState only checks the tag.
 */
#include "Client/Hud.h"

#include "Client/MainPC.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::hud
{

namespace
{
struct HudState
{
    // Nothing sets this to true, so IsInitialized answers false even after Initialize.
    bool initialized = false;
    bool cursor = false;
    bool externalCamera = false;
    bool gameMenu = false;
    bool scoreMenu = false;
};
HudState g_Hud;
} // namespace

bool Initialize(const char* fileName)
{
    // Not yet: the HUD's description file is read once the HUD exists.
    LogPrintf("HUD: not yet built, <%s> not read", fileName != nullptr ? fileName : "");
    g_Hud = HudState();
    return false;
}

void Shut()
{
    g_Hud = HudState();
}

bool IsInitialized()
{
    return g_Hud.initialized;
}

void ClearAll()
{
    // Carried across the reset, so that clearing the HUD does not change whether it counts as set
    // up.
    const bool initialized = g_Hud.initialized;
    g_Hud = HudState();
    g_Hud.initialized = initialized;
}

void Relayout() {}

void Update(float, float) {}

void StopLoopSound() {}

void SetCursorMode(bool on)
{
    g_Hud.cursor = on;
}

bool GetCursorMode()
{
    return g_Hud.cursor;
}

void SetExternalCameraActive(bool active)
{
    g_Hud.externalCamera = active;
}

bool IsExternalCameraActive()
{
    return g_Hud.externalCamera;
}

void ShowGameMenu(bool show)
{
    // A repeated request stops here, so CMD_PSON is posted once per opening.
    if (show == g_Hud.gameMenu)
        return;
    g_Hud.gameMenu = show;
    if (show)
        PostCommand(MainProcess::CMD_PSON, 0);
}

bool IsGameMenuShown()
{
    return g_Hud.gameMenu;
}

void ShowScoreMenu(bool show)
{
    g_Hud.scoreMenu = show;
}

void ShowMapScreen(int32_t, int32_t) {}

bool SaveState(ISave* save)
{
    if (save == nullptr)
        return false;
    save->BeginChunk(kHudChunk);
    save->EndChunk();
    return true;
}

bool LoadState(ILoad* load)
{
    if (load == nullptr || !load->BeginChunk())
        return false;
    if (load->GetChunkTag() != kHudChunk)
    {
        LogWarning("WARNING: HUD: chunk 'HUDD' expected");
        // The chunk was begun, so it is ended even when its tag is wrong.
        load->EndChunk();
        return false;
    }
    return load->EndChunk();
}

} // namespace Vesk::hud
