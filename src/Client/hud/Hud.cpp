// The HUD module's core: its state and shared statics, start-up from the UI configuration, the
// shut-down, the reset at every level load and the HUD's record "HUDD" in saved games.
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudRegistration.h"
#include "Client/hud/HudRadarShared.h"
#include "Client/hud/HudMiniGame.h"
#include "Client/hud/HudUtils.h"
#include "Client/hud/HudPanels.h"

#include "Client/app/BaseEntity.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/VScript.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"
#include "World/INode.h"
#include "World/IWorld.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Vesk::hud
{

// ---- State ----

int32_t s_State = HUD_STATE_IDLE;
// Shown here only as cleared by ResetForTests; ClearAll leaves it and s_MiniGameTarget untouched.
void* s_StateObject = nullptr;
void* s_MiniGameTarget = nullptr;

ui::SpriteContainer* s_HudSprites = nullptr;
ui::Sprite* s_Sprites[HUD_NUM_SPRITES] = {};
ui::Sprite* s_GadgetIcons[kNumGadgetSlots] = {};
// Borrowed from the UI server, which holds the table; the HUD does not free it.
const char** s_Strings = nullptr;
// -1 means no sound was found. Each entry is spelled out because array elements without an
// initialiser start at 0, which would pass for a real id; a larger HUD_NUM_SOUNDS needs more -1
// entries here.
int32_t s_Sounds[HUD_NUM_SOUNDS] = {-1, -1, -1, -1};
PixelShader* s_ShaderDiffMod = nullptr;
PixelShader* s_ShaderHudBack = nullptr;
PixelShader* s_ShaderActorRadarClip = nullptr;
VertexShader* s_ShaderCopyRHW = nullptr;
Texture* s_FilterBack = nullptr;
Texture* s_FilterObjective = nullptr;
Texture* s_FilterFailed = nullptr;
Texture* s_FilterLuminance = nullptr;
Texture* s_FootSense = nullptr;
// Owned here: Initialize allocates kTextBufferSize zeroed bytes once, and Shut or ResetForTests
// deletes them.
char* s_TextBuffer = nullptr;
SelectionTextInfo* s_SelectionTextInfo = nullptr;
int32_t s_NumSelectionTexts = 0;

float s_CrosshairAlpha = 0.0f;
float s_CrosshairSizeTarget = 1.0f;
float s_CrosshairSize = 1.0f;
float s_CrosshairTargetX = 0.0f;
float s_CrosshairTargetY = 0.0f;
float s_CrosshairX = 0.0f;
float s_CrosshairY = 0.0f;
uint8_t s_CrosshairKind = 0;
float s_CrosshairProgress = 0.0f;
float s_HealthShowTime = 0.0f;
float s_StaminaValue = 1.0f;
float s_AIAlertValue = 0.0f;
float s_TimedActionClock = 0.0f;
float s_DangerPulse = 0.0f;
float s_DangerLevel = 0.0f;
float s_DamageFlash = -1.0f;
float s_PictureFade = 0.0f;
bool s_TakedownActive = false;

namespace game
{
kavrel::BaseEntity* Decoy = nullptr;
float DecoyTime = 0.0f;
bool DecoyBlink = false;
bool DecoyFuseEnded = false;
uint8_t DecoyMessageId = 255;
float DecoyBlinkTimer = 0.0f;
float DecoyFlash = 0.0f;
float DecoyPulse = 0.0f;
// Owned by the HUD and freed with delete[], so it has to come from new char[]. TipMessageCapacity
// goes back to 0 whenever the buffer is freed.
char* TipMessage = nullptr;
uint32_t TipMessageCapacity = 0;
float TipTime = -1.0f;
float TipAnimation = 0.0f;
bool TipModal = false;
int32_t TutorialHighlight = -1;
bool TutorialBlink = true;
float TutorialBlinkTimer = 0.2f;
bool DecoyInRange = false;
} // namespace game

char s_SubtitleText[kSubtitleSize] = {};
float s_SubtitleTime = 0.0f;
bool s_SubtitleExternalOnly = false;
int32_t s_SubtitleLineCount = 0;
char* s_SubtitleLines[kMaxSubtitleLines] = {};

namespace weapon
{
int32_t SelectedGadget = -1;
kavrel::BaseItem* GadgetItems[kNumGadgetSlots] = {};
ui::Sprite* GadgetSprites[kNumGadgetSlots] = {};
} // namespace weapon

namespace
{

// Set as the last step of a successful Initialize and cleared by Shut and ResetForTests. A failed
// Initialize leaves it as it was.
bool g_Initialized = false;

// The four sound names, in id order.
const char* const kSoundNames[HUD_NUM_SOUNDS] = {"ui_openwin", "ui_hidewin", "ui_focuswin", "ui_click"};

// Ties a texture static to the file it is made from and to the warning logged when it cannot be
// created.
struct FilterTexture
{
    // Address of the static itself, so one loop over the table can fill, release or forget every
    // texture in it.
    Texture** slot;
    const char* name;
    const char* missing;
};
// LoadShadersAndTextures, Shut and ResetForTests all walk this table, so a texture added here is
// created, released and forgotten without further code.
const FilterTexture kFilters[] = {
    {&s_FilterBack, "ui:filter_back.dds<volume=true,mips=none>", "WARNING: Background filter texture not found.."},
    {&s_FilterObjective, "ui:filter_objective.dds<volume=true,mips=none>",
     "WARNING: Objective filter texture not found.."},
    {&s_FilterFailed, "ui:filter_failed.dds<volume=true,mips=none>", "WARNING: Filter failed texture not found.."},
    {&s_FilterLuminance, "ui:filter_luminance.dds<volume=true,mips=none>",
     "WARNING: Luminance filter texture not found.."},
    {&s_FootSense, "ui:foot_sense.dds", "WARNING: Foot sense texture not found.."},
};

// Works in two passes: the first loads what it can and notes the places that failed, the second
// fills those places. With A, B, C listed and B failing, the list is first A, C; a second copy of
// A is then loaded at the end and moved to place 1, giving A, A, C.
void LoadFonts(const VScript& script, ui::Server* ui)
{
    // The HUD addresses its fonts by their place in the list: a font that cannot be loaded gets
    // the first loaded one in its place, so that those after it keep their numbers.
    const int32_t base = ui != nullptr ? ui->GetNumFonts() : 0;
    // Places are counted from the first font of this script, and base is added when they are used,
    // so fonts the server already held keep their positions.
    std::vector<int32_t> missing;
    // Face and texture keys of the first font that loaded. They point into the script, which
    // outlives this call.
    const VScriptKey* standIn[2] = {nullptr, nullptr};
    int32_t listed = 0;
    VScriptIterator it;
    for (const VScriptBlock* b = script.FindFirstBlock("fonts/font", it); b != nullptr; b = script.FindNextBlock(it))
    {
        const VScriptKey* face = b->GetKeyOfType("face", VScriptKey::T_STRING);
        const VScriptKey* texture = b->GetKeyOfType("texture", VScriptKey::T_STRING);
        if (face == nullptr || face->GetNumValues() != 1)
        {
            LogPrintf("GameUI::Font face not defined or incorrect parameters.");
            continue;
        }
        if (texture == nullptr || texture->GetNumValues() != 1)
        {
            LogPrintf("GameUI::Font texture not defined or incorrect parameters.");
            continue;
        }
        if (ui == nullptr || !ui->LoadFont(face->GetString(0), texture->GetString(0)))
        {
            LogWarning("WARNING: Failed to load font <%s>, <%s>", face->GetString(0), texture->GetString(0));
            missing.push_back(listed);
        }
        else if (standIn[0] == nullptr)
        {
            standIn[0] = face;
            standIn[1] = texture;
        }
        // Counts loaded and failed fonts alike; this is the number the HUD will use for the entry.
        ++listed;
    }
    // The places were noted in rising order, and filling them in that order matters: when one is
    // inserted, all earlier gaps are closed, so base + place is already its final index.
    for (const int32_t place : missing)
    {
        if (standIn[0] == nullptr || !ui->LoadFont(standIn[0]->GetString(0), standIn[1]->GetString(0)))
            break;
        // LoadFont has just appended the new font, so it is the last element. It is taken off the
        // end and put into the gap, which pushes the later fonts up by one.
        Font* font = ui->m_FntArr[ui->m_FntArr.Size() - 1];
        ui->m_FntArr.Remove(ui->m_FntArr.Size() - 1);
        ui->m_FntArr.Insert(base + place, font);
        LogWarning("WARNING: UI font %d is drawn with <%s> in its place", base + place,
                   standIn[0]->GetString(0));
    }
    if (ui == nullptr || ui->GetNumFonts() == 0)
        LogWarning("WARNING: No fonts defined for ui.");
}

// Two integers of a key, or the defaults; other values are a broken rule and keep the defaults.
void ReadPair(const VScriptBlock* b, const char* name, int32_t& x, int32_t& y)
{
    // A missing key is normal and silent. A key whose values are not two integers is reported
    // under its name and also leaves x and y as the caller set them.
    const VScriptKey* k = b->GetKey(name);
    if (k == nullptr)
        return;
    if (!VESK_HUD_CHECK(k->CheckArgs("ii"), name))
        return;
    x = k->GetInt(0);
    y = k->GetInt(1);
}

// A cursor without the optional keys gets its hot spot at 0, 0 and a size of 32 x 32. An entry
// without exactly one texture string is logged and skipped.
void LoadCursors(const VScript& script, ui::Server* ui)
{
    VScriptIterator it;
    for (const VScriptBlock* b = script.FindFirstBlock("cursors/cursor", it); b != nullptr;
         b = script.FindNextBlock(it))
    {
        int32_t hotX = 0, hotY = 0, w = 32, h = 32;
        ReadPair(b, "hotSpot", hotX, hotY);
        ReadPair(b, "size", w, h);
        const VScriptKey* texture = b->GetKeyOfType("texture", VScriptKey::T_STRING);
        if (texture == nullptr || texture->GetNumValues() != 1)
        {
            LogPrintf("GameUI: Cursor texture not defined or incorrect parameters.");
            continue;
        }
        if (ui == nullptr || !ui->LoadCursor(hotX, hotY, w, h, texture->GetString(0)))
            LogWarning("WARNING: Failed to load cursor, texture<%s>", texture->GetString(0));
    }
}

void LoadSprites(ui::Server* ui)
{
    // A null container covers both a missing UI server and a description that failed to load.
    s_HudSprites = ui != nullptr ? ui->LoadSprites(kHudSpritesId, "ui:hud_sprites.veskvs") : nullptr;
    if (s_HudSprites == nullptr)
    {
        // Pointers from an earlier container must not stay in the table once there is no container
        // behind them.
        for (ui::Sprite*& s : s_Sprites)
            s = nullptr;
        LogWarning("WARNING: Failed to load default sprites desc..");
        return;
    }
    // The table is filled in the order of kSpriteNames, so an index from FindSpriteIndex also
    // serves as an index into s_Sprites.
    for (int32_t i = 0; i < HUD_NUM_SPRITES; ++i)
        s_Sprites[i] = s_HudSprites->FindSprite(kSpriteNames[i]);
    for (int32_t i = 0; i < kNumGadgetSlots; ++i)
    {
        char name[16];
        // Slots count from 0 but the sprite names from 1: slot 0 is "i_01" and slot 8 is "i_09".
        // The fixed 0 in the format fits only while there are at most nine slots.
        std::snprintf(name, sizeof(name), "i_0%d", i + 1);
        s_GadgetIcons[i] = s_HudSprites->FindSprite(name);
    }
}

void LoadStrings(ui::Server* ui)
{
    if (ui == nullptr)
    {
        s_Strings = nullptr;
        return;
    }
    // The HUD indexes strings by number up to HUD_NUM_STRINGS - 1, so a table of another size is
    // replaced by one of the expected length before it is used.
    if (ui->m_NumHudStrings != int32_t(HUD_NUM_STRINGS))
    {
        LogWarning("WARNING: Invalid hud strings number (%d,%d)", ui->m_NumHudStrings, int32_t(HUD_NUM_STRINGS));
        ui->CreateHudStrings(int32_t(HUD_NUM_STRINGS));
    }
    // Taken after CreateHudStrings, because that call may give the server a different table.
    s_Strings = ui->m_HudStrings;
}

int32_t FindSound(const char* name)
{
    // Turns the manager's VESK_INVALID, or a missing manager, into the -1 that s_Sounds uses for
    // no sound.
    if (g_sgSoundMgr == nullptr)
        return -1;
    SoundEffectId id = g_sgSoundMgr->FindEffect(name, 1, VESK_INVALID);
    // The second search, with VESK_INVALID in place of 1, runs only when the first found nothing.
    if (id == VESK_INVALID)
        id = g_sgSoundMgr->FindEffect(name, VESK_INVALID, VESK_INVALID);
    return id == VESK_INVALID ? -1 : int32_t(id);
}

void LoadShadersAndTextures()
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr)
        return;
    // The null tests let a repeated Initialize keep the resources it already holds instead of
    // fetching a second reference. After Shut the pointers are null, so everything is loaded
    // again.
    if (s_ShaderDiffMod == nullptr)
        s_ShaderDiffMod = rs->GetPixelShader("ps:DiffMod.psh");
    if (s_ShaderHudBack == nullptr)
        s_ShaderHudBack = rs->GetPixelShader("ps:HudBack.psh");
    if (s_ShaderActorRadarClip == nullptr)
        s_ShaderActorRadarClip = rs->GetPixelShader("ps:ActorRadarClip.psh");
    if (s_ShaderCopyRHW == nullptr)
    {
        // The feature key {0, 0, 0, 0x101}: its last word holds one texture set and 1 above it.
        VertexShaderKey key;
        key.numTexCoords = 1;
        key.numProjectors = 1;
        s_ShaderCopyRHW = rs->GetVertexShader("vs:CopyRHW.vsh", &key);
    }
    for (const FilterTexture& f : kFilters)
        if (*f.slot == nullptr)
        {
            *f.slot = rs->CreateTexture(f.name);
            if (*f.slot == nullptr)
                LogWarning("%s", f.missing);
        }
}

