// The HUD: everything drawn over the 3D view and everything that takes the whole screen. It is a set
// of free functions over static state (there is no HUD object): the module's start-up from the UI
// configuration, its reset at every level load, its record in saved games, the per-frame Process,
// the full-screen modes and their background draws, the services game code calls, the layout
// metrics, and the widgets, menus and mini-games drawn by them. The menu windows and their widgets
// (IHudWindow, MenuList, HintButton, ScrollList, KeyHint) are declared in HudUtils.h.
// Main thread only; no locks.
#pragma once

#include <cstdint>

#include "Client/app/GameHud.h"
#include "Client/hud/HudRegistration.h"
#include "Client/hud/HudSpriteNames.h"
#include "Core/ListClass.h"

namespace Vesk
{
class ISave;
class ILoad;
class INode;
class IMessageListener;
class Texture;
class PixelShader;
class VertexShader;
class Matrix4;
class Vector3;
struct Box3;
class Camera;

namespace ui
{
class Sprite;
class SpriteContainer;
class Server;
} // namespace ui

namespace kavrel
{
class Level;
class BaseEntity;
class BaseActor;
class BaseItem;
class BaseDoor;
} // namespace kavrel
} // namespace Vesk

namespace Vesk::hud
{

class IHudWindow;
class GameMenu;
struct KeyHint;

// ---- Constants ----

// The chunk tag of the HUD's record in a saved game, and its version.
inline constexpr uint32_t kHudChunk = 0x48554444u; // 'HUDD'
inline constexpr int32_t kHudVersion = 256;
// The id of the HUD's sprite container.
inline constexpr uint32_t kHudSpritesId = 0x434F4D4Eu; // 'COMN'

inline constexpr uint32_t HUD_NUM_STRINGS = 67;
inline constexpr int32_t HUD_NUM_SOUNDS = 4;
inline constexpr int32_t HUD_NUM_SPRITES = 103;
inline constexpr int32_t MAX_FLASH_OBJECTS = 64;
inline constexpr int32_t kMaxFlashObjects = MAX_FLASH_OBJECTS;
inline constexpr int32_t kNumGadgetSlots = 9;
inline constexpr int32_t kNumKeyHints = 4;
inline constexpr int32_t kMaxKeyHintTexts = 8;
inline constexpr int32_t kMaxSelectionTexts = 64;
inline constexpr uint32_t kTextBufferSize = 8192;
inline constexpr uint32_t kPlayerTextSize = 95;
inline constexpr uint32_t kSubtitleSize = 384;
inline constexpr int32_t kMaxSubtitleLines = 8;

// The HUD sounds.
inline constexpr int32_t HUD_SOUND_OPENWIN = 0;
inline constexpr int32_t HUD_SOUND_HIDEWIN = 1;
inline constexpr int32_t HUD_SOUND_FOCUSWIN = 2;
inline constexpr int32_t HUD_SOUND_CLICK = 3;

// AI messages the HUD posts: a full-screen mode opened (1) or closed (0); a mini-game started, ended.
inline constexpr uint32_t kAIMessageFullScreen = 67;
inline constexpr uint32_t kAIMessageMiniGameStart = 273;
inline constexpr uint32_t kAIMessageMiniGameEnd = 274;
// Listener messages: a fade ended (first value 1 fade-in, 0 fade-out); a mini-game ended.
inline constexpr uint32_t kMessageFadeEnded = 0xFF000002u;
inline constexpr uint32_t kMessageMiniGameEnded = 0xFF000005u;

// ---- The HUD state ----

enum HudState : int32_t
{
    HUD_STATE_IDLE = 0,
    HUD_STATE_BACKGROUND = 1,
    HUD_STATE_MAP = 3,
    HUD_STATE_MINIGAME = 4,
    HUD_STATE_PLAYER_SELECT = 5,
    // The player control's pad screen (kept as the least state its callers ask).
    HUD_STATE_PAD = 6,
};

extern int32_t s_State;
extern void* s_StateObject;
extern void* s_MiniGameTarget;

// ---- Screen metrics (the virtual layout is 1280 x 720) ----

extern int32_t s_ScreenWidth;
extern int32_t s_ScreenHeight;
extern float s_ScaleX;
extern float s_ScaleY;
extern float s_AspectScale;
extern bool s_WideScreen;

// ---- Resources ----

extern ui::SpriteContainer* s_HudSprites;
extern ui::Sprite* s_Sprites[HUD_NUM_SPRITES];
extern ui::Sprite* s_GadgetIcons[kNumGadgetSlots];
extern const char** s_Strings;
extern int32_t s_Sounds[HUD_NUM_SOUNDS];
extern PixelShader* s_ShaderDiffMod;
extern PixelShader* s_ShaderHudBack;
extern PixelShader* s_ShaderActorRadarClip;
extern VertexShader* s_ShaderCopyRHW;
extern Texture* s_FilterBack;
extern Texture* s_FilterObjective;
extern Texture* s_FilterFailed;
extern Texture* s_FilterLuminance;
extern Texture* s_FootSense;
extern char* s_TextBuffer;

// One selection text of the sense marks, filled each frame.
struct SelectionTextInfo
{
    float x = 0.0f, y = 0.0f;
    uint32_t colour = 0;
    const char* text = nullptr;
};
extern SelectionTextInfo* s_SelectionTextInfo;
extern int32_t s_NumSelectionTexts;

// The index of a name of the table (HudSpriteNames.h), or -1.
int32_t FindSpriteIndex(const char* name);
// The table's sprite of that name (null when absent or not loaded).
ui::Sprite* GetSprite(const char* name);

// ---- Values game code writes and the frame reads (level-start value in brackets) ----

extern float s_CrosshairAlpha;       // [0]
extern float s_CrosshairSizeTarget;  // [1]
extern float s_CrosshairSize;        // [1]
extern float s_CrosshairTargetX;     // [0]
extern float s_CrosshairTargetY;     // [0]
extern float s_CrosshairX;           // [0]
extern float s_CrosshairY;           // [0]
extern uint8_t s_CrosshairKind;      // [0] 0 normal, 1 threat, 2 threat with a turning ring
extern float s_CrosshairProgress;    // [0]
extern float s_HealthShowTime;       // [0]
extern float s_StaminaValue;         // [1]
extern float s_AIAlertValue;         // [0]
extern float s_TimedActionClock;     // [0] carried through saves only
extern float s_DangerPulse;          // [0]
extern float s_DangerLevel;          // [0]
extern float s_DamageFlash;          // [-1]
extern float s_RedTint;              // [0] the level's screen tint alpha, written each frame it shows
extern float s_PictureFade;          // [0]
extern bool s_TakedownActive;        // [false]
extern float s_ThreatRingAngle;

// The crosshair follows the player's aim, once a frame from the player's camera: shown by the aim
// view's blend (0..1) while a weapon is in the hands and hidden without one; widened by a quarter
// while the aim sways with running; its centre moving toward the auto target's screen point (-1..1,
// y downward), or back to the screen's centre without a target.
void FollowAim(bool weaponInHands, float aimBlend, bool swaying, const float* target);

// The frame's own animated values.
extern int32_t s_TaskMarkerIndex;
extern bool s_TaskMarkerForced;
extern float s_TaskMarkerShowTime;
extern float s_TaskMarkerAlpha;
extern int32_t s_TaskMarkerStateId;
extern int32_t s_GadgetPanelState;
extern float s_GadgetPanelAlpha;
extern float s_GadgetPanelFlash;
extern float s_GadgetPanelHold;
extern kavrel::BaseItem* s_WeaponItem;
extern float s_WeaponPanelAlpha;
extern int32_t s_ObjectivePopupState;
extern float s_ObjectivePopupTime;
extern float s_ObjectivePopupPhase;
extern int32_t s_ObjectivePopupCount;
extern int32_t s_ObjectivePopupTextLength;
extern char s_ObjectivePopupTitle[128];
extern const char* s_ObjectivePopupLines[8];
extern bool s_ObjectiveFilterActive;
extern float s_ObjectiveFilterTime;
extern float s_ObjectiveFilterStrength;
extern int32_t s_HeartEffect; // -1 not looked up, -2 missing
extern int32_t s_HeartSound;  // -1 none
extern ui::Sprite* s_FullScreenSprite;
extern const char* s_PendingFullScreenSprite;
extern bool s_PictureShown;
extern bool s_PictureRequested;
extern Texture* s_PendingPicture;
extern bool s_PicturePending;

// ---- Full-screen modes ----

extern bool s_ScoreScreen;
extern uint8_t s_WindowIteration; // 0xFF outside the window loop, 0x80 inside, 0 a close asked
extern bool s_DialogMode;
extern bool s_DialogInstinct;
extern bool s_ExternalCamera;
extern bool s_CursorMode;
extern bool s_SavedControlInput;

using BackgroundDraw = void (*)(bool wide, float gameDt, float uiDt, float aspect);

namespace background
{
extern BackgroundDraw FNDraw;
extern float Fade;
extern float PanelFade;
extern bool Captured;
extern uint32_t LeftColour;
extern uint32_t RightColour;
extern float RingAngle;
} // namespace background

// ---- The screen fade ----

struct FadeState
{
    bool active = false;
    bool fadeOut = false;
    bool hold = false;
    float elapsed = 0.0f;
    float duration = 1.0f;
    float delay = 0.0f;
    uint32_t colour = 0xFF000000u;
    IMessageListener* listener = nullptr;
};
extern FadeState s_Fade;

// ---- The flash list ----

struct FlashObject
{
    uint32_t colour = 0; // RGB in the low three bytes
    float phase = 0.0f;
    INode* node = nullptr;
};
extern FlashObject s_FlashObjects[MAX_FLASH_OBJECTS];
extern int32_t s_NumFlashObjects;

// ---- Per-player records ----

namespace player
{
inline constexpr int32_t MAX_PLAYERS = 3;
}

struct PlayerHud
{
    char text[kPlayerTextSize] = {};
    int8_t priority = 0;
    float fade = 0.0f;
    float timeLeft = 0.0f;
    float flashTime = -12.0f;
    ui::Sprite* icon = nullptr;
    float dangerLevel = 0.0f;
};
extern PlayerHud s_PlayerHud[player::MAX_PLAYERS];

// ---- The decoy, the subtitle and the tip ----

namespace game
{
extern kavrel::BaseEntity* Decoy;
extern float DecoyTime;
extern bool DecoyBlink;
extern bool DecoyFuseEnded;
extern uint8_t DecoyMessageId; // 255: show the key hint; else a HUD string id
extern float DecoyBlinkTimer;
extern float DecoyFlash;
extern float DecoyPulse;
extern char* TipMessage;
extern uint32_t TipMessageCapacity;
extern float TipTime;       // -1 none
extern float TipAnimation;
extern bool TipModal;
extern int32_t TutorialHighlight; // -1 none
extern bool TutorialBlink;
extern float TutorialBlinkTimer;
extern bool DecoyInRange;
} // namespace game

extern char s_SubtitleText[kSubtitleSize];
extern float s_SubtitleTime;
extern bool s_SubtitleExternalOnly;
extern int32_t s_SubtitleLineCount;
extern char* s_SubtitleLines[kMaxSubtitleLines];

// ---- What the HUD asks of the application ----

// The application's record of it (Client/app/GameHud.h), which it fills at start.
using Host = kavrel::HudHost;
inline Host& s_Host = kavrel::g_HudHost;
kavrel::Level* GetActiveLevel();
void PostAppCommand(uint32_t code, int32_t arg);
bool IsUsingPad();

// ---- Module core ----

// Loads the UI configuration (fonts and cursors) and every HUD resource; false only when the file
// cannot be loaded.
bool Initialize(const char* path);
void Shut();
// Whether Initialize has run and Shut has not. Nothing outside the HUD asks: the application
// calls Initialize once at start-up and Shut at exit, in that fixed order, and no other caller
// needs to know.
bool IsInitialized();
// Puts the HUD back to its level-start state.
void ClearAll();
bool SaveState(ISave* save);
bool LoadState(ILoad* load);
// Back to the state of a fresh process (tests only): every static, the window list, the resources
// forgotten without being released.
void ResetForTests();

// ---- The frame ----

void Process(float gameDt, float uiDt);

// ---- Modes ----

void SetCursorMode(bool on);
void SetDialogMode(bool open);
void ShowGameMenu(bool open);
void ShowStartupMenu(bool open);
void ShowScoreMenu(bool open);
void ShowMapScreen(bool open, int32_t tab);
bool ShowPlayerSelect(bool open, void* object);
void SetExternalCameraActive(bool active);
void DrawDialogMode(bool wide, float gameDt, float uiDt, float aspect);
void DrawGameMenu(bool wide, float gameDt, float uiDt, float aspect);
void DrawStartupMenu(bool wide, float gameDt, float uiDt, float aspect);
// Runs the window list inside a background draw; true when a window asked to close the mode.
bool RunWindows(float uiDt);

// ---- Services for game code ----

void StartFadeIn(uint32_t colour, IMessageListener* listener, float seconds);
void StartFadeOut(bool hold, uint32_t colour, float seconds, float delay);
void StopFade();
void UpdateFade(float dt, float letterbox);
void StartScreenFilter(Texture* texture, float seconds, float strength);
void UpdateObjectiveFilter(float dt);

void AddFlashObject(INode* node, uint32_t colour, float phase);
void RemoveFlashObject(INode* node);
int32_t FindFlashObject(INode* node);
void SetFlashObjectColor(int32_t index, uint32_t colour);
void MarkFlashObjectsForSave();
void UpdateFlashObjects(float dt);

// The instinct-found indicator: a found clue sets its strength to 1; it falls by 0.25 a second
// and a pulse round the screen's edge shows it while it is above 0.
extern float s_InstinctFound;
void NotifyInstinctFound();
void UpdateInstinctFound(float dt);

void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority, bool refresh);
void ResetPlayerHud(int32_t playerIndex);
void ResetPlayerMessages();

