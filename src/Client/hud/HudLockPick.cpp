// Lock picking: the lock-pick models (the pin lock, its pins, the safe's wheels and dial), the pin
// lock's game (the pick worked around 16 positions, the pin to set pushed past its shear height,
// a wrong position stopped at its limit) and the close-up the lock and the safe are drawn in.
#include "Client/hud/HudMiniGame.h"

#include "Client/characters/BaseDoor.h"
#include "Client/hud/HudUtils.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Core/Rand.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UIServer.h"
#include "Visibility/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Vesk::hud
{

namespace pin
{
// Runs the pin lock game and draws mini-game models in a close-up. InitLockPicker loads the models
// and looks up their meshes, StartLock draws a random order of pins, and UpdateLockPicker then
// advances the game each frame. Play goes from sliding a pin in, through free input with no phase
// bit set, to setting the pin, and repeats until the last one opens the lock. Input, phase timers
// and mesh poses meet in s_Lock, pin::Pins and pin::g_Models, so the order of steps within a frame
// matters.
const float kShearLimits[kNumPositions] = {0.189f, 0.219f, 0.222f, 0.194f, 0.195f, 0.222f, 0.188f, 0.197f,
                                           0.218f, 0.223f, 0.225f, 0.222f, 0.194f, 0.222f, 0.193f, 0.225f};
Models g_Models;
} // namespace pin

LockState s_Lock;

namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr const char* kLockModel = "models:Helpers\\zamok.vmf";
constexpr const char* kPinModel = "models:Helpers\\zamok_pin.vmf";
constexpr const char* kRotorModel = "models:Helpers\\safe_rotor.vmf";
constexpr const char* kCodeModel = "models:Helpers\\safe_code.vmf";
constexpr uint32_t kLoadFlags = 8;
// Serves as both the height a pin slides down from and the time value at which the slide ends. The
// timer runs at half speed, so with dt in seconds the slide takes 0.3 s.
constexpr float kSlideLift = 0.15f;
constexpr float kRepeat = 0.15f;

float Random01()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

// The caller owns the returned context and must delete it. A failed load frees the context here
// and gives null.
VmfModelContext* LoadModel(const char* path)
{
    auto* context = new VmfModelContext();
    if (!context->Load(path, kLoadFlags))
    {
        delete context;
        return nullptr;
    }
    context->PrepareSkins();
    context->SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
    return context;
}

int32_t FindMesh(const VmfModelContext* model, const char* name)
{
    return model != nullptr && model->GetModel() != nullptr ? model->GetModel()->FindMesh(name) : -1;
}

// Each pose or visibility change passes through this test, so a mesh that FindMesh reported as -1
// is skipped without an error.
bool ValidMesh(const VmfModelContext* model, int32_t mesh)
{
    return model != nullptr && model->GetModel() != nullptr && mesh >= 0 && mesh < model->GetModel()->GetNumMeshes();
}

// Checks nothing itself; callers must have passed ValidMesh for the same model and index.
const Matrix4& RestMatrix(const VmfModelContext* model, int32_t mesh)
{
    return model->GetModel()->GetMesh(0, mesh)->m_RestMatrix;
}

// The mesh's own matrix: its rest matrix turned about its own z axis and moved along its own y.
void PoseMesh(VmfModelContext* model, int32_t mesh, float turn, float lift)
{
    if (!ValidMesh(model, mesh))
        return;
    Matrix4 own;
    own.SetRotationZ(turn);
    own.SetTranslationPart(Vector3(0.0f, lift, 0.0f));
    model->EnableMeshTransform(mesh, true);
    // The pose is built from the rest matrix each time, so repeated calls replace the last pose
    // and do not add up.
    own.Multiply(RestMatrix(model, mesh), model->m_LocalTransforms[mesh]);
}

void ShowMesh(VmfModelContext* model, int32_t mesh, bool on)
{
    if (ValidMesh(model, mesh))
        model->EnableMesh(mesh, on);
}

float NormalAngle(float a)
{
    // The remainder keeps the sign of a, so a negative angle needs one more full turn: -90 degrees
    // becomes 270.
    a = std::fmod(a, 2.0f * kPi);
    return a < 0.0f ? a + 2.0f * kPi : a;
}

// The pick's start position for the target: never on it (with "cl_fastlockpick" on it).
int32_t StartPosition(int32_t target)
{
    if (FastLockPick())
        return target;
    const int32_t r = Rand() % 6;
    // With r from 0 to 5 the result lies some way off the target: target 0 gives 9 to 14, target
    // 15 gives 1 to 6. Targets 5 to 7 can hit themselves, as target 7 does with r = 5, and are
    // then moved on by one to 8.
    int32_t v = std::abs(r - target + 9);
    if (v == target)
        ++v;
    return v % pin::kNumPositions;
}

void RollWobble()
{
    LockState& l = s_Lock;
    // The difference of two random numbers lies between -1 and 1 and favours small values, so here
    // the pick tilts by up to 11 degrees either way. Just the targets change; UpdateLockPicker
    // eases the tools towards them.
    l.pickWobbleTarget[0] = (Random01() - Random01()) * 0.19198621809482574f;
    l.pickWobbleTarget[1] = (Random01() - Random01()) * 0.10471975803375244f;
    l.tensionWobbleTarget[0] = (Random01() - Random01()) * 0.15707963705062866f;
    l.tensionWobbleTarget[1] = (Random01() - Random01()) * 0.0872664600610733f;
}

// The pick moves by one position either way (positions wrap).
void MovePick(int32_t step)
{
    LockState& l = s_Lock;
    // Adding the number of positions keeps the remainder from going negative: from 0, a step of -1
    // gives 15.
    l.current = (l.current + step + pin::kNumPositions) % pin::kNumPositions;
    l.press = 0.0f;
    RollWobble();
    pin::PlaySound(pin::SOUND_LOCK_ROTATE);
}

// The pick's position, clamped into the lock (reported when it was outside).
int32_t Current()
{
    LockState& l = s_Lock;
    if (!VESK_HUD_CHECK(l.current >= 0 && l.current < pin::kNumPositions,
                        "LockpickCurrent >= 0 && LockpickCurrent < 16"))
        l.current = std::clamp(l.current, 0, pin::kNumPositions - 1);
    return l.current;
}

void CancelLock()
{
    FinishLockOrSafe(false);
}

void NextPin()
{
    LockState& l = s_Lock;
    pin::Models& m = pin::g_Models;
    // The finished pin is hidden before the target changes, while its index is still at hand.
    ShowMesh(m.pins, pin::Pins[l.target].pinMesh, false);
    ++l.done;
    // This test comes before the sequence is read, so no entry past the chosen pins is used as a
    // target.
    if (l.done >= pin::NumAllocated)
    {
        // The phase is replaced and the timer restarted, because the opening swing is computed
        // from the time alone.
        l.phase = LockState::PHASE_OPEN;
        l.time = 0.0f;
        ShowMesh(m.lock, m.pick, false);
        ShowMesh(m.lock, m.tension, false);
        pin::PlaySound(pin::SOUND_LOCK_OPEN);
        return;
    }
    l.target = l.sequence[l.done];
    // The new pin shows lifted from its first frame; the slide then lowers it into place.
    ShowMesh(m.pins, pin::Pins[l.target].pinMesh, true);
    PoseMesh(m.pins, pin::Pins[l.target].pinMesh, 0.0f, kSlideLift);
    // The bit is added to the phase, so the caller must already have cleared the setting bit and
    // zeroed the timer the slide counts on.
    l.phase |= LockState::PHASE_SLIDING;
    l.current = StartPosition(l.target);
    RollWobble();
}

float Toward(float value, float target, float step)
{
    // Stops exactly on the target instead of passing it; the step must not be negative.
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

// Reads the frame's input (phase 0 only); false when the game was cancelled.
bool LockInput(float dt, bool aligned)
{
    LockState& l = s_Lock;
    int32_t step = 0;
    bool pushing = false;
    // The repeat's pace, with a little slack for the sum of frame times.
    l.repeatTime = l.repeatTime - dt > 1e-5f ? l.repeatTime - dt : 0.0f;
    // With a pad present the keyboard and mouse are not read at all.
    if (InputXPad* pad = MiniGamePad())
    {
        const auto& g = pad->m_State.Gamepad;
        if ((pad->m_Released & InputXPad::BUTTON_B) != 0)
        {
            CancelLock();
            return false;
        }
        // Pushing needs the pick to have finished turning, and while it lasts no step is read, so
        // the pick cannot leave a position under pressure.
        pushing = (g.wButtons & InputXPad::BUTTON_A) != 0 && aligned;
        if (!pushing)
        {
            const float sx = float(g.sThumbLX), sy = float(g.sThumbLY);
            // The stick must be far out and also clearly up or down: 20000 across and 10000 up is
            // long enough but too flat, and gives no step.
            const bool stick = std::sqrt(sx * sx + sy * sy) > 20000.0f && std::fabs(sy) > 16000.0f;
            // The D-pad acts on release, one step for each press, and does not wait for the repeat
            // time.
            if ((pad->m_Released & InputXPad::DPAD_UP) != 0)
                step = 1;
            else if ((pad->m_Released & InputXPad::DPAD_DOWN) != 0)
                step = -1;
            else if (g.bLeftTrigger > 128 && l.repeatTime <= 0.0f)
                step = 1;
            else if (g.bRightTrigger > 128 && l.repeatTime <= 0.0f)
                step = -1;
            else if (stick && l.repeatTime <= 0.0f)
                step = sy > 0.0f ? 1 : -1;
            // Held controls step again after this wait, which keeps the pick from moving on every
            // frame.
            if (step != 0 && (stick || g.bLeftTrigger > 128 || g.bRightTrigger > 128))
                l.repeatTime = kRepeat;
            // Letting go of the stick and both triggers ends the wait, so a fresh press acts at
            // once.
            if (!stick && g.bLeftTrigger <= 128 && g.bRightTrigger <= 128)
                l.repeatTime = 0.0f;
        }
        // Releasing A lets the next push at a wrong position rumble again.
        if ((g.wButtons & InputXPad::BUTTON_A) == 0)
            l.rumbleLatch = false;
    }
    else
    {
        const uint16_t key = menu::LastKey();
        if (key == kKeyEscape)
        {
            CancelLock();
            return false;
        }
        pushing = (KeyHeld(DIK_RIGHT) || KeyHeld(ConfigKey(0x4B524954u)) || menu::LeftDown()) && aligned;
        if (!pushing)
        {
            const int32_t wheel = g_sgInputServer != nullptr ? g_sgInputServer->m_MouseWheel : 0;
            // The test for 0 keeps a frame without a key from matching a configured key that is
            // itself 0.
            if (key == DIK_UP || (key != 0 && key == ConfigKey(0x4B465244u)))
                step = 1;
            else if (key == DIK_DOWN || (key != 0 && key == ConfigKey(0x4B425244u)))
                step = -1;
            else if (wheel != 0 && l.repeatTime <= 0.0f)
            {
                step = wheel > 0 ? 1 : -1;
                l.repeatTime = kRepeat;
            }
        }
    }
    // The press grows with time up to the set height and sinks back at the same rate when
    // released. A step drops it to 0 at once through MovePick.
    if (pushing)
        l.press = std::min(l.press + dt, pin::kSetHeight);
    else if (step != 0)
        MovePick(step);
    else
        l.press = std::max(l.press - dt, 0.0f);
    return true;
}

} // namespace

// ---- Models ----

void InitLockPicker()
{
    pin::Models& m = pin::g_Models;
    // The lock model marks the set as loaded, so repeated calls return here.
    if (m.lock != nullptr)
        return;
    m.lock = LoadModel(kLockModel);
    m.pins = m.lock != nullptr ? LoadModel(kPinModel) : nullptr;
    if (m.lock == nullptr || m.pins == nullptr)
    {
        LogPrintf("WARNING: Failed to load lockpick model <%s>", m.lock == nullptr ? kLockModel : kPinModel);
        // Clearing the pointer lets a later call try again. The pins are null on either path into
        // this block, so nothing else is left over.
        delete m.lock;
        m.lock = nullptr;
        return;
    }
    m.rotor = FindMesh(m.lock, "rotor");
    m.cylinder = FindMesh(m.lock, "Cylinder05");
    m.pick = FindMesh(m.lock, "ot_1");
    m.tension = FindMesh(m.lock, "ot_2");
    char name[16];
    // Position 3 looks up "l_03" in the lock model and "p_03" in the pin model, so both meshes
    // share one index.
    for (int32_t i = 0; i < pin::kNumPositions; ++i)
    {
        std::snprintf(name, sizeof(name), "l_%02d", i);
        pin::Pins[i].lockMesh = FindMesh(m.lock, name);
        std::snprintf(name, sizeof(name), "p_%02d", i);
        pin::Pins[i].pinMesh = FindMesh(m.pins, name);
    }
    bool rotors = true;
    for (VmfModelContext*& r : m.rotors)
    {
        r = LoadModel(kRotorModel);
        // Loading goes on after a failure. A missing rotor leaves the lock's models in place and
        // skips just the code model.
        rotors = rotors && r != nullptr;
    }
    if (!rotors)
    {
        LogPrintf("WARNING: Failed to load safe rotor <%s>..", kRotorModel);
        return;
    }
    m.code = LoadModel(kCodeModel);
    if (m.code == nullptr)
    {
        LogPrintf("WARNING: Failed to load safe code <%s>..", kCodeModel);
        return;
    }
    m.codeMesh = FindMesh(m.code, "code");
}

void ClearLockPicker()
{
    pin::Models& m = pin::g_Models;
    delete m.lock;
    delete m.pins;
    for (VmfModelContext* r : m.rotors)
        delete r;
    delete m.code;
    // Resetting the pointers after the deletes lets InitLockPicker load again, and the -1 indices
    // below make ValidMesh refuse the old meshes.
    m = pin::Models();
    for (pin::Entry& e : pin::Pins)
        e.lockMesh = e.pinMesh = -1;
}

// ---- The pin lock ----

void StartLock(int32_t pins)
{
    LockState& l = s_Lock;
    pin::Models& m = pin::g_Models;
    // A full reset drops the phase, timers and latches of an earlier game; the loop below does the
    // same for the meshes.
    l = LockState();
    for (int32_t i = 0; i < pin::kNumPositions; ++i)
    {
        PoseMesh(m.lock, pin::Pins[i].lockMesh, 0.0f, 0.0f);
        ShowMesh(m.pins, pin::Pins[i].pinMesh, false);
        pin::Pins[i].value = 0.0f;
    }
    // At least one pin is kept, because the first entry of the sequence becomes the target
    // unconditionally.
    pin::NumAllocated = std::clamp(pins, 1, pin::kMaxPins);
    int32_t free[pin::kNumPositions];
    for (int32_t i = 0; i < pin::kNumPositions; ++i)
        free[i] = i;
    int32_t left = pin::kNumPositions;
    for (int32_t i = 0; i < pin::NumAllocated; ++i)
    {
        const int32_t k = Rand() % left;
        l.sequence[i] = free[k];
        // The last free entry fills the gap, so no position is drawn twice: if slot 3 is drawn
        // first, it then holds 15 and 15 entries remain.
        free[k] = free[--left];
    }
    l.target = l.sequence[0];
    l.phase = LockState::PHASE_SLIDING;
    RollWobble();
    ShowMesh(m.pins, pin::Pins[l.target].pinMesh, true);
    PoseMesh(m.pins, pin::Pins[l.target].pinMesh, 0.0f, kSlideLift);
    // This must follow the choice of target, since the start position is derived from it.
    l.current = StartPosition(l.target);
    ShowMesh(m.lock, m.pick, true);
    ShowMesh(m.lock, m.tension, true);
    pin::PlaySound(pin::SOUND_LOCK_START);
}

MiniGameViewport GetMiniGameViewport(float textScale, bool wide)
{
    const float W = float(s_ScreenWidth), Hs = float(s_ScreenHeight);
    const float k = wide ? 1.0f : 1.1f;
    MiniGameViewport v;
    v.left = 0.2578125f * W;
    v.top = 0.09305555f * Hs * (wide ? 1.0f : 1.3f);
    v.width = W / 1280.0f * k * 556.0f;
    // The screen height cancels out, leaving W / 1280 * textScale * k * 504. A wide 1920 x 1080
    // screen with text scale 1 gives a view of 834 x 756. An unset screen size gives 0, which
    // DrawMiniGameModels refuses to draw.
    v.height = W > 0.0f && Hs > 0.0f ? 0.5625f / (Hs / W) * Hs / 720.0f * textScale * k * 504.0f : 0.0f;
    return v;
}

void UpdateLockPicker(float dt, float textScale, bool wide)
{
    LockState& l = s_Lock;
    pin::Models& m = pin::g_Models;
    if (s_MiniGame != kMiniGameLock)
        return;
    const MiniGameViewport view = GetMiniGameViewport(textScale, wide);
    const int32_t current = Current();

    // The pick turns towards its position.
    float target = NormalAngle(float(current) * kPi / 8.0f);
    l.shownAngle = NormalAngle(l.shownAngle);
    // One angle gains a full turn so that the pick takes the shorter way. From position 15 to 0
    // the target becomes 360 degrees, and the pick turns 22.5 degrees forward instead of 337.5
    // back.
    if (std::fabs(target - l.shownAngle) > kPi)
    {
        if (target < l.shownAngle)
            target += 2.0f * kPi;
        else
            l.shownAngle += 2.0f * kPi;
    }
    // One position takes an eighth of a second at the normal speed, and half that while a new pin
    // slides in.
    l.shownAngle = Toward(l.shownAngle, target, ((l.phase & LockState::PHASE_SLIDING) != 0 ? 2.0f : 1.0f) * kPi * dt);
    const bool aligned = std::fabs(l.shownAngle - target) < 0.01f;

    // Input counts only while no phase bit is set. False means the game was cancelled, so the rest
    // of the frame is skipped.
    if (l.phase == 0 && !LockInput(dt, aligned))
        return;
    // Once the lock is opening the game is already won, and losing the door or being hurt no
    // longer cancels it.
    if ((l.phase & LockState::PHASE_OPEN) == 0 && (DoorGone() || PlayerHurtTooMuch()))
    {
        CancelLock();
        return;
    }
    if ((l.phase & LockState::PHASE_SLIDING) != 0)
    {
        l.time += 0.5f * dt;
        const float f = std::min(l.time / kSlideLift, 1.0f);
        PoseMesh(m.pins, pin::Pins[l.target].pinMesh, 0.0f, kSlideLift * (1.0f - f));
        if (l.time >= kSlideLift)
        {
            l.phase &= ~LockState::PHASE_SLIDING;
            l.time = 0.0f;
            for (pin::Entry& e : pin::Pins)
                e.value = 0.0f;
        }
    }
    else if ((l.phase & LockState::PHASE_SETTING) != 0)
    {
        // The timer runs at half speed: the push is held until 0.07, then the pin rises by up to
        // 0.15, the height the next one slides in from.
        l.time = std::min(l.time + 0.5f * dt, 0.22f);
        if (l.time <= 0.07f)
            l.press = pin::kSetHeight;
        else
        {
            PoseMesh(m.pins, pin::Pins[l.target].pinMesh, 0.0f, l.time - 0.07f);
            // The lower bound cancels the 0.125 that the pin loop adds at the pick's position, so
            // the lock mesh comes back to rest.
            l.press = std::max(l.press - 2.0f * dt, -0.125f);
        }
        if (l.time >= 0.22f)
        {
            l.phase &= ~LockState::PHASE_SETTING;
            l.time = 0.0f;
            l.press = 0.0f;
            pin::Pins[l.target].value = 0.0f;
            // NextPin comes last, because it starts a new phase from the cleared bit and the
            // zeroed timer.
            NextPin();
        }
    }
    else if ((l.phase & LockState::PHASE_OPEN) != 0)
    {
        // The sine takes the cylinder 35 degrees out and back within half a period, about 0.63 s,
        // and then the game ends as won.
        l.time += 5.0f * dt;
        PoseMesh(m.lock, m.cylinder, std::sin(l.time) * 0.61086524f, 0.0f);
        if (l.time > kPi)
        {
            FinishLockOrSafe(true);
            return;
        }
    }

    // The tools' wobble.
    for (int32_t i = 0; i < 2; ++i)
        l.pickWobble[i] = Toward(l.pickWobble[i], l.pickWobbleTarget[i], kPi / 2.0f * dt);
    l.tensionWobble[0] = Toward(l.tensionWobble[0], l.tensionWobbleTarget[0], kPi / 2.0f * dt);
    // While the press is at 0.01 or more the tool leans to a fixed 8 degrees instead of its random
    // tilt.
    l.tensionWobble[1] = Toward(l.tensionWobble[1], l.press < 0.01f ? l.tensionWobbleTarget[1] : -0.13962634f,
                                kPi / 2.0f * dt);

    // The pins.
    const bool pickActs = (l.phase & (LockState::PHASE_SLIDING | LockState::PHASE_OPEN)) == 0;
    const bool padA = MiniGamePad() != nullptr && (MiniGamePad()->m_State.Gamepad.wButtons & InputXPad::BUTTON_A) != 0;
    // The error sound can play again once the press has almost gone, so one long push sounds once.
    if (l.press < 0.05f)
        l.errorLatch = false;
    for (int32_t i = 0; i < pin::kNumPositions; ++i)
    {
        float& rise = pin::Pins[i].value;
        const bool under = i == l.current;
        // The pin above the pick rises to 0.125 before any push is added, and the others sink back
        // to 0.
        rise = under && pickActs ? std::min(rise + dt, 0.125f) : std::max(rise - dt, 0.0f);
        float lift = rise + (under ? l.press : 0.0f);
        if (under && i == l.target && (l.phase & LockState::PHASE_OPEN) == 0)
        {
            if (lift > pin::kSetHeight)
                lift = pin::kSetHeight;
            // Only free play starts the setting phase, so a pin held at its set height during that
            // phase does not trigger it again.
            if (l.phase == 0 && lift >= pin::kSetHeight)
            {
                l.phase = LockState::PHASE_SETTING;
                l.time = 0.0f;
                l.press = pin::kSetHeight - rise;
                Rumble(0.1f, 0.3f, 0.2f);
                pin::PlaySound(pin::SOUND_LOCK_RIGHT);
            }
        }
        else if (under && lift > pin::kShearLimits[i])
        {
            // At position 0, with the full rise of 0.125, the lift stops at 0.189, which is a
            // press of 0.064. The latches keep the rumble and the sound from repeating on each
            // frame.
            lift = pin::kShearLimits[i];
            if (padA && !l.rumbleLatch)
            {
                Rumble(0.5f, 0.5f, 0.1f);
                l.rumbleLatch = true;
            }
            if (!l.errorLatch)
            {
                pin::PlaySound(pin::SOUND_LOCK_ERROR);
                l.errorLatch = true;
            }
        }
        l.lift[i] = lift;
        PoseMesh(m.lock, pin::Pins[i].lockMesh, 0.0f, lift);
    }

    // The rotor carries the pick; the tools wobble about it.
    PoseMesh(m.lock, m.rotor, l.shownAngle, 0.0f);
    if (ValidMesh(m.lock, m.pick))
    {
        Matrix4 turn, own;
        // The third angle grows with the press, so the pick visibly tips as the player pushes.
        turn.SetRotation(l.pickWobble[0], l.pickWobble[1], l.press * kPi / 2.0f);
        turn.Multiply(RestMatrix(m.lock, m.pick), own);
        m.lock->EnableMeshTransform(m.pick, true);
        m.lock->m_LocalTransforms[m.pick] = own;
    }
    if (ValidMesh(m.lock, m.tension))
    {
        Matrix4 turn;
        turn.SetRotation(l.tensionWobble[0], l.tensionWobble[1], 0.0f);
        m.lock->EnableMeshTransform(m.tension, true);
        turn.Multiply(RestMatrix(m.lock, m.tension), m.lock->m_LocalTransforms[m.tension]);
    }

    // The close-up.
    if (m.lock->GetModel() == nullptr)
        return;
    const float* box = m.lock->GetModel()->m_BBox;
    // The box holds the three minima first and then the three maxima, so each axis pairs entries
    // three apart.
    const Vector3 centre((box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f);
    const Vector3 half((box[3] - box[0]) * 0.5f, (box[4] - box[1]) * 0.5f, (box[5] - box[2]) * 0.5f);
    Matrix4 move, turn, world;
    move.SetTranslation(Vector3(-centre.x, -centre.y, -centre.z));
    turn.SetRotationY(0.3490658f);
    // The model is centred on the origin before it is turned, so it turns about its middle. Both
    // models use this one matrix, which keeps the pins lined up with the lock.
    move.Multiply(turn, world);
    m.lock->UpdateTransforms(world);
    m.pins->UpdateTransforms(world);
    // The distance follows half the box's diagonal: a length of 10 gives 24.3 on screens at least
    // 800 wide and 27 on narrower ones.
    const float distance = half.GetLength() * 1.35f * (s_ScreenWidth > 799 ? 1.8f : 2.0f);
    VmfModelContext* models[2] = {m.lock, m.pins};
    const uint32_t tints[2] = {kNeutralTint, kNeutralTint};
    DrawMiniGameModels(view, textScale, distance, 1.0f, models, tints, 2);
}

// ---- The close-up ----

void DrawMiniGameModels(const MiniGameViewport& view, float textScale, float distance, float lightGrey,
                        VmfModelContext* const* models, const uint32_t* tints, int32_t count)
{
    ui::Server* ui = ui::g_sgUI;
    RenderServer* rs = g_pRenderSg;
    RenderManager* manager = rs != nullptr ? rs->GetRenderManager() : nullptr;
    IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
    // This leaves before any device state has changed, so nothing needs restoring.
    if (ui == nullptr || manager == nullptr || device == nullptr || view.width < 1.0f || view.height < 1.0f)
        return;
    // The UI's scene is closed around the 3D drawing and begun again at the end, after the
    // viewport and depth test are put back.
    ui->EndScene(false);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    if (!ui->m_bDepthCleared)
        ui->ClearDepth();
    rs->SetTexture(0, nullptr);
    D3DVIEWPORT9 saved = {};
    device->GetViewport(&saved);
    D3DVIEWPORT9 vp = {};
    // A negative float must not be converted to an unsigned number, so the left and top edges stop
    // at 0.
    vp.X = uint32_t(std::max(0.0f, view.left));
    vp.Y = uint32_t(std::max(0.0f, view.top));
    vp.Width = uint32_t(view.width);
    vp.Height = uint32_t(view.height);
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    rs->SetViewport(vp);

    // The camera's aspect is height over width: the viewport's width over height divided by the
    // text scale, turned over.
    Camera camera;
    // The lower bound on the text scale keeps the aspect above 0.
    camera.SetProjection(0.5235988f, view.height / view.width * std::max(textScale, 0.01f), 1.0f, 2000.0f);
    camera.SetFreeAxes(false);
    // The camera looks along z at the origin, so callers must centre their models there.
    camera.SetPosition(Vector3(0.0f, 0.0f, -distance));
    camera.SetTarget(Vector3(0.0f, 0.0f, 0.0f));
    camera.UpdateProjection();
    camera.Update();

    Light light;
    light.Type = Light::DIRECTIONAL;
    light.Position[0] = 0.3f;
    light.Position[1] = -0.5f;
    light.Position[2] = 1.0f;
    light.Intensity = 1.0f;
    ShaderVector colour{{lightGrey, lightGrey, lightGrey, 1.0f}};
    ShaderVector attenuation{{0.5f, 0.5f, 0.5f, 1.0f}};
    LightList lights;
    lights.Lights[0] = &light;
    lights.Colors = &colour;
    lights.Attenuation = &attenuation;
    lights.NumLights = 1;

    manager->Clear();
    manager->SetCamera(&camera.GetView(), &camera.GetProjection(), nullptr);
    D3DMATRIX savedView = {}, savedProjection = {}, m = {};
    // The device's own matrices are saved because the same view and projection are also set on the
    // device for this drawing.
    device->GetTransform(D3DTS_VIEW, &savedView);
    device->GetTransform(D3DTS_PROJECTION, &savedProjection);
    std::memcpy(m.m, camera.GetView().m, sizeof(m.m));
    device->SetTransform(D3DTS_VIEW, &m);
    std::memcpy(m.m, camera.GetProjection().m, sizeof(m.m));
    device->SetTransform(D3DTS_PROJECTION, &m);
    // The manager is given pointers to this function's local camera and lights. They must stay
    // alive until Render and are cleared before the function returns.
    manager->m_CameraPosition = &camera.GetPosition();
    manager->m_LightList = &lights;
    manager->m_AmbientColor = ShaderVector{{0.5f, 0.5f, 0.5f, 1.0f}};
    manager->m_AmbientPacked = 0xFF808080u;
    for (int32_t i = 0; i < count; ++i)
    {
        // An empty slot is skipped, and the tint stays matched to its model by index.
        if (models[i] == nullptr || models[i]->GetModel() == nullptr)
            continue;
        ModelRenderParams params;
        params.Flags = RENDER_USE_COLOR;
        params.Tint = tints[i];
        manager->AddModelContext(models[i], params, nullptr, 0);
    }
    const uint32_t pipelines = PIPELINE_OPAQUE | PIPELINE_ALPHATEST;
    manager->SortPipelines(pipelines, 1);
    manager->Render(pipelines);
    manager->m_LightList = nullptr;
    manager->m_CameraPosition = nullptr;
    device->SetTransform(D3DTS_VIEW, &savedView);
    device->SetTransform(D3DTS_PROJECTION, &savedProjection);
    rs->SetTransform(D3DTS_WORLD, nullptr);
    for (uint32_t s = 0; s < 4; ++s)
        rs->ApplySamplerStateSet(s, -1);
    // The saved viewport goes back before the UI resumes, or its drawing would stay confined to
    // the close-up.
    rs->SetViewport(saved);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    ui->BeginScene();
}

} // namespace Vesk::hud