void ClearGadgetsAndKeyHints()
{
    // Empties the gadget slots only; key hints have their own ResetKeyHints. The items and sprites
    // are not owned here, so their pointers are dropped without a delete.
    weapon::SelectedGadget = -1;
    for (int32_t i = 0; i < kNumGadgetSlots; ++i)
    {
        weapon::GadgetItems[i] = nullptr;
        weapon::GadgetSprites[i] = nullptr;
    }
}

// The game-written values of the data model at their level-start values.
void ResetGameValues()
{
    // These values repeat the initialisers at the top of the file, and the two must be changed
    // together or a first level would start differently from later ones.
    s_CrosshairAlpha = 0.0f;
    s_CrosshairSizeTarget = 1.0f;
    s_CrosshairSize = 1.0f;
    s_CrosshairTargetX = s_CrosshairTargetY = 0.0f;
    s_CrosshairX = s_CrosshairY = 0.0f;
    s_CrosshairKind = 0;
    s_CrosshairProgress = 0.0f;
    s_HealthShowTime = 0.0f;
    s_StaminaValue = 1.0f;
    s_AIAlertValue = 0.0f;
    s_DangerPulse = 0.0f;
    s_DangerLevel = 0.0f;
    // The resting value is -1, not 0, as in the initialiser.
    s_DamageFlash = -1.0f;
    s_PictureFade = 0.0f;
}