const char* GetHudString(uint32_t st);
void PlayHudSound(int32_t soundId);
void PlayUiSound(int32_t effectId);
void StopHeartSound();

void OpenWindow(IHudWindow* window);
IHudWindow* GetTopWindow();
void CloseWindow(IHudWindow* window);
// The open windows, first to last (the last is the top one).
ListStructContainer& GetWindowList();

bool IsCursorMode();
int32_t GetMapTab();
void SetAIAlertValue(float value);
bool SetFullScreenSprite(const char* name);
// A HUD effect: an object the HUD owns and deletes through its destructor.
class HudEffect : public ListStruct
{
public:
    virtual ~HudEffect() = default;
};
void AddEffect(HudEffect* effect);
void RemoveEffects();
void SetLevelIndicator(int32_t index, bool on);

// ---- Layout ----

// The screen metrics for the level's own 2D drawing (computed first when no size is known yet).
// The level's loading screen is that drawing, but its file sits in a lower folder than the HUD
// and may not include this header; until the level is handed these values it keeps a scale of
// its own, so nothing calls this yet.
void GetHudScale(float& scaleX, float& scaleY, float& aspectScale, bool& wide);
// Recomputes the metrics from the UI renderer's back buffer and the renderer's aspect setting.
void ComputeScreenMetrics();
// The same for a given size and aspect setting (0 automatic, 2 force 4:3, else force wide).
void ComputeScreenMetrics(int32_t width, int32_t height, int32_t aspectSetting);
void OnDisplayChanged();
void SetFontScale(int32_t font, float factorX, float factorY, float ratio, float aspect);
int32_t WrapText(char* text, int32_t font, int32_t maxWidth, char** lines, int32_t maxLines);
struct TextShape
{
    int32_t maxWidth;
    int32_t height;
};
int32_t WrapTextInShape(char* text, int32_t font, const TextShape* shape, int32_t shapeCount, char** lines,
                        int32_t maxLines);
