#include "AIAnimationDemo.h"

#include <cstdio>

#include "Core/VScriptSave.h"
#include "game/DemoScale.h"

namespace Vesk::demo
{

namespace
{
using VScriptSave::Block;

void Flag(Block* block, const char* key, bool value)
{
    block->NewKey(key)->AddBool(value);
}

void Float(Block* block, const char* key, float value)
{
    block->NewKey(key)->AddFloat(value);
}

Block* State(Block& group, const char* name)
{
    return group.NewBlock("AnimationState", name);
}

// A plain looped movement state, at its speed in the demo's units a second.
void Movement(Block& group, const char* name, float speed)
{
    Block* state = State(group, name);
    Flag(state, "MovementAnim", true);
    Flag(state, "AllowMovement", true);
    Float(state, "MoveSpeed", speed);
}

// A turn on the spot: it plays once, the body waits for it and keeps its twist.
void Turn(Block& group, const char* name)
{
    Block* state = State(group, name);
    Flag(state, "NoLoop", true);
    Flag(state, "WaitForTurn", true);
    Flag(state, "ProtectBody", true);
    state->NewBlock("Animation", name)->NewKey("Loops")->AddInt(1);
}

std::string Image(const Block& root)
{
    std::FILE* fp = std::tmpfile();
    if (fp == nullptr)
        return {};
    std::string bytes = "VDVS";
    if (root.Write(fp))
    {
        std::rewind(fp);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), fp)) > 0;)
            bytes.append(buffer, n);
    }
    std::fclose(fp);
    return bytes;
}
} // namespace

void AddDemoAnimations(Block& animations)
{
    animations.NewKey("DynamicBrushPhysicsTemplate")->AddString("RigidBody");
    Block* base = animations.NewBlock("AnimationGroup", "guard");

    // Two idles: a relaxed one and a watchful one with two animations in turn; a wave answers
    // the event "WAVE" while the guard is relaxed.
    Block* idle = State(*base, "Idle");
    Block* relaxed = idle->NewBlock("Variant", "AttentionRelax");
    relaxed->NewBlock("Animation", "Idle_Relax");
    Block* wave = relaxed->NewBlock("Event", "WAVE");
    wave->NewKey("Command")->AddString("Wave");
    wave->NewKey("Conditions")->AddString("AttentionRelax");
    Block* watch = idle->NewBlock("Variant", "!AttentionRelax");
    watch->NewBlock("Animation", "Idle_Watch");
    Block* look = watch->NewBlock("Animation", "Idle_LookAround");
    look->NewKey("HeadScript")->AddString("scripts:AI\\Heads\\lookaround.nadh");

    // The idle task's idle animation: the demo figure's own idle, played once.
    Block* idleOnce = State(*base, "ANIMATION_IDLE");
    Flag(idleOnce, "NoLoop", true);
    idleOnce->NewBlock("Animation", "idle")->NewKey("Loops")->AddInt(1);

    Block* waveState = State(*base, "Wave");
    Flag(waveState, "NoLoop", true);
    Flag(waveState, "ProtectHead", true);
    Block* waveAnimation = waveState->NewBlock("Animation", "Wave");
    waveAnimation->NewKey("Loops")->AddInt(1);
    waveAnimation->NewKey("HeadScript")->AddString("scripts:AI\\Heads\\nod.nadh");
    Block* note = waveAnimation->NewBlock("Notification", "WAVE");
    Float(note, "Time", 0.5f);

    Movement(*base, "Walk", 1.4f * kDemoScale);
    Movement(*base, "Run", 4.0f * kDemoScale);
    Movement(*base, "Crouch", 0.9f * kDemoScale);
    Movement(*base, "StrafeLeft", 1.2f * kDemoScale);
    Movement(*base, "StrafeRight", 1.2f * kDemoScale);
    Turn(*base, "TNRT");
    Turn(*base, "TNLF");

    // The danger walk: a raised weapon, looking about.
    Block* danger = State(*base, "Custom_Danger1_Walk");
    Flag(danger, "MovementAnim", true);
    Flag(danger, "NeedWeapon", true);
    Float(danger, "MoveSpeed", 1.1f * kDemoScale);
    State(*base, "Custom_Danger1")->NewKey("NeedWeapon")->AddBool(true);

    // The panic task's fear animations: the figure cowers in its idle, looped.
    for (const char* fear : {"Custom_Fear1", "Custom_Fear2", "Custom_Fear3"})
        State(*base, fear)->NewBlock("Animation", "idle");

    // Sitting down on a chair: in, a loop, out; a cup appears in the hand while it plays.
    Block* sit = State(*base, kDemoChairSitState);
    Flag(sit, "Chair", true);
    Flag(sit, "UseBrush", true);
    Flag(sit, "CreateBrush", true);
    Flag(sit, "Breakable", false);
    sit->NewBlock("TransitionIn", "Sit_Chair_In");
    sit->NewBlock("TransitionOut", "Sit_Chair_Out");
    sit->NewBlock("Animation", "Sit_Chair_Loop");
    Block* brush = sit->NewBlock("BrushInfo");
    brush->NewBlock("Object", kDemoChairProp)->NewKey("Tag")->AddString("hand_r");
    Block* body = sit->NewBlock("BodyInfo");
    Float(body, "MinTorsoAngle", -0.8f);
    Float(body, "MaxTorsoAngle", 0.8f);

    // The show-stop-move gestures, each the figure's wave played once: the plain and the blocking
    // stop sign, and the aggressive one.
    for (const char* gesture :
         {"ANIMATION_SHOW_STOP_MOVE", "ANIMATION_SHOW_STOP_MOVE_BLOCK", "ANIMATION_SHOW_STOP_MOVE_AGGRESSIVE"})
    {
        Block* stop = State(*base, gesture);
        Flag(stop, "NoLoop", true);
        stop->NewBlock("Animation", "Wave")->NewKey("Loops")->AddInt(1);
    }

    // Fending off a punch in a fist fight: from the front the guard raises his fists (the fighting
    // stance, once), from behind he turns round to the hitter; his cry for help after it is a wave.
    // Each plays once.
    const struct
    {
        const char* state;
        const char* animation;
    } fistDefence[] = {
        {"ANIMATION_BOX_HITDEFEND", "Box_Idle"},
        {"ANIMATION_BOX_HITDEFEND_BACK", "turn"},
        {"ANIMATION_BOX_CRY", "Wave"},
    };
    for (const auto& entry : fistDefence)
    {
        Block* defend = State(*base, entry.state);
        Flag(defend, "NoLoop", true);
        defend->NewBlock("Animation", entry.animation)->NewKey("Loops")->AddInt(1);
    }

    // Standing about: three times an idle, once a wave.
    Block* processor = base->NewBlock("Processor", "StandAbout");
    Float(processor->NewBlock("Variant", "Idle"), "Probability", 3.0f);
    Float(processor->NewBlock("Variant", "Wave"), "Probability", 1.0f);
}

std::string DemoChairFile()
{
    Block root(Block::Root{});
    // Each chair's vector is the way its sitter faces: a direction, not a place.
    Block* chair = root.NewBlock("chair", kDemoChairName);
    Float(chair, "x", 0.0f);
    Float(chair, "y", 0.0f);
    Float(chair, "z", 1.0f);
    Block* bench = root.NewBlock("chair", "YardBench");
    Float(bench, "x", 1.0f);
    Float(bench, "z", 0.0f);
    return Image(root);
}

} // namespace Vesk::demo