void ClearDecoy()
{
    game::Decoy = nullptr;
    game::DecoyTime = 0.0f;
    game::DecoyBlink = false;
    game::DecoyFuseEnded = false;
    // 255 selects the key hint instead of a HUD string, so it must stay outside the range of
    // string ids.
    game::DecoyMessageId = 255;
    game::DecoyBlinkTimer = 0.0f;
    game::DecoyFlash = 0.0f;
    game::DecoyPulse = 0.0f;
}

void ClearSubtitle()
{
    // Cutting the text at its first byte is enough to make it empty. The line pointers are dropped
    // with it so that none refers to the old text.
    s_SubtitleText[0] = '\0';
    s_SubtitleTime = 0.0f;
    s_SubtitleExternalOnly = false;
    s_SubtitleLineCount = 0;
    for (char*& l : s_SubtitleLines)
        l = nullptr;
}

void ClearTip()
{
    // Keeps the allocated buffer and only empties its text; FreeTipBuffer gives the memory back.
    // Works before any tip has been set, when the buffer is null.
    game::TipTime = -1.0f;
    game::TipAnimation = 0.0f;
    game::TipModal = false;
    game::TutorialHighlight = -1;
    game::TutorialBlink = true;
    game::TutorialBlinkTimer = 0.2f;
    if (game::TipMessage != nullptr)
        game::TipMessage[0] = '\0';
}