ui::Sprite* GetHintSprite(int32_t kind);
ui::Sprite* GetArrowSprite(int32_t direction);

// ---- Tips, key hints and the tutorial highlight ----

void SetTipMessage(const char* text, bool modal, float seconds);
void DrawKeyHint(const KeyHint& record, ui::Server* ui, int32_t x, int32_t y, float size, float heightSize, bool wide,
                 int32_t alpha, int32_t mode);
void DrawTutorialHighlight(bool wide, float uiDt, float aspect, float textScale);
void SetTutorialHighlight(int32_t target);

// ---- Item selection list ----

void SetItemSelect(kavrel::BaseItem* const* items, int32_t count, uint32_t code);
void DrawItemSelect(float gameDt, float aspect, bool wide);
bool HasItemSelect();

// ---- Player messages, decoy panel and subtitles ----

void DrawPlayerMessage(int32_t player, float gameDt, float aspect, float& y);
void DrawDecoy(float gameDt);
void SetSubtitle(const char* text, bool externalOnly, float seconds);
float DrawSubtitle(float gameDt, float aspect);

// ---- Key hints and gadget slots ----

void SetKeyHint(int32_t buttonId, const char* const* texts, int32_t n, int32_t selected, bool hidden);
int32_t GetKeyHintNumItems(int32_t buttonId);
void SetKeyHintMenu(int32_t buttonId, int32_t activeMenu, bool menuOpen);
int32_t GetKeyHintActiveMenu(int32_t buttonId);
bool IsKeyHintMenuOpen(int32_t buttonId);
void SetKeyHintProgress(int32_t buttonId, float alpha, float fraction);
void SetKeyHintSprite(int32_t buttonId, int32_t spriteId);
void ResetKeyHints();
void SetGadgets(kavrel::BaseItem* const* items, int32_t selected, bool open);
int32_t GetSelectedGadget();
kavrel::BaseItem* GetSelectedGadgetItem();
kavrel::BaseItem* GetGadgetItem(int32_t index);
bool IsGadgetPanelOpen();
bool HasGadgetAmmoIcon(int32_t index);
void SetGadgetAmmo(int32_t gadget, kavrel::BaseItem* item);
kavrel::BaseItem* GetSelectedEquipItem();
bool HasEquipSelection();

