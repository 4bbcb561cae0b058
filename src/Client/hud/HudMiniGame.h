// What the HUD's mini-games share beyond Hud.h: the mini-game state (which game runs, its
// listener, its door, the player's health at its start), the lock-pick models and the pin table,
// the state of the lock, the safe and the circuit, and the helpers the three use (sounds by name,
// the pad's rumble, the models' close-up). Main thread only.
#pragma once

#include "Client/hud/HudInternal.h"

#include <cstdint>

namespace Vesk
{
class VmfModelContext;
class InputXPad;
} // namespace Vesk

namespace Vesk::hud
{

// The mini-game ids.
inline constexpr uint32_t kMiniGameLock = 0x4C4F434Bu;    // 'LOCK'
inline constexpr uint32_t kMiniGameSafe = 0x53414645u;    // 'SAFE'
inline constexpr uint32_t kMiniGameElectro = 0x454C4543u; // 'ELEC'

// The running mini-game (0 none), the listener told of a lock's or safe's end (may be null) and
// the player's health when the game began.
extern uint32_t s_MiniGame;
extern IMessageListener* s_MiniGameListener;
extern int32_t s_MiniGameHealth;

// Plays a sound by name through its cached id: -2 not looked up yet (looked up now), -1 not found
// (not looked up again).
void PlayCachedSound(const char* name, int32_t& id);

namespace pin
{
inline constexpr int32_t kNumPositions = 16;
inline constexpr int32_t kMaxPins = 5;
inline constexpr float kSetHeight = 0.28f;
// The highest lift of a pin that is not the one to set, by position.
extern const float kShearLimits[kNumPositions];

struct Entry
{
    int32_t lockMesh = -1; // "l_%02d" of the lock model
    int32_t pinMesh = -1;  // "p_%02d" of the pin model
    float value = 0.0f;    // a lock pin's rise; a safe stage's wheel value
};

extern kavrel::BaseDoor* Door;
extern int32_t NumAllocated;
extern Entry Pins[kNumPositions];

// The lock-pick models (null when not loaded) and the lock model's named meshes (-1 absent).
struct Models
{
    VmfModelContext* lock = nullptr;
    VmfModelContext* pins = nullptr;
    VmfModelContext* rotors[4] = {};
    VmfModelContext* code = nullptr;
    int32_t rotor = -1, cylinder = -1, pick = -1, tension = -1, codeMesh = -1;
};
extern Models g_Models;

// The sounds by index: 0 "safe_rotate" .. 7 "lockpick_start".
enum Sound : int32_t
{
    SOUND_SAFE_ROTATE,
    SOUND_SAFE_FORWARD,
    SOUND_SAFE_OPEN,
    SOUND_LOCK_ROTATE,
    SOUND_LOCK_ERROR,
    SOUND_LOCK_RIGHT,
    SOUND_LOCK_OPEN,
    SOUND_LOCK_START,
    NUM_SOUNDS,
};
// Plays a sound by index, looking it up by name on first use (a name not found is not looked up
// again); every request is counted in SoundRequests whether or not the sound exists.
void PlaySound(int32_t sound);
extern int32_t SoundRequests[NUM_SOUNDS];
} // namespace pin

namespace safe
{
inline constexpr int32_t MAX_STAGES = 4;
}

// The lock's state.
struct LockState
{
    enum Phase : uint32_t
    {
        PHASE_SETTING = 0x1,
        PHASE_SLIDING = 0x2,
        PHASE_OPEN = 0x4,
    };
    int32_t current = 0; // LockpickCurrent: the pick's position
    int32_t sequence[pin::kMaxPins] = {};
    int32_t done = 0;
    int32_t target = 0;
    float shownAngle = 0.0f;
    float press = 0.0f;
    float time = 0.0f;
    uint32_t phase = 0;
    float pickWobble[2] = {}, pickWobbleTarget[2] = {};
    float tensionWobble[2] = {}, tensionWobbleTarget[2] = {};
    bool errorLatch = false;
    bool rumbleLatch = false;
    float repeatTime = 0.0f; // the held move's repeat and the wheel's pace
    float lift[pin::kNumPositions] = {};
};
extern LockState s_Lock;

// The safe's state (its wheel values are the pin table's floats).
struct SafeState
{
    float freePlay[safe::MAX_STAGES] = {};
    float moveTimer[safe::MAX_STAGES] = {};
    bool moved[safe::MAX_STAGES] = {};
    bool solved[safe::MAX_STAGES] = {};
    float dialTarget = 0.0f;
    float dialPosition = 0.0f;
    float stickX[10] = {}, stickY[10] = {};
    int32_t samples = 0;
    float lastStick = 0.0f;
    bool tracking = false;
    float gain = 1.0f;
    float holdLeft = 0.0f, holdRight = 0.0f;
    bool heldLeft = false, heldRight = false, heldAction = false;
    float rotateSoundTimer = 0.0f;
};
extern SafeState s_Safe;

// The circuit game's state.
struct ElectroNode
{
    int16_t x = 0, y = 0;
    uint16_t flags = 0; // 0x1 selected, 0x2 connected
    uint16_t kind = 0;
    float pulse = 0.0f;
};
struct ElectroState
{
    static constexpr int32_t kMaxNodes = 10;
    uint32_t id = 0xFFFFFFFFu; // owes a result while not 0xFFFFFFFF
    void* callback = nullptr;   // the trigger, or null
    int32_t pairs = 0;
    float limit = 0.0f, remaining = 0.0f, appearance = 0.0f;
    ElectroNode nodes[kMaxNodes];
    int32_t hovered = -1;
    int16_t selected = -1;
    float cursor[2] = {};
    kavrel::BaseActor* player = nullptr;
    // Sounds: 0 "es_focus", 1 "es_click", 2 "es_bad", 3 "es_connect"; their cached ids and how
    // often each was asked for.
    int32_t soundIds[4] = {-2, -2, -2, -2};
    int32_t soundRequests[4] = {};
};
extern ElectroState s_Electro;
// The circuit's board cells (x, y at scale 1).
extern const int16_t kElectroCells[30][2];

// ---- Shared steps ----

// The HUD enters its mini-game state with this game.
void EnterMiniGame(uint32_t id, kavrel::BaseDoor* door, IMessageListener* listener);
// The end of a lock or safe: the world's tint back, HUD idle, no game, listener or door, "r_ssao"
// on.
void EndMiniGame();
// Tells the listener (if any) of a lock's or safe's end, then ends it; an opened one unlocks its
// door first.
void FinishLockOrSafe(bool opened);
// The level's player, or null.
kavrel::BaseActor* MiniGamePlayer();
// The player has lost more than 64 health points since the game began.
bool PlayerHurtTooMuch();
// The door is no longer locked and closed (or there is none).
bool DoorGone();
bool FastLockPick();
void SetSsao(bool on);
// The pad while one is in use, else null.
InputXPad* MiniGamePad();
void Rumble(float left, float right, float seconds);
// The key of the settings' key configuration (0 none): 'KFRD', 'KBRD', 'KLEF', 'KRIT', 'KACT'.
uint16_t ConfigKey(uint32_t id);
// A key or button held this frame.
bool KeyHeld(uint16_t code);

// Starts the lock with n pins, the safe with n stages and a seed (-1 none).
void StartLock(int32_t pins);
void StartSafe(int32_t stages, int32_t seed);
// Stops the circuit game (no player given).
void StopElectroGame();

// The close-up viewport of the lock and the safe.
struct MiniGameViewport
{
    float left, top, width, height;
};
MiniGameViewport GetMiniGameViewport(float textScale, bool wide);
// Draws models into the viewport: the camera at the distance on the z axis looking at the
// origin, one directional light of the grey, the models with their tints (kNeutralTint for none).
void DrawMiniGameModels(const MiniGameViewport& view, float textScale, float distance, float lightGrey,
                        VmfModelContext* const* models, const uint32_t* tints, int32_t count);

// Back to the state of a fresh process (tests).
void ResetMiniGames();

} // namespace Vesk::hud