void FreeTipBuffer()
{
    delete[] game::TipMessage;
    game::TipMessage = nullptr;
    // Has to fall to 0 together with the pointer, or the recorded size would describe a buffer
    // that is gone.
    game::TipMessageCapacity = 0;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and
// LoadShadersAndTextures sees an empty slot.
template <class T> void ReleaseResource(T*& r)
{
    if (r != nullptr)
        r->Release();
    r = nullptr;
}

} // namespace

int32_t FindSpriteIndex(const char* name)
{
    // A null or unknown name gives -1. The comparison is exact, including case, and walks the
    // table from the start, so the first match wins.
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < HUD_NUM_SPRITES; ++i)
        if (std::strcmp(kSpriteNames[i], name) == 0)
            return i;
    return -1;
}

ui::Sprite* GetSprite(const char* name)
{
    // An unknown name reaches TableSprite as -1.
    return TableSprite(FindSpriteIndex(name));
}

bool IsInitialized()
{
    return g_Initialized;
}

bool Initialize(const char* path)
{
    // Runs before the path is looked at, so the services are registered even when this function
    // returns false.
    RegisterServices();
    VScript script;
    // The only failure that is returned. Fonts, cursors, sprites, sounds or textures that cannot
    // be loaded are logged or left empty, and start-up goes on without them.
    if (path == nullptr || !script.Load(path))
        return false;
    ui::Server* ui = ui::g_sgUI;
    LoadFonts(script, ui);
    LoadCursors(script, ui);
    LoadSprites(ui);
    ClearGadgetsAndKeyHints();
    s_State = HUD_STATE_IDLE;
    ResetPlayerMessages();
    ResetKeyHints();
    // A buffer left from an earlier Initialize is kept, with its contents.
    if (s_TextBuffer == nullptr)
        s_TextBuffer = new char[kTextBufferSize]();
    s_HealthShowTime = 0.0f;
    LoadStrings(ui);
    // The array is expected to be absent here. If it is still present the check reports it and the
    // old array stays in use, so nothing is leaked.
    if (VESK_HUD_CHECK(s_SelectionTextInfo == nullptr, "s_SelectionTextInfo==NULL"))
        s_SelectionTextInfo = new SelectionTextInfo[kMaxSelectionTexts];
    s_NumSelectionTexts = 0;
    for (int32_t i = 0; i < HUD_NUM_SOUNDS; ++i)
        s_Sounds[i] = FindSound(kSoundNames[i]);
    LoadShadersAndTextures();
    InitLockPicker();
    // Routes the UI's own sounds through PlayUiSound; Shut takes the callback out again.
    if (ui != nullptr)
        ui->SetSoundCallback(&PlayUiSound);
    g_Initialized = true;
    return true;
}