namespace weapon
{
extern int32_t SelectedGadget;
extern kavrel::BaseItem* GadgetItems[kNumGadgetSlots];
extern ui::Sprite* GadgetSprites[kNumGadgetSlots];
} // namespace weapon

// ---- Weapon box, gadget wheel, tip window ----

void DrawGadgetPanel(float gameDt, float aspect, bool wide);
void SetTipButtons(const char* text1, const char* text2, const char* text3, int32_t escapeKind, const int32_t* types);
void DrawTipWindow(float dt, float aspect, bool dialog);

// ---- Radar, health, danger, sense marks ----

void DrawRadar(float dt, float aspect);
void GetRadarViewBox(const Matrix4& view, Box3& box, const Vector3& eye, const Matrix4& projection, float depth);
void DrawHealthPanel(float dt, float aspect, bool wide);
void DrawDangerIndicator(float dt, float aspect);
void DrawSenseMarks(float dt, kavrel::Level* level, float aspect);

// ---- Objective pop-up, task marker, examined picture ----

void ShowObjectivePopup(int32_t kind, int32_t index, const char* text);
void SelectNextTaskMarker();
void SetTaskMarkerForced(bool on);
void RequestPicture(Texture* texture);
void DrawPicture(float dt);

// ---- Map screen ----

