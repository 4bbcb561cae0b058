/*
 * Turns a plain description of an animation state machine into a tree of script blocks, and that
 * tree into the bytes of a file. The description refers to animations, states, groups, conditions
 * and notifications by number, and those numbers are mostly positions in its own lists, so the
 * order in which the lists are filled is part of the data. AppendStateMachine writes the tree from
 * top to bottom, with the pool totals ahead of the blocks they count. The demo figure's
 * description is built here too: its animation list comes first, then the groups, events,
 * transitions and notifies that index it. A separate small file gives sounds and a model to two
 * animations by name.
 */
#include "StateMachineWriters.h"

#include "Core/VScriptSave.h"
#include "MeshDemo.h"
#include "game/DemoScale.h"

namespace Vesk::writers
{

namespace
{

void IntKey(VScriptSave::Block& b, const char* name, int v)
{
    b.NewKey(name)->AddInt(v);
}

// Writes one animation entry in either of its two forms. An event animation has separate fade-in
// and fade-out times. A state animation has a single cross-fade, taken from fadeIn, and its
// fadeOut is dropped, so changing fadeOut on a state's animation has no effect on the file.
void AnimBlock(VScriptSave::Block& parent, const StateMachineDesc::Anim& a, bool event)
{
    VScriptSave::Block* b = parent.NewBlock("animation");
    IntKey(*b, "blenderID", a.blender);
    IntKey(*b, "animID", a.anim);
    if (event)
    {
        b->NewKey("fadeinTime")->AddFloat(a.fadeIn);
        b->NewKey("fadeoutTime")->AddFloat(a.fadeOut);
    }
    else
        b->NewKey("crossfadeTime")->AddFloat(a.fadeIn);
    b->NewKey("reversedPlay")->AddBool(a.reversed);
}

} // namespace

// Appends to the given root without clearing it, so a caller may add blocks of its own before or
// after. Optional parts that are empty are left out, except for "events", which is written even
// with no event in it.
void AppendStateMachine(VScriptSave::Block& root, const StateMachineDesc& d)
{
    if (d.withAnimator)
        AppendAnimator(*root.NewBlock("animator"), d.animator);
    VScriptSave::Block* sm = root.NewBlock("statemachine");
    // Without state names the "statemachine" block stays empty: groups, events, transitions,
    // notifications and even the declared totals are all dropped.
    if (!d.withStateNames)
        return;
    VScriptSave::Block* names = sm->NewBlock("statenames");
    // Names carry no number in the file; a name's position is its number. In the demo "Walk" is
    // second and so is state 1, as kStWalk says.
    for (const std::string& n : d.stateNames)
        names->NewKey("name")->AddString(n.c_str());
    if (!d.conditionNames.empty())
    {
        VScriptSave::Block* conds = sm->NewBlock("conditions");
        for (const std::string& n : d.conditionNames)
            conds->NewKey("name")->AddString(n.c_str());
    }
    // The totals are gathered before anything that needs them is written. For the demo figure they
    // come to 14 states (6 + 6 + 2), 2 state conditions (the "Weapon" one of the idle in "Stand"
    // and in "Crouch"), 41 event conditions, 1 transition target and 10 notifies.
    int states = 0, stateConds = 0, eventConds = 0, dests = 0, notifys = 0;
    for (const auto& g : d.groups)
        for (const auto& s : g.states)
        {
            // A state without an ID is written below but not counted. Its conditions are still
            // counted if they have an ID of their own.
            states += s.stateID >= 0 ? 1 : 0;
            // Default conditions are left out of the total, since they go to "defcondition"
            // blocks; a state with only a default condition adds nothing.
            for (const auto& c : s.conditions)
                stateConds += c.conditionID >= 0 ? 1 : 0;
        }
    for (const auto& e : d.events)
        eventConds += int(e.conditions.size());
    // The transition total counts destinations, not transitions: one transition with three
    // destinations adds 3.
    for (const auto& t : d.transitions)
        dests += int(t.dests.size());
    for (const auto& a : d.notifyAnims)
        notifys += int(a.notifys.size());
    // A declared total of zero or more wins over the counted one, even when it disagrees with the
    // blocks that follow; 0 is a declared value too, and only a negative one asks for the count.
    IntKey(*sm, "numStates", d.numStates >= 0 ? d.numStates : states);
    IntKey(*sm, "numStateConditions", d.numStateConditions >= 0 ? d.numStateConditions : stateConds);
    for (const auto& g : d.groups)
    {
        // The group's number is not written. The "groupID" of an event's place refers to the
        // position in this list, so reordering groups changes where events apply.
        VScriptSave::Block* gb = sm->NewBlock("stategroup", g.name.c_str());
        for (const auto& s : g.states)
        {
            VScriptSave::Block* sb = gb->NewBlock("state");
            if (s.stateID >= 0)
                IntKey(*sb, "stateID", s.stateID);
            for (const auto& c : s.conditions)
            {
                // Any negative ID selects the default form, which has no "conditionID" key.
                VScriptSave::Block* cb = sb->NewBlock(c.conditionID < 0 ? "defcondition" : "condition");
                if (c.conditionID >= 0)
                    IntKey(*cb, "conditionID", c.conditionID);
                for (const auto& a : c.anims)
                    AnimBlock(*cb, a, false);
            }
        }
    }
    IntKey(*sm, "numEventConditions", d.numEventConditions >= 0 ? d.numEventConditions : eventConds);
    VScriptSave::Block* events = sm->NewBlock("events");
    for (const auto& e : d.events)
    {
        VScriptSave::Block* eb = events->NewBlock("event", e.name.c_str());
        for (const auto& c : e.conditions)
        {
            VScriptSave::Block* cb = eb->NewBlock("condition");
            // One key per condition, all under the same name. An empty list writes none, while -1
            // is written as a value and names the default condition.
            for (int id : c.conditions)
                IntKey(*cb, "condition", id);
            // The value for no change is -2 here, not -1 as in the two changes below, because -1
            // is a real target: the demo's "WeaponDown" uses it to go back to the default
            // condition.
            if (c.condChange != -2)
                IntKey(*cb, "condchangeID", c.condChange);
            if (c.stateChange >= 0)
                IntKey(*cb, "stChangeID", c.stateChange);
            if (c.groupChange >= 0)
                IntKey(*cb, "stgpChangeID", c.groupChange);
            for (const auto& a : c.anims)
                AnimBlock(*cb, a, true);
            for (const auto& w : c.where)
            {
                // This block shares its name with the group definitions above but only points at a
                // group: it holds a number and state numbers, no states.
                VScriptSave::Block* wb = cb->NewBlock("stategroup");
                IntKey(*wb, "groupID", w.groupID);
                // The key appears only when it is true. The states listed are written in either
                // case.
                if (w.fullGroup)
                    wb->NewKey("fullGroup")->AddBool(true);
                for (int s : w.states)
                    IntKey(*wb, "state", s);
            }
        }
    }
    IntKey(*sm, "numTransitions", d.numTransitions >= 0 ? d.numTransitions : dests);
    if (!d.transitions.empty())
    {
        VScriptSave::Block* tb = sm->NewBlock("transitions");
        for (const auto& t : d.transitions)
        {
            VScriptSave::Block* b = tb->NewBlock("transition");
            // The same key name is used at two levels: here it is the animation being left, inside
            // "dest" the one being reached.
            IntKey(*b, "AnimationID", t.from);
            IntKey(*b, "minAnimationID", t.minAnim);
            IntKey(*b, "maxAnimationID", t.maxAnim);
            for (const auto& dst : t.dests)
            {
                VScriptSave::Block* db = b->NewBlock("dest");
                IntKey(*db, "AnimationID", dst.to);
                IntKey(*db, "TransitionID", dst.via);
                db->NewKey("fadeinTime")->AddFloat(dst.fadeIn);
                db->NewKey("fadeoutTime")->AddFloat(dst.fadeOut);
                db->NewKey("reversedPlay")->AddBool(dst.reversed);
                IntKey(*db, "EnabledBlenders", int(dst.enabledBlenders));
            }
        }
    }
    // The names decide whether the block exists at all. With no names, notifyAnims and a declared
    // numNotifys are not written, even if they are set.
    if (!d.notificationNames.empty())
    {
        VScriptSave::Block* nb = sm->NewBlock("notifications");
        for (const std::string& n : d.notificationNames)
            nb->NewKey("notification")->AddString(n.c_str());
        // Unlike the other totals, this one goes inside the block it counts.
        IntKey(*nb, "numNotifys", d.numNotifys >= 0 ? d.numNotifys : notifys);
        for (const auto& a : d.notifyAnims)
        {
            VScriptSave::Block* ab = nb->NewBlock("animation");
            IntKey(*ab, "AnimationID", a.anim);
            for (const auto& n : a.notifys)
            {
                VScriptSave::Block* b = ab->NewBlock("notify");
                IntKey(*b, "NotificationID", n.id);
                IntKey(*b, "BlenderID", n.blender);
                b->NewKey("Time")->AddFloat(n.time);
            }
        }
    }
}

Bytes StateMachineFile(const StateMachineDesc& desc)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    AppendStateMachine(root, desc);
    return VScriptFile(root);
}