void Shut()
{
    ReleaseStartupMenuResources();
    ClearLockPicker();
    RequestPicture(nullptr);
    ResetPanelWidgets(false);
    delete[] s_SelectionTextInfo;
    s_SelectionTextInfo = nullptr;
    s_NumSelectionTexts = 0;
    // Each release also nulls its static, so calling Shut twice does not release a resource twice.
    ReleaseResource(s_ShaderDiffMod);
    ReleaseResource(s_ShaderHudBack);
    ReleaseResource(s_ShaderActorRadarClip);
    ReleaseResource(s_ShaderCopyRHW);
    for (const FilterTexture& f : kFilters)
        ReleaseResource(*f.slot);
    RemoveEffects();
    delete[] s_TextBuffer;
    s_TextBuffer = nullptr;
    FreeTipBuffer();
    // Removed only while it is still the HUD's own function, so that a callback installed by
    // someone else since Initialize survives.
    if (ui::g_sgUI != nullptr && ui::g_sgUI->GetSoundCallback() == &PlayUiSound)
        ui::g_sgUI->SetSoundCallback(nullptr);
    g_Initialized = false;
}

void ClearAll()
{
    // The modes are closed through their own functions first, and only then is the state forced to
    // idle and the remaining variables reset.
    ShowGameMenu(false);
    StopMiniGame();
    ShowMapScreen(false, 1);
    // The full-screen sprite is cleared by the frame's next run.
    SetFullScreenSprite(nullptr);
    RemoveEffects();
    ResetKeyHints();
    ResetServices();
    // The request made above takes effect only in the next frame, so the current pointer is
    // dropped here as well.
    s_FullScreenSprite = nullptr;
    s_State = HUD_STATE_IDLE;
    ResetGameValues();
    ResetModes();
    s_TakedownActive = false;
    // Resets the tip's values; its buffer is freed separately at the end of this function.
    ClearTip();
    s_NumSelectionTexts = 0;
    ClearDecoy();
    ClearSubtitle();
    RequestPicture(nullptr);
    // The gadget slots are emptied too: their items belong to the level that is going, and the
    // player's control fills the slots again for the next one.
    ClearGadgetsAndKeyHints();
    ResetLaterWidgets();
    // The objective pop-up and task marker, the radar's and compass's blinks, the footprints.
    ResetObjectiveServices();
    ResetRadarWidgets();
    // The in-game panels' own variables, the examined picture's texture released.
    ResetPanelWidgets(false);
    // Back to "not looked up", so an effect marked as missing (-2) does not keep that mark in the
    // next level.
    s_HeartEffect = -1;
    StopHeartSound();
    ResetPlayerMessages();
    ReleaseStartupMenuResources();
    FreeTipBuffer();
}

// ---- The saved record ----

namespace
{

bool IsWorldObjectNode(const INode* node)
{
    return node != nullptr && node->IsClassID(2);
}

// Writes the player count and then one fixed group of fields per player, which ReadPlayers reads
// in the same order. Icons are not part of the record.
bool WritePlayers(ISave* save)
{
    kavrel::Level* level = GetActiveLevel();
    // Without an active level the count is 0. The limits below keep it within the three elements
    // of s_PlayerHud whatever the level reports.
    int32_t count = level != nullptr ? level->m_NumPlayers : 0;
    if (count > player::MAX_PLAYERS)
        count = player::MAX_PLAYERS;
    if (count < 0)
        count = 0;
    bool ok = save->WriteDword(uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const PlayerHud& p = s_PlayerHud[i];
        // The write stands to the left of && so that it runs even after an earlier one failed.
        // With ok first, a failure would skip the later fields and change the layout of the
        // record.
        ok = save->WriteFloat(p.dangerLevel) && ok;
        ok = save->WriteFloat(p.flashTime) && ok;
        ok = save->WriteFloat(p.timeLeft) && ok;
        ok = save->WriteFloat(p.fade) && ok;
        ok = save->WriteString(p.text) && ok;
        // Stored as an unsigned byte: a priority of -1 is written as 255, and ReadPlayers turns
        // 255 back into -1.
        ok = save->WriteInt(int32_t(uint8_t(p.priority))) && ok;
    }
    return ok;
}

} // namespace