namespace map
{
extern bool Enabled;
extern int32_t Floor;
extern int32_t Tab;
} // namespace map

void SetMapFloor(int32_t floor);
void GetMapRect(int32_t* rect, bool full);
void UpdatePlayerSelectInput(float dt, kavrel::BaseActor** characters, int32_t count);
int32_t GetCompanionOrderState(kavrel::BaseActor* character);
void DrawVectorMap(bool wide, float gameDt, float uiDt, float aspect);
void SelectMapTab(int32_t tab);
void DrawObjectives(const int32_t* viewport, float gameDt, float k);
void UpdateObjectivesButtons(const int32_t* viewport, float k);
void DrawObjectiveNotice(float life, float x, float y, bool wide, float k, float angle, const char* title,
                         const char* const* lines, int32_t count, float phase, float scale);
void DrawTrackedObjective(float dt, bool hide);
void DrawCompass(float dt, float k);
void DrawWeaponPanel(float dt, float aspect, bool wide);
void DrawKeyCap(int32_t keyCode, float x, float y, float scale, uint32_t colour);

// ---- Mini-games and the player selection screen ----

void DrawMiniGameFrame(bool wide, float dt, float k);
void DrawPlayerSelect(float dt, float k);
void InitLockPicker();
void ClearLockPicker();
bool StartLockPicker(kavrel::BaseDoor* door, IMessageListener* listener);
void StopMiniGame();
void UpdateLockPicker(float dt, float textScale, bool wide);
void UpdateSafe(float dt, float textScale, bool wide);
bool TryOpenSafe();
void StartElectroGame(uint32_t id, kavrel::BaseActor* player, int32_t pairs, float time, void* trigger);
void UpdateElectroGame(float dt, float textScale, bool wide);