StateMachineDesc DemoFigureMachineDesc()
{
    using D = StateMachineDesc;
    D d;
    // Animation numbers used below are positions in this list, so appends must follow
    // DemoFigureAnim, whose first three values are the figure's own animations. An entry inserted
    // before "dropbody" would shift it from 16 to 17 and make kFigDropBody name another clip. The
    // named lists have no constants beyond the first: locomotion takes 17 to 32, and the melee
    // ones start at 33.
    d.animator = DemoFigureAnimatorDesc();
    // Beyond the figure's own walk, wave and idle: one-shot turn, door and start animations and
    // the looping run and crouch, over the same curves.
    d.animator.animations.push_back({"turn", 0, 12, 0, 0, 24});
    d.animator.animations.push_back({"open", 0, 24, 0, 0, 24});
    // The last three numbers are the loop's start, its end and the frame rate, and a one-shot has
    // 0 for both loop bounds. The run loops 24 frames at 40 a second, 0.6 s; the crouch plays the
    // same frames at 12, so 2 s.
    d.animator.animations.push_back({"run", 0, 24, 0, 24, 40});
    d.animator.animations.push_back({"crouch", 0, 24, 0, 24, 12});
    d.animator.animations.push_back({"start", 0, 6, 0, 0, 24});
    d.animator.animations.push_back({"jump", 0, 12, 0, 0, 24});
    // The weapon actions' one-shot animations of the upper body.
    d.animator.animations.push_back({"raise", 0, 12, 0, 0, 24});
    d.animator.animations.push_back({"hide", 0, 12, 0, 0, 24});
    d.animator.animations.push_back({"fire", 0, 6, 0, 0, 24});
    d.animator.animations.push_back({"reload", 0, 24, 0, 0, 24});
    d.animator.animations.push_back({"pick", 0, 18, 0, 0, 24});
    d.animator.animations.push_back({"throw", 0, 18, 0, 0, 24});
    d.animator.animations.push_back({"drop", 0, 12, 0, 0, 24});
    // Putting a carried body down, with the "DropBody" mark half-way.
    d.animator.animations.push_back({"dropbody", 0, 12, 0, 0, 24});
    // The player control's turns (half a second of 18 frames), stops and falls, by name; the
    // fall's idle loops until the landing.
    for (const char* name : kFigLocomotionNames)
    {
        const std::string n = name;
        if (n == "Fall_Idle")
            d.animator.animations.push_back({n, 0, 12, 0, 12, 24});
        else if (n.find("_Stop") != std::string::npos || n == "Fall_Down")
            d.animator.animations.push_back({n, 0, 12, 0, 0, 24});
        else
            d.animator.animations.push_back({n, 0, 18, 0, 0, 36});
    }
    // The punches (one second each at 24 frames a second, the third 1.25 s), the fighting idle
    // (one second) and the takedown pairs (two seconds; the block's loops one second).
    for (const char* name : kFigMeleeNames)
    {
        const std::string n = name;
        // The third punch is tested first because the "Box_" prefix below would match it too and
        // cut it to 24 frames. The box takedowns are kept out of that prefix case and fall through
        // to the 48 frames of the other pairs.
        if (n == "Box_Fight3")
            d.animator.animations.push_back({n, 0, 30, 0, 0, 24});
        else if (n.rfind("Box_", 0) == 0 && n.find("Takedown") == std::string::npos)
            d.animator.animations.push_back({n, 0, 24, 0, 0, 24});
        else if (n.find("_Loop") != std::string::npos)
            d.animator.animations.push_back({n, 0, 24, 0, 24, 24});
        else
            d.animator.animations.push_back({n, 0, 48, 0, 0, 24});
    }
    // What is done standing still plays the standing clip (one second; a loop over all of it), a
    // phone call the raised arm of the wave.
    constexpr float kIdle = kDemoIdleFrame, kWave = kDemoWaveFrame;
    // Loop bounds are frames of the curves, not offsets into the clip, so a loop here runs from
    // kIdle to kIdle + 24 and not from 0.
    const auto still = [&](const std::string& n, bool loop)
    { d.animator.animations.push_back({n, kIdle, kIdle + 24, loop ? kIdle : 0.0f, loop ? kIdle + 24 : 0.0f, 24}); };
    // Picking a lock: the loop at the door and its finish (one second each).
    still("Stand_Lockpick", true);
    still("Stand_Lockpick_Finish", false);
    // The custom animations and the task's: the loops one second, the way out and the idles one
    // second, the way in half a second.
    for (const char* name : kFigTaskNames)
    {
        const std::string n = name;
        // Whole names are compared, since "Task_Sit" is also the beginning of the way out and of
        // the idle variations, which must not loop.
        if (n == "Custom_CrossedHands" || n == "Task_Sit")
            still(n, true);
        else if (n.find("_inout") != std::string::npos)
            d.animator.animations.push_back({n, 0, 12, 0, 0, 24});
        else
            still(n, false);
    }
    // The climbs (the ladder's loop one second a loop, its slide half a second) and the cover exits
    // (one second each).
    for (const char* name : kFigClimbNames)
    {
        const std::string n = name;
        // Lengths are frames at 24 a second: the default 24 last 1 s, 30 last 1.25 s and 60 last
        // 2.5 s.
        float frames = 24.0f;
        if (n == "Ladder_Bottom")
            frames = 60.0f;
        else if (n == "Ladder_FromTop")
            frames = 40.0f;
        else if (n == "Stand_Climb" || n == "Stand_Climb_Over" || n == "Ladder_Top" || n == "Ladder_Top_L" ||
                 n == "Hang_Up_Full")
            frames = 30.0f;
        else if (n == "Ladder_Slide")
            frames = 12.0f;
        const bool loop = n == "Ladder_Loop" || n == "Ladder_Slide" || n == "Hang_Idle";
        d.animator.animations.push_back({n, 0, frames, 0, loop ? frames : 0.0f, 24});
    }
    for (const char* name : kFigTalkNames)
    {
        if (std::string(name) == "phone_call")
            d.animator.animations.push_back({name, kWave, kWave + 24, 0, 0, 24});
        else
            still(name, false);
    }
    // The order must match DemoFigureState, whose values are used as state IDs below.
    d.stateNames = {"Idle", "Walk", "Run", "StrafeLeft", "StrafeRight", "WalkBack"};
    d.conditionNames = {"Weapon"};
    // Plays one clip on blenders 0 and 1, that is, on the whole figure; the weapon events below
    // use blender 1 alone for the upper body.
    auto both = [](int anim, float fade = 0.3f) {
        return std::vector<D::Anim>{{0, anim, fade, 0.3f, false}, {1, anim, fade, 0.3f, false}};
    };
    // Builds a group with all six states from three clips. Strafing reuses the walk, and walking
    // back is the walk reversed.
    auto stand = [&](int idle, int walk, int run)
    {
        D::Group g;
        // The idle has a second entry for condition 0, "Weapon": blender 0 keeps the idle clip
        // while blender 1 takes the run's. Its fades are the defaults, 0.3 s.
        g.states = {{kStIdle, {{-1, both(idle)}, {0, {{0, idle}, {1, kFigRun}}}}},
                    {kStWalk, {{-1, both(walk)}}},
                    {kStRun, {{-1, both(run)}}},
                    {kStStrafeLeft, {{-1, both(walk)}}},
                    {kStStrafeRight, {{-1, both(walk)}}},
                    {kStWalkBack, {{-1, {{0, walk, 0.3f, 0.3f, true}, {1, walk, 0.3f, 0.3f, true}}}}}};
        return g;
    };
    D::Group standing = stand(kFigIdle, kFigWalk, kFigRun);
    standing.name = "Stand";
    D::Group crouching = stand(kFigCrouch, kFigCrouch, kFigCrouch);
    crouching.name = "Crouch";
    D::Group body;
    body.name = "Body";
    body.states = {{kStIdle, {{-1, both(kFigIdle)}}}, {kStWalk, {{-1, both(kFigWalk)}}}};
    // The positions here are the group numbers 0, 1 and 2 that the places below refer to.
    d.groups = {standing, crouching, body};
    const D::Where standIdle{0, false, {kStIdle}};
    const D::Where anyStand{0, true, {}};
    const D::Where anyCrouch{1, true, {}};
    // The three idle variations need the default condition, so they do not apply with the weapon
    // up, and they move only blender 1.
    D::Event idle1{"Idle1", {{{-1}, -2, -1, -1, {{1, kFigWave, 0.2f, 0.2f, false}}, {standIdle}}}};
    D::Event idle2{"Idle2", {{{-1}, -2, -1, -1, {{1, kFigOpen, 0.2f, 0.2f, false}}, {standIdle}}}};
    D::Event idle3{"Idle3", {{{-1}, -2, -1, -1, {{1, kFigTurn, 0.2f, 0.2f, false}}, {standIdle}}}};
    // Left and right share one clip: the left turn is the right one played backwards.
    D::Event turnLeft{
        "TurnLeft",
        {{{}, -2, -1, -1, {{0, kFigTurn, 0.1f, 0.1f, true}}, {standIdle, {1, false, {kStIdle}}}}}};
    D::Event turnRight{
        "TurnRight",
        {{{}, -2, -1, -1, {{0, kFigTurn, 0.1f, 0.1f, false}}, {standIdle, {1, false, {kStIdle}}}}}};
    D::Event open{"OpenDoor", {{{}, -2, -1, -1, both(kFigOpen, 0.2f), {anyStand, anyCrouch}}}};
    // Raising and lowering the weapon plays nothing and only switches the condition: from -1 to 0
    // here, from 0 back to -1 in "WeaponDown".
    D::Event up{"WeaponUp", {{{-1}, 0, -1, -1, {}, {anyStand, anyCrouch}}}};
    D::Event down{"WeaponDown", {{{0}, -1, -1, -1, {}, {anyStand, anyCrouch}}}};
    // The event itself moves the figure to the walk state, while the start clip plays on blender
    // 0.
    D::Event start{"StartWalk", {{{}, -2, kStWalk, -1, {{0, kFigStart, 0.1f, 0.1f, false}}, {standIdle}}}};
    // The lift-off of a jump is the "Jump" mark of its animation, not of the walk's start.
    D::Event jump{"Jump", {{{}, -2, -1, -1, both(kFigJump, 0.1f), {anyStand}}}};
    d.events = {idle1, idle2, idle3, turnLeft, turnRight, open, up, down, start, jump};
    // The weapon events, under their default names, on the upper body standing or crouched.
    const struct
    {
        const char* name;
        int anim;
    } weaponEvents[] = {
        {"HA_Raise", kFigRaise},     {"HG_Raise", kFigRaise},       {"Pistol_Hide", kFigHide},
        {"Pistol_Fire", kFigFire},   {"Pistol_Reload", kFigReload}, {"Rifle_Raise", kFigRaise},
        {"Rifle_Hide", kFigHide},    {"Rifle_Fire", kFigFire},      {"Rifle_Reload", kFigReload},
        {"Rifle_Standby", kFigFire}, {"Rifle_Down", kFigFire},      {"Reload_Bullet", kFigFire},
        {"Knife_Raise", kFigRaise},  {"Knife_Hide", kFigHide},      {"Knife_Fire", kFigFire},
        {"KNIFE_Throw", kFigThrow},  {"Knife_Throw1", kFigThrow},   {"Chlor_Raise", kFigRaise},
        {"Chlor_Hide", kFigHide},    {"Pickup_Anything", kFigPick}, {"Pickup_Anything_Table", kFigPick},
        {"Drop_Anything", kFigDrop},
    };
    for (const auto& w : weaponEvents)
        d.events.push_back(
            {w.name, {{{}, -2, -1, -1, {{1, w.anim, 0.1f, 0.1f, false}}, {anyStand, anyCrouch}}}});
    // Carrying bodies: the carrier's pickup from standing, the body's rise and fall, the carrier's
    // drop and the crate's hide from the carrying group (the body, reset to standing, hides too).
    const D::Where anyBody{2, true, {}};
    D::Event pickup{"PickupBody", {{{}, -2, -1, -1, both(kFigOpen, 0.2f), {anyStand}}}};
    D::Event bodyUp{"BodyUp", {{{}, -2, -1, -1, both(kFigTurn, 0.1f), {anyStand, anyCrouch}}}};
    D::Event drop{"DropBody", {{{}, -2, -1, -1, both(kFigDropBody, 0.2f), {anyBody}}}};
    D::Event bodyDown{"BodyDown", {{{}, -2, -1, -1, both(kFigTurn, 0.1f), {anyStand, anyCrouch}}}};
    D::Event hide{"HideBody", {{{}, -2, -1, -1, both(kFigDropBody, 0.2f), {anyBody, anyStand}}}};
    for (const D::Event& e : {pickup, bodyUp, drop, bodyDown, hide})
        d.events.push_back(e);
    // Pressing against a wall, standing or crouched, on either side.
    for (const char* name : {"Wall_Left", "Wall_Right", "WallCrouch_Left", "WallCrouch_Right"})
        d.events.push_back({name, {{{}, -2, -1, -1, both(kFigTurn, 0.1f), {anyStand, anyCrouch}}}});
    // From the idle, for animations between the numbers of the walk (0) and the run (5), the way
    // to the walk goes through the start clip. The bounds are list positions, so reordering
    // animations changes what lies between them.
    d.transitions = {{kFigIdle, kFigWalk, kFigRun, {{kFigWalk, kFigStart, 0.1f, 0.1f, false, 0x1}}}};
    d.notificationNames = {"StepLeft",  "StepRight", "Jump", "ShowHideWeapon",
                           "RaiseFire", "Throw",     "Drop", "DropBody"};
    // Each notify is a position in the names above, a blender and a time in frames. For the body
    // drop {7, 0, 6.0f} is "DropBody" on blender 0 at frame 6 of 12. The raise puts its marks on
    // blender 1, where the raise events play it.
    d.notifyAnims = {{kFigWalk, {{0, 0, 2.0f}, {1, 0, 14.0f}}},
                     {kFigRun, {{0, 0, 4.0f}, {1, 0, 16.0f}}},
                     {kFigJump, {{2, 0, 4.0f}}},
                     {kFigRaise, {{4, 1, 3.0f}, {3, 1, 6.0f}}},
                     {kFigThrow, {{5, 1, 9.0f}}},
                     {kFigDrop, {{6, 1, 6.0f}}},
                     {kFigDropBody, {{7, 0, 6.0f}}}};
    return d;
}

// Entries are matched to the figure's animations by name, so "wave" and "open" must stay the names
// used in the animator.
Bytes DemoAnimationParamsFile()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* wave = root.NewBlock("Animation", "wave");
    // The key is kept to take four values in a row: the sound's name, then its place, with the
    // height second. "open" gives the name alone.
    VScriptSave::Key* sound = wave->NewKey("sound");
    sound->AddString("Steps"); // the body channel's footsteps
    // The sound's place in the figure's space: 1.5 above its feet.
    sound->AddFloat(0.0f);
    sound->AddFloat(1.5f * kDemoScale);
    sound->AddFloat(0.0f);
    VScriptSave::Block* open = root.NewBlock("Animation", "open");
    open->NewKey("sound")->AddString("Steps");
    VScriptSave::Key* model = open->NewKey("model");
    model->AddString("models\\figure.vmf");
    model->AddString("hand");
    return VScriptFile(root);
}

} // namespace Vesk::writers