// Writes one chunk that LoadState must read field for field in the same order. The decoy's and
// subtitle's extra fields are present only when the value before them says so.
bool SaveState(ISave* save)
{
    if (save == nullptr)
        return false;
    // A game saved without its level still ends a running mini-game (the level's save has done
    // it already).
    StopMiniGame();
    save->BeginChunk(kHudChunk);
    // LoadState accepts exactly this version, so any change to the fields or their order needs a
    // new kHudVersion.
    bool ok = save->WriteInt(kHudVersion);
    // Thirteen floats with no names or count in the file: the array in LoadState must list the
    // same variables in the same order.
    const float values[] = {s_CrosshairAlpha, s_CrosshairSizeTarget, s_CrosshairSize, s_CrosshairX,
                            s_CrosshairY,     s_StaminaValue,        s_AIAlertValue,  s_TimedActionClock,
                            s_DangerPulse,    s_DangerLevel,         s_HealthShowTime, s_DamageFlash,
                            s_PictureFade};
    for (float v : values)
        ok = save->WriteFloat(v) && ok;
    // An id of 0 stands for no decoy, and its seven fields are then left out of the record.
    const uint32_t decoy = game::Decoy != nullptr ? save->GetSaveId(game::Decoy) : 0;
    ok = save->WriteInt(int32_t(decoy)) && ok;
    if (decoy != 0)
    {
        ok = save->WriteFloat(game::DecoyTime) && ok;
        ok = save->WriteBool(game::DecoyBlink) && ok;
        ok = save->WriteBool(game::DecoyFuseEnded) && ok;
        // Widened from an unsigned byte, so 255 is written as 255 and not as -1; LoadState tests
        // for that value.
        ok = save->WriteShort(int16_t(game::DecoyMessageId)) && ok;
        ok = save->WriteFloat(game::DecoyBlinkTimer) && ok;
        ok = save->WriteFloat(game::DecoyFlash) && ok;
        ok = save->WriteFloat(game::DecoyPulse) && ok;
    }
    IWorld* world = GetActiveWorld();
    ok = save->WriteDword(uint32_t(s_NumFlashObjects)) && ok;
    for (int32_t i = 0; i < s_NumFlashObjects; ++i)
    {
        const FlashObject& f = s_FlashObjects[i];
        ok = save->WriteInt(int32_t(f.colour)) && ok;
        ok = save->WriteFloat(f.phase) && ok;
        // kind tells the loader how to find the node again: 1 is a world object known by the
        // world's save id, 0 is a node known by the save's pointer id.
        int32_t kind = 0, reference = 0;
        if (IsWorldObjectNode(f.node) && world != nullptr)
        {
            const WorldObject object = world->NodeToObject(f.node);
            kind = 1;
            if (VESK_HUD_CHECK(object != WorldObject(VESK_INVALID) && object != 0, "objectId != VESK_INVALID"))
                reference = world->GetSaveID(object);
            else
                reference = -1;
        }
        else
            reference = int32_t(save->GetSaveId(f.node));
        ok = save->WriteInt(kind) && ok;
        ok = save->WriteInt(reference) && ok;
    }
    ok = WritePlayers(save) && ok;
    // The whole subtitle: its text buffer holds it broken into lines.
    const bool subtitle = GetSubtitle()[0] != '\0';
    ok = save->WriteString(GetSubtitle()) && ok;
    if (subtitle)
    {
        ok = save->WriteFloat(s_SubtitleTime) && ok;
        ok = save->WriteInt(s_SubtitleExternalOnly ? 1 : 0) && ok;
    }
    save->EndChunk();
    // Both the results of the single writes and the stream's own error state have to be good.
    return ok && !save->GetError(nullptr);
}

