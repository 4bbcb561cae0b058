// Safe cracking: a numbered dial of 50 in front of 2 to 4 wheels. The dial turns the last wheel;
// a wheel drags the one before it once its free play of 50 numbers is used up. A stage is solved
// while its wheel stands on a multiple of 50; the safe opens on request when all are. The
// combination comes from the safe's own generator seeded with the door's setting, so a fixed
// setting always gives the same combination and nobody else's draws change.
#include "Client/hud/HudMiniGame.h"

#include "Client/characters/BaseDoor.h"
#include "Client/hud/HudUtils.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderManager.h"

#include <algorithm>
#include <cmath>

namespace Vesk::hud
{

SafeState s_Safe;

namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr float kTapTime = 0.3f;
constexpr uint32_t kSolvedTint = 0xFF203320u; // material colour (0.25, 0.4, 0.25)

float Random01()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

bool Solved(float value)
{
    return int32_t(std::fabs(std::ceil(value))) % 50 == 0;
}

void OpenRequest(bool pad)
{
    const bool opened = TryOpenSafe();
    if (pad)
        opened ? Rumble(1.0f, 0.5f, 0.1f) : Rumble(0.1f, 0.2f, 0.2f);
}

// One key direction: held it turns on after the tap time; a tap moves one number.
void TurnKey(bool held, bool& wasHeld, float& timer, float dt, float direction)
{
    SafeState& s = s_Safe;
    if (held)
    {
        timer += dt;
        if (timer > kTapTime)
            s.dialTarget += 25.0f * dt * direction;
    }
    else if (wasHeld)
    {
        if (timer <= kTapTime)
            s.dialTarget = std::trunc(s.dialTarget) + direction;
        timer = 0.0f;
    }
    wasHeld = held;
}

// Reads the frame's input; false when the safe was cancelled or opened.
bool SafeInput(float dt)
{
    SafeState& s = s_Safe;
    if (InputXPad* pad = MiniGamePad())
    {
        const auto& g = pad->m_State.Gamepad;
        const int32_t slot = s.samples % 10;
        s.stickX[slot] = float(g.sThumbLX);
        s.stickY[slot] = float(g.sThumbLY);
        ++s.samples;
        const int32_t n = std::min(s.samples, 10);
        float x = 0.0f, y = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            x += s.stickX[i];
            y += s.stickY[i];
        }
        x /= float(n);
        y /= float(n);
        if (std::sqrt(x * x + y * y) > 24000.0f)
        {
            float angle = std::atan2(-x, y);
            if (angle < 0.0f)
                angle += 2.0f * kPi;
            float p = std::min(angle / (2.0f * kPi) * 50.0f, 49.9999f);
            if (!s.tracking)
                s.tracking = true;
            else
            {
                float previous = std::fmod(s.lastStick, 50.0f);
                if (previous < 0.0f)
                    previous += 50.0f;
                if (std::fabs(p - previous) > 25.0f)
                    (p < previous ? p : previous) += 50.0f;
                if (s.gain < 1.0f)
                    s.gain = std::min(s.gain + 2.0f * dt, 1.0f);
                s.dialTarget += (p - previous) * s.gain * s.gain;
            }
            s.lastStick = p;
        }
        else
            s.tracking = false;
        if ((pad->m_Released & InputXPad::BUTTON_B) != 0)
        {
            FinishLockOrSafe(false);
            return false;
        }
        if ((pad->m_Released & InputXPad::BUTTON_A) != 0)
        {
            OpenRequest(true);
            if (s_MiniGame != kMiniGameSafe)
                return false;
        }
        return true;
    }
    TurnKey(KeyHeld(ConfigKey(0x4B524954u)) || KeyHeld(DIK_RIGHT), s.heldRight, s.holdRight, dt, 1.0f);
    TurnKey(KeyHeld(ConfigKey(0x4B4C4546u)) || KeyHeld(DIK_LEFT), s.heldLeft, s.holdLeft, dt, -1.0f);
    if (menu::LastKey() == kKeyEscape)
    {
        FinishLockOrSafe(false);
        return false;
    }
    const bool action = KeyHeld(ConfigKey(0x4B414354u));
    const bool released = s.heldAction && !action;
    s.heldAction = action;
    if (released)
    {
        OpenRequest(false);
        if (s_MiniGame != kMiniGameSafe)
            return false;
    }
    return true;
}

} // namespace

void StartSafe(int32_t stages, int32_t seed)
{
    SafeState& s = s_Safe;
    s = SafeState();
    pin::NumAllocated = std::clamp(stages, 2, safe::MAX_STAGES);
    for (int32_t i = 0; i < safe::MAX_STAGES; ++i)
    {
        s.moved[i] = true;
        s.moveTimer[i] = 0.1f;
    }
    s.dialTarget = (Random01() - Random01()) * 20.0f;
    s.gain = 1.0f;
    RandSequence combination(seed != -1 ? uint32_t(seed) : uint32_t(Rand()) << 15 | uint32_t(Rand()));
    // No stage starts solved: a wheel whose number is 0 is found solved on the first frame,
    // which sounds and rumbles for it like any other.
    for (int32_t i = 0; i < pin::kNumPositions; ++i)
        pin::Pins[i].value = i < pin::NumAllocated ? float(combination.Next() % 50) : 0.0f;
}

bool TryOpenSafe()
{
    if (s_MiniGame != kMiniGameSafe)
        return false;
    bool all = true;
    for (int32_t i = 0; i < pin::NumAllocated && i < safe::MAX_STAGES; ++i)
        all = all && s_Safe.solved[i];
    if (!all && !FastLockPick())
        return false;
    FinishLockOrSafe(true);
    pin::PlaySound(pin::SOUND_SAFE_OPEN);
    return true;
}