// ---- Menus ----

// The start menu's textures, held only while it can be seen.
void ReleaseStartupMenuResources();
// Opens the menus of the modes (the in-game, start and score menus) as their windows.
void OpenGameMenuWindow();
void OpenStartupMenuWindow();
void OpenScoreMenuWindow();
float GetYawDifference(const Vector3& a, const Vector3& b);

// ---- What the player's control sets and reads back: the action buttons, the weapon hint and
// choice, the quick-select list, the gadget bar, the sniper scope and the lock picker. ----

inline constexpr int32_t kNumActionButtons = 4;
inline constexpr int32_t kMaxButtonLabels = 8;

// Action buttons 0..3. A selection below 0 is none; it is clamped to count - 1, or to count when
// the button keeps a position past its end. Ids of 4 and more are refused (false).
bool SetActionButton(int32_t button, const char* const* labels, int32_t count, int32_t selected, bool keepPast);
int32_t GetActionButtonSelection(int32_t button);
int32_t GetActionButtonCount(int32_t button);
bool IsActionButtonKept(int32_t button);
void ClearActionButtons();
void SetActionButtonValue(int32_t button, float value, float dial);
void SetActionButtonPad(int32_t button, char pad);

void SetWeaponHint(int32_t stringIndex);
int32_t GetWeaponHint();

// The weapon choice panel.
void ShowWeaponChoice(const void* const* items, int32_t count, int32_t selected);
bool IsWeaponChoiceShown();
const void* GetWeaponChoiceSelected();
void WeaponChoiceStep(bool next);
void CloseWeaponChoice();

// The quick-select list.
int32_t GetQuickSelectIndex();
int32_t GetQuickSelectCount();
void QuickSelect(int32_t group, int32_t index, bool show);

// The gadget bar.
void SetGadgetSlot(int32_t slot, const void* item);
const void* GetGadgetSlot(int32_t slot);
int32_t GetSelectedGadgetSlot();
void SelectGadgetSlot(int32_t slot, bool show);
uint32_t GetGadgetPadBits();
void ClearGadgetPadBits();
void SetDecoyInRange(bool inRange);
bool IsDecoyInRange();

// The sniper scope.
void SetSteadyAim(bool steady);
bool IsSteadyAim();
int32_t GetScopeState();
float GetScopeZoom();
void SetScopeMarkFade(float value);
float GetScopeMarkFade();

// The lock-picking game: false when it cannot start (the HUD not idle, a door and a listening
// control needed). While it runs the HUD is in HUD_STATE_MINIGAME.
bool StartLockPick(void* door, void* control);
// What the game's end sends to its control with message 0xff000005 (a pointer to this record).
struct LockPickEnd
{
    int32_t result = 0; // non-zero: the lock was opened
    void* door = nullptr;
};
// Ends the running game with the result: an opened lock unlocks the door, the state goes back to
// idle and the control hears the end. False when no game runs.
bool EndLockPick(int32_t result);
// The door of the running game, or null.
void* GetLockPickDoor();
// The subtitle shown, or "".
const char* GetSubtitle();

} // namespace Vesk::hud