namespace
{

// Reads one text into its buffer; false when the read fails, the stored text does not fit, or it
// does not end inside the buffer.
bool ReadText(ILoad* load, char* buffer, uint32_t size)
{
    // ReadCString reports success with 0. On either failure the buffer is emptied, so the caller
    // never sees a half-read text.
    if (load->ReadCString(buffer, size) != 0)
    {
        buffer[0] = '\0';
        return false;
    }
    // The end mark must lie inside the buffer: a size of 95 leaves room for at most 94 characters.
    if (std::memchr(buffer, 0, size) == nullptr)
    {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// Reverses the two kinds written by SaveState. Null means the node no longer exists or there is no
// world to ask, and the caller then drops the entry.
INode* FindFlashNode(int32_t kind, int32_t reference)
{
    if (kind == 1)
    {
        IWorld* world = GetActiveWorld();
        if (world == nullptr)
            return nullptr;
        const WorldObject object = world->FindBySaveID(reference);
        return object != 0 ? world->ObjectToNode(object) : nullptr;
    }
    return static_cast<INode*>(ILoad::GetRegisteredPointer(uint32_t(reference)));
}

bool ReadFlashEntries(ILoad* load)
{
    uint32_t count = 0;
    if (!load->ReadDword(count))
        return false;
    // Only reports a list that is not empty; the entries are still appended after those present,
    // if there is room.
    VESK_HUD_CHECK(s_NumFlashObjects == 0, "s_NumFlashObjects == 0");
    // The entries read must fit beside those already listed. The list holds 64, so a full list
    // of 64 comes back whole; a count beyond the room is refused, and with it the record, rather
    // than storing entries past the list's end.
    if (!VESK_HUD_CHECK(uint64_t(count) + uint64_t(s_NumFlashObjects) <= uint64_t(MAX_FLASH_OBJECTS),
                        "numFlashObjects < MAX_FLASH_OBJECTS"))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        int32_t colour = 0, kind = 0, reference = 0;
        float phase = 0.0f;
        // All four fields are read before anything is judged, so an entry dropped for its missing
        // node leaves the stream at the start of the next one.
        if (!load->ReadInt(colour) || !load->ReadFloat(phase) || !load->ReadInt(kind) || !load->ReadInt(reference))
            return false;
        if (kind != 0 && kind != 1)
        {
            LogWarning("WARNING: HUD: flash entry of kind %d refused", kind);
            return false;
        }
        INode* node = FindFlashNode(kind, reference);
        // A vanished node costs only its own entry. The list stays without gaps because the
        // counter goes up only when an entry is stored.
        if (node == nullptr)
            continue;
        FlashObject& f = s_FlashObjects[s_NumFlashObjects++];
        // Keeps the low three bytes: a stored 0x12FF8040 becomes 0x00FF8040, and the node's
        // highlight below gets 0xFFFF8040 with full alpha.
        f.colour = uint32_t(colour) & 0xFFFFFFu;
        f.phase = phase;
        f.node = node;
        node->m_HighlightColor = 0xFF000000u | f.colour;
    }
    return true;
}

bool ReadPlayers(ILoad* load)
{
    uint32_t count = 0;
    if (!load->ReadDword(count))
        return false;
    // The count is unsigned, so a stored -1 reads as a very large number and is refused by the
    // same test.
    if (count > uint32_t(player::MAX_PLAYERS))
    {
        LogWarning("WARNING: HUD: %u player records refused (at most %d)", count, player::MAX_PLAYERS);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        PlayerHud& p = s_PlayerHud[i];
        // The text is read within its own 95-byte field (with its end): a stored text that does
        // not fit fails the load instead of running past the field.
        int32_t priority = 0;
        if (!load->ReadFloat(p.dangerLevel) || !load->ReadFloat(p.flashTime) || !load->ReadFloat(p.timeLeft) ||
            !load->ReadFloat(p.fade) || !ReadText(load, p.text, kPlayerTextSize) || !load->ReadInt(priority))
        {
            p.text[0] = '\0';
            return false;
        }
        // Undoes the widening in WritePlayers: 255 becomes -1 again and 3 stays 3.
        p.priority = int8_t(uint8_t(priority));
    }
    return true;
}

} // namespace

// Reads straight into the live variables and stops at the first failure, so after false some of
// them may already hold loaded values.
bool LoadState(ILoad* load)
{
    if (load == nullptr || !load->BeginChunk())
        return false;
    int32_t version = 0;
    // The tag is tested before the version is read, so a foreign chunk is not interpreted as a HUD
    // record.
    if (load->GetChunkTag() != kHudChunk || !load->ReadInt(version) || version != kHudVersion)
    {
        LogWarning("WARNING: HUD: chunk 'HUDD' of version 256 expected");
        return false;
    }
    // Same thirteen variables, in the same order, as the array in SaveState.
    float* values[] = {&s_CrosshairAlpha, &s_CrosshairSizeTarget, &s_CrosshairSize, &s_CrosshairX,
                       &s_CrosshairY,     &s_StaminaValue,        &s_AIAlertValue,  &s_TimedActionClock,
                       &s_DangerPulse,    &s_DangerLevel,         &s_HealthShowTime, &s_DamageFlash,
                       &s_PictureFade};
    for (float* v : values)
        if (!load->ReadFloat(*v))
            return false;
    int32_t decoy = 0;
    if (!load->ReadInt(decoy))
        return false;
    // With a 0 the decoy variables are left as they are, since the record holds nothing for them.
    if (decoy != 0)
    {
        int16_t message = 0;
        if (!load->ReadFloat(game::DecoyTime) || !load->ReadBool(game::DecoyBlink) ||
            !load->ReadBool(game::DecoyFuseEnded) || !load->ReadShort(message) ||
            !load->ReadFloat(game::DecoyBlinkTimer) || !load->ReadFloat(game::DecoyFlash) ||
            !load->ReadFloat(game::DecoyPulse))
            return false;
        // Tested while still 16 bits wide, before the cast to a byte: 0 to 66 and 255 pass, while
        // 67 or 256 is refused. A cast first would turn 256 into 0.
        if (message != 255 && (message < 0 || message >= int16_t(HUD_NUM_STRINGS)))
        {
            LogWarning("WARNING: HUD: decoy message %d refused", int32_t(message));
            return false;
        }
        game::DecoyMessageId = uint8_t(message);
        game::Decoy = static_cast<kavrel::BaseEntity*>(ILoad::GetRegisteredPointer(uint32_t(decoy)));
        // A decoy that cannot be found again is logged but does not fail the load.
        if (game::Decoy == nullptr)
            LogWarning("WARNING: Failed to restore hud decoy pointer..");
    }
    if (!ReadFlashEntries(load) || !ReadPlayers(load))
        return false;
    // Read into a local buffer because SetSubtitle takes the whole text, while s_SubtitleText
    // holds it broken into lines.
    char subtitle[kSubtitleSize];
    if (!ReadText(load, subtitle, kSubtitleSize))
        return false;
    // The time and flag follow only a non-empty text, as in SaveState; reading them after an empty
    // one would run past the record's fields.
    if (subtitle[0] != '\0')
    {
        float time = 0.0f;
        int32_t flag = 0;
        if (!load->ReadFloat(time) || !load->ReadInt(flag))
            return false;
        SetSubtitle(subtitle, flag != 0, time);
    }
    if (!load->EndChunk())
        return false;
    return !load->GetError(nullptr);
}

void ResetForTests()
{
    ForgetWindows();
    // Resource pointers are only forgotten here, not released, unlike in Shut. Arrays the HUD
    // allocated itself are still deleted below.
    s_HudSprites = nullptr;
    for (ui::Sprite*& s : s_Sprites)
        s = nullptr;
    for (ui::Sprite*& s : s_GadgetIcons)
        s = nullptr;
    s_Strings = nullptr;
    for (int32_t& s : s_Sounds)
        s = -1;
    s_ShaderDiffMod = s_ShaderHudBack = s_ShaderActorRadarClip = nullptr;
    s_ShaderCopyRHW = nullptr;
    for (const FilterTexture& f : kFilters)
        *f.slot = nullptr;
    delete[] s_TextBuffer;
    s_TextBuffer = nullptr;
    delete[] s_SelectionTextInfo;
    s_SelectionTextInfo = nullptr;
    s_NumSelectionTexts = 0;
    FreeTipBuffer();
    s_State = HUD_STATE_IDLE;
    s_StateObject = nullptr;
    s_MiniGameTarget = nullptr;
    ResetServices();
    ResetPlayerMessages();
    ResetGameValues();
    // ResetGameValues does not touch this clock, so it needs its own line to return to its initial
    // value.
    s_TimedActionClock = 0.0f;
    s_TakedownActive = false;
    ResetModes();
    ClearTip();
    ClearDecoy();
    ClearSubtitle();
    ClearGadgetsAndKeyHints();
    ResetLaterWidgets();
    ResetObjectiveServices();
    ResetRadarWidgets();
    // The mini-games' state and their models.
    ResetMiniGames();
    ResetPanelWidgets(true);
    s_FullScreenSprite = nullptr;
    // The request is dropped too, or the next frame could bring back a sprite asked for by an
    // earlier test.
    s_PendingFullScreenSprite = nullptr;
    s_HeartEffect = -1;
    s_HeartSound = -1;
    s_ScreenWidth = s_ScreenHeight = 0;
    s_ScaleX = s_ScaleY = s_AspectScale = 1.0f;
    s_WideScreen = true;
    g_Initialized = false;
}

} // namespace Vesk::hud