void UpdateSafe(float dt, float textScale, bool wide)
{
    SafeState& s = s_Safe;
    pin::Models& m = pin::g_Models;
    if (s_MiniGame != kMiniGameSafe)
        return;
    const MiniGameViewport view = GetMiniGameViewport(textScale, wide);
    if (!VESK_HUD_CHECK(pin::NumAllocated >= 2 && pin::NumAllocated <= safe::MAX_STAGES,
                        "pin::NumAllocated >= 2 && pin::NumAllocated <= safe::MAX_STAGES"))
        pin::NumAllocated = std::clamp(pin::NumAllocated, 2, safe::MAX_STAGES);
    const int32_t n = pin::NumAllocated;
    if (!SafeInput(dt))
        return;

    // The dial follows the target's integer part.
    const float goal = std::trunc(s.dialTarget);
    const float before = s.dialPosition;
    s.dialPosition = s.dialPosition < goal ? std::min(s.dialPosition + 50.0f * dt, goal)
                                           : std::max(s.dialPosition - 50.0f * dt, goal);
    const float d = s.dialPosition - before;
    for (int32_t i = 0; i < n; ++i)
        s.moveTimer[i] -= dt;
    s.rotateSoundTimer -= dt;
    if (d != 0.0f && s.rotateSoundTimer <= 0.0f)
    {
        pin::PlaySound(pin::SOUND_SAFE_ROTATE);
        s.rotateSoundTimer = 0.05f;
    }

    // The wheels, from the last: a wheel drags the one before it with what its free play cannot
    // take.
    float turn = d;
    for (int32_t i = n - 1; i >= 0 && turn != 0.0f; --i)
    {
        pin::Pins[i].value += turn;
        s.moveTimer[i] = 0.1f;
        const float play = s.freePlay[i] + turn;
        s.freePlay[i] = std::clamp(play, 0.0f, 50.0f);
        turn = play - s.freePlay[i];
    }

    // Solving.
    bool earlierSolved = true;
    for (int32_t i = 0; i < n; ++i)
    {
        s.moved[i] = s.moveTimer[i] > 0.0f;
        const bool solved = Solved(pin::Pins[i].value);
        if (solved && !s.solved[i])
        {
            if (earlierSolved)
            {
                Rumble(0.5f, 0.5f, 0.1f);
                s.gain = 0.0f;
                pin::PlaySound(pin::SOUND_SAFE_FORWARD);
                // What the player hears, in the log too.
                LogPrintf("Player: the safe's wheel %d of %d falls into place", int(i + 1), int(n));
            }
            else
                s.gain = 0.5f;
        }
        s.solved[i] = solved;
        earlierSolved = earlierSolved && solved;
    }

    if (DoorGone() || PlayerHurtTooMuch())
    {
        FinishLockOrSafe(false);
        return;
    }

    // The wheels and the dial in place.
    if (m.code == nullptr || m.lock == nullptr || m.lock->GetModel() == nullptr)
        return;
    VmfModelContext* models[safe::MAX_STAGES + 1] = {};
    uint32_t tints[safe::MAX_STAGES + 1] = {};
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        VmfModelContext* wheel = m.rotors[i];
        if (wheel == nullptr || wheel->GetModel() == nullptr || wheel->GetModel()->GetNumMeshes() < 1)
            continue;
        Matrix4 spin;
        spin.SetRotationZ(std::ceil(pin::Pins[i].value) * 0.12566371f);
        wheel->EnableMeshTransform(0, true);
        spin.Multiply(wheel->GetModel()->GetMesh(0, 0)->m_RestMatrix, wheel->m_LocalTransforms[0]);
        Quaternion q;
        q.SetEulerAngles(Vector3(-0.5235988f, 0.16580628f, 0.08726646f));
        Matrix4 place;
        q.ToMatrix(place);
        place.SetTranslationPart(Vector3(0.65f, -0.15f + 0.06f * float(i), 0.0f));
        wheel->UpdateTransforms(place);
        models[count] = wheel;
        tints[count++] = s.solved[i] && !s.moved[i] ? kSolvedTint : kNeutralTint;
    }
    if (m.codeMesh >= 0 && m.codeMesh < m.code->GetModel()->GetNumMeshes())
    {
        Matrix4 spin;
        spin.SetRotationZ(s.dialPosition / 50.0f * 2.0f * kPi);
        m.code->EnableMeshTransform(m.codeMesh, true);
        spin.Multiply(m.code->GetModel()->GetMesh(0, m.codeMesh)->m_RestMatrix, m.code->m_LocalTransforms[m.codeMesh]);
    }
    Matrix4 ay, ax, place;
    ay.SetRotationY(0.06981317f);
    ax.SetRotationX(-0.03490658f);
    ay.Multiply(ax, place);
    place.SetTranslationPart(Vector3(-0.25f, 0.05f, 0.0f));
    m.code->UpdateTransforms(place);
    models[count] = m.code;
    tints[count++] = kNeutralTint;
    const float* box = m.lock->GetModel()->m_BBox;
    const Vector3 half((box[3] - box[0]) * 0.5f, (box[4] - box[1]) * 0.5f, (box[5] - box[2]) * 0.5f);
    DrawMiniGameModels(view, textScale, half.GetLength() * 2.43f, 0.8f, models, tints, count);
}

} // namespace Vesk::hud
