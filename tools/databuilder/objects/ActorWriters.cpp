/*
 * Builds the demo's actor templates, weapon templates and player skeleton list as trees of blocks
 * and keys, each turned into a file image beside its path. Every public builder starts its own
 * root, fills it through the small key helpers and calls VScriptImage last, so a key must be added
 * before that call to reach the file. Parts refer to each other by plain strings: the guard's
 * CopyFrom keys name "Player", and the player's properties name a weapon and a piece of equipment.
 * No name is checked here, so a rename has to be made at both ends.
 */
#include "objects/ActorWriters.h"
#include "objects/RagdollWriters.h"
#include "objects/TemplateWriters.h"
#include "mesh/MeshDemo.h"
#include "game/DemoScale.h"

#include <string>

namespace Vesk::objwriters
{

// Asks for a new key on each call without looking for one of the same name, and gives it a single
// string. Keys with several strings, such as VertexPools, are built by hand instead.
void AddStringKey(VScriptSave::Block& block, const char* key, const char* text)
{
    block.NewKey(key)->AddString(text);
}

// Puts the whole list into one key, in the order given, with no scaling. Use it for factors,
// angles, times, weights and sizes that are already the engine's; an empty list leaves the key
// without values.
void AddFloatKey(VScriptSave::Block& block, const char* key, std::initializer_list<float> values)
{
    VScriptSave::Key* k = block.NewKey(key);
    for (float v : values)
        k->AddFloat(v);
}

// Multiplies each value by kDemoScale on its way in, so callers pass demo units: at a scale of
// ten, {0.0f, 0.9f, 0.0f} is written as 0, 9, 0. A value scaled beforehand would be scaled twice.
void AddLengthKey(VScriptSave::Block& block, const char* key, std::initializer_list<float> values)
{
    VScriptSave::Key* k = block.NewKey(key);
    for (float v : values)
        k->AddFloat(v * kDemoScale);
}

// A count such as ClipSize 8 belongs here: AddFloatKey would take {8} as well, but would store it
// through AddFloat.
void AddIntKey(VScriptSave::Block& block, const char* key, int32_t value)
{
    block.NewKey(key)->AddInt(value);
}

// Takes a real bool. A string literal passed by mistake would still compile, since a pointer
// converts to bool, and would be written as true.
void AddBoolKey(VScriptSave::Block& block, const char* key, bool value)
{
    block.NewKey(key)->AddBool(value);
}

namespace
{

// Fills one complete Animation block. PlayerTemplate calls it for both playable characters, and
// the guard's Animation block copies from "Player", so a change here concerns all three. The block
// pointers are borrowed from the tree and nothing here frees them.
void PlayerAnimation(VScriptSave::Block& actor)
{
    VScriptSave::Block* anim = actor.NewBlock("Animation");
    AddStringKey(*anim, "StateMachine", "Players\\figure.vsm");
    AddStringKey(*anim, "BlenderTorso", "upper");
    AddStringKey(*anim, "BlenderLegs", "body");
    AddBoolKey(*anim, "ReadyPose", true);
    VScriptSave::Block* notifys = anim->NewBlock("Notifys");
    AddStringKey(*notifys, "Script", "Script_Notify");
    AddStringKey(*notifys, "ShowHideWeapon", "ShowHideWeapon");
    AddStringKey(*notifys, "DropBody", "DropBody");
    VScriptSave::Block* events = anim->NewBlock("Events");
    AddStringKey(*events, "OpenDoor", "OpenDoor");
    // Carrying bodies, as the carrier and as the body.
    for (const char* name : {"PickupBody", "DropBody", "BodyUp", "BodyDown"})
        AddStringKey(*events, name, name);
    VScriptSave::Block* weapon = events->NewBlock("Weapon");
    AddStringKey(*weapon, "Pistol.Fire", "Pistol_Fire");

    VScriptSave::Block* takedown = anim->NewBlock("Takedown");
    // Not a count of the camera keys written below: KnifeBack has two and Knife_Block has one.
    AddIntKey(*takedown, "NumCameraKeys", 8);
    // The takedowns are sibling blocks of the same kind, "Anim", told apart by the second
    // argument. Their Type and flags such as Block, Stun or Chair say which case each one serves.
    VScriptSave::Block* back = takedown->NewBlock("Anim", "KnifeBack");
    AddStringKey(*back, "Type", "Knife");
    AddStringKey(*back, "UniqueId", "KNB1");
    AddFloatKey(*back, "Probability", {0.5f});
    VScriptSave::Block* weaponAnim = back->NewBlock("WeaponAnim");
    // Frames 0 to 30 at 30 frames a second make one second of weapon animation. Changing endFrame
    // or fps alone changes that length.
    AddFloatKey(*weaponAnim, "startFrame", {0.0f});
    AddFloatKey(*weaponAnim, "endFrame", {30.0f});
    AddFloatKey(*weaponAnim, "fps", {30.0f});
    VScriptSave::Block* camera = back->NewBlock("camera");
    // A camera key mixes floats with a bool, which the helpers cannot do, so it is built value by
    // value. The values carry no names and their order is all that tells them apart: three floats,
    // a bool and, in the second key, one more float after it.
    VScriptSave::Key* k0 = camera->NewKey("key");
    k0->AddFloat(0.0f);
    k0->AddFloat(30.0f);
    k0->AddFloat(-10.0f);
    k0->AddBool(false);
    VScriptSave::Key* k1 = camera->NewKey("key");
    k1->AddFloat(1.0f);
    k1->AddFloat(90.0f);
    k1->AddFloat(-20.0f);
    k1->AddBool(true);
    k1->AddFloat(40.0f);
    VScriptSave::Block* front = takedown->NewBlock("Anim", "ChlorFront");
    AddStringKey(*front, "Type", "Chlor");
    AddBoolKey(*front, "FrontFace", true);
    AddBoolKey(*front, "Pickup", false);
    // The knife's block from behind, decided by the block fight (half the block's animation runs
    // before the fight), its win and its loss; the bare hands' takedown of the fist fight; the
    // fiber wire's from behind and at a chair.
    VScriptSave::Block* block = takedown->NewBlock("Anim", "Knife_Block");
    AddStringKey(*block, "Type", "Knife");
    AddBoolKey(*block, "Block", true);
    // The same Type and the same probability as KnifeBack above; the Block flag is what marks this
    // one as the blocked attempt.
    AddFloatKey(*block, "Probability", {0.5f});
    AddStringKey(*block, "UniqueId", "KBLK");
    VScriptSave::Block* blockCamera = block->NewBlock("camera");
    VScriptSave::Key* b0 = blockCamera->NewKey("key");
    b0->AddFloat(0.0f);
    b0->AddFloat(60.0f);
    b0->AddFloat(-5.0f);
    b0->AddBool(false);
    for (const char* result : {"Knife_BlockWin", "Knife_BlockLoose"})
    {
        VScriptSave::Block* r = takedown->NewBlock("Anim", result);
        AddStringKey(*r, "Type", "Knife");
        // Picks the flag from the animation's own name: "Knife_BlockWin" contains "Win" and gets
        // BlockWin, "Knife_BlockLoose" does not and gets BlockLoose. Just one of the two keys is
        // written, and a name added to the loop without "Win" in it would count as a loss.
        AddBoolKey(*r, std::string(result).find("Win") != std::string::npos ? "BlockWin" : "BlockLoose", true);
    }
    VScriptSave::Block* box = takedown->NewBlock("Anim", "Box_Takedown");
    AddStringKey(*box, "Type", "Box");
    AddBoolKey(*box, "Stun", true);
    AddStringKey(*box, "UniqueId", "BOX1");
    VScriptSave::Block* wire = takedown->NewBlock("Anim", "Wire_Back");
    AddStringKey(*wire, "Type", "Garrote");
    AddStringKey(*wire, "UniqueId", "WIR1");
    VScriptSave::Block* chair = takedown->NewBlock("Anim", "Wire_Chair");
    AddStringKey(*chair, "Type", "Garrote");
    AddBoolKey(*chair, "Chair", true);

    VScriptSave::Block* tasks = anim->NewBlock("AnimationTasks");
    VScriptSave::Block* task = tasks->NewBlock("task", "Lever");
    AddStringKey(*task, "Anim", "Use_Lever");
    AddStringKey(*task, "Idle_1", "Idle");
    // The angle goes in as written while TestDist, a length, is scaled: at a scale of ten its 3
    // becomes 30.
    AddFloatKey(*task, "Angle", {90.0f});
    AddLengthKey(*task, "TestDist", {3.0f});
    AddBoolKey(*task, "NoBlend", true);
    // The demo's task at the bench: in through its transition, a loop, out with "_out", two idles.
    VScriptSave::Block* sit = tasks->NewBlock("task", "Sit");
    AddStringKey(*sit, "Anim", "Task_Sit");
    AddStringKey(*sit, "Transition", "Task_SitEnter");
    AddStringKey(*sit, "Idle_1", "IdleA");
    AddStringKey(*sit, "Idle_2", "IdleB");
    // Written as it stands, unlike the lever's TestDist: 9 reaches the file as 9, so this height
    // is already in the file's units.
    AddFloatKey(*sit, "CameraHeight", {9.0f});
}

// The coat's cloth: the tails' cloth file, held along its top row, kept off the legs by a capsule on
// each thigh (the second one's plane keeps the tails behind them), its cloth bones following the
// pelvis and the thighs in the LOD pose.
void CoatSkin(VScriptSave::Block& coat)
{
    using namespace writers;
    AddStringKey(coat, "model", kDemoCoatModelPath);
    AddStringKey(coat, "StepSound", "Male1");
    VScriptSave::Block* cloth = coat.NewBlock("Cloth");
    AddStringKey(*cloth, "ModelName", kDemoCoatClothPath);
    AddStringKey(*cloth, "Material", "Canvas");
    AddLengthKey(*cloth, "VertexRadius", {0.03f});
    AddStringKey(*cloth, "SimulatorType", "Euler");
    // The cloth's gravity is the physics manager's, for figures ten times the demo's unit: a tenth
    // of it per unit.
    AddFloatKey(*cloth, "GravityFactor", {0.1f * kDemoScale});
    // A walk (1.25 a second) blows the tails back: the motion's wind needs k = speed / 20 x this
    // factor above sqrt(0.1).
    AddFloatKey(*cloth, "MoveWindFactor", {8.0f});
    // The thighs (0.45 long, hanging from 0.95 at x = +-0.1): capsules along them.
    for (const char* thigh : {"l_thigh", "r_thigh"})
    {
        VScriptSave::Block* c = cloth->NewBlock("Collider");
        AddStringKey(*c, "Geom", "capsule");
        // The sizes and the offset are lengths in the demo figure's units and are scaled together.
        // Scaling one without the other would move the capsule off the thigh or give it the wrong
        // thickness.
        AddLengthKey(*c, "Size", {0.08f, 0.2f, 0.0f});
        // The first letter of the bone's name picks the side: 'l' gives x = +0.1, anything else
        // -0.1. The height is the middle of the thigh, 0.95 - 0.45 / 2 = 0.725, taken as 0.72.
        AddLengthKey(*c, "Offset", {thigh[0] == 'l' ? 0.1f : -0.1f, 0.72f, 0.0f});
        // An axis and an angle, so nothing is scaled. A quarter turn about x carries the z
        // direction onto the vertical, which lays the capsule along the hanging thigh.
        AddFloatKey(*c, "AxisAngle", {1.0f, 0.0f, 0.0f, 90.0f});
        AddStringKey(*c, "Bone", thigh);
    }
    // Rows are lines of points, so there is one gap fewer than there are rows: five rows would
    // give four gaps of a quarter of the length each. Both kCoatRows and kCoatColumns have to be
    // at least 2, or the divisions here and at the anchors would be by zero.
    const float step = kCoatLength / float(kCoatRows - 1), half = kCoatWidth * 0.5f;
    // One cloth bone's place in the LOD pose: its x, its row counted down from the top edge, and
    // the thigh that shares its weight with the pelvis.
    struct ClothBone
    {
        const char* name;
        float x;
        uint32_t row;
        const char* thigh;
    };
    // Each side has a bone at its outer edge on row 1 and another on row 3, so the coat needs at
    // least four rows for the lower pair to lie on the cloth. The left side is +x, as with the
    // thigh capsules. Each element names its type because bare braces would give the loop nothing
    // to deduce from.
    for (const ClothBone& b :
         {ClothBone{"coat_l1", half, 1, "l_thigh"}, ClothBone{"coat_l2", half, 3, "l_thigh"},
          ClothBone{"coat_r1", -half, 1, "r_thigh"}, ClothBone{"coat_r2", -half, 3, "r_thigh"}})
    {
        VScriptSave::Block* bone = cloth->NewBlock("Bone", b.name);
        // The kCoat values go in unscaled, just as at the anchors below, so bones and anchors
        // share one frame. Row 0 would lie at kCoatTop, and each further row one step lower.
        AddFloatKey(*bone, "LodPosition", {b.x, kCoatTop - step * float(b.row), kCoatDepth});
        AddFloatKey(*bone, "LodRotation", {0.0f, 0.0f, 0.0f});
        // The pelvis and the thigh weigh half each, 0.5 + 0.5 = 1. If one share changes, the other
        // should follow to keep the sum.
        AddFloatKey(*bone->NewBlock("LodBone", "pelvis"), "Weight", {0.5f});
        AddFloatKey(*bone->NewBlock("LodBone", b.thigh), "Weight", {0.5f});
    }
    // One anchor for each column, all at the height of the top row, so the whole upper edge is
    // held and the rows below it hang free.
    for (uint32_t column = 0; column < kCoatColumns; ++column)
    {
        // Runs from +half at column 0 to half - kCoatWidth = -half at the last column. With three
        // columns the anchors would stand at half, 0 and -half.
        const float x = half - kCoatWidth * float(column) / float(kCoatColumns - 1);
        AddFloatKey(*cloth->NewBlock("Anchor"), "Position", {x, kCoatTop, kCoatDepth});
    }
}

// A playable character's template under its name, with its own unique id (the level switches
// control between its players by their ids).
void PlayerTemplate(VScriptSave::Block& root, const char* name, const char* uniqueId)
{
    VScriptSave::Block* player = AddTemplate(root, "Actor", name);
    AddStringKey(*player, "Class", "Combat");
    VScriptSave::Block* render = player->NewBlock("Render");
    AddStringKey(*render, "model", writers::kDemoCharacterModelPath);
    // Two pool names in one key, so it is built by hand; two AddStringKey calls would ask for two
    // keys instead.
    VScriptSave::Key* pools = render->NewKey("VertexPools");
    pools->AddString("ACTR");
    pools->AddString("SKIN");
    AddBoolKey(*render, "CacheSkin", true);
    // The guard's Tags block holds nothing but a CopyFrom of "Player", so a tag changed here
    // concerns him as well.
    VScriptSave::Block* tags = player->NewBlock("Tags");
    AddStringKey(*tags, "Torso", "chest");
    AddStringKey(*tags, "Pistol", "prop");
    // The rifle hangs at the left hand; the knife is held like the pistol.
    AddStringKey(*tags, "Shoulder", "l_hand_helper");
    AddStringKey(*tags, "Knife", "prop");
    AddStringKey(*tags, "Head", "head");
    PlayerAnimation(*player);

    VScriptSave::Block* props = player->NewBlock("Properties");
    AddFloatKey(*props, "DropPistolVelocity", {0.0f, 1.0f, -1.0f});
    AddFloatKey(*props, "WeightMax", {30.0f});
    // The name under which WeaponDemoFiles adds its grenade template. Wearform below likewise
    // repeats the name "Wear:Guard" from the equipment templates.
    AddStringKey(*props, "GrenadeName", "Grenade");
    AddStringKey(*props, "VoiceTemplate", "agent");
    AddStringKey(*props, "Wearform", "Wear:Guard");
    AddStringKey(*props, "UniqueId", uniqueId);
    AddStringKey(*props, "HudClothes", "SUIT");
    AddStringKey(*props, "Type", "Officer");
    AddStringKey(*props, "Nation", "Friend");
    AddBoolKey(*props, "CanFreeTakedown", true);
    // The demo figure is 1.8 units tall: its speeds and shapes are in its own scale.
    VScriptSave::Block* movement = props->NewBlock("Movement");
    // Speeds are lengths per second, so they are scaled like lengths. CoatSkin's MoveWindFactor
    // rests on this walk: 1.25 / 20 x 8 = 0.5, above sqrt(0.1), which is about 0.316. A walk
    // slower than about 0.79 would no longer blow the tails back.
    AddLengthKey(*movement, "Stand.Walk", {1.25f});
    AddLengthKey(*movement, "Stand.WalkBack", {1.0f});
    AddLengthKey(*movement, "Stand.Run", {3.0f});
    AddLengthKey(*movement, "Stand.Strafe", {1.0f});
    AddLengthKey(*movement, "Stand.StrafeRun", {2.5f});
    AddLengthKey(*movement, "Crouch.Walk", {0.8f});
    AddLengthKey(*movement, "Crouch.Run", {1.5f});
    AddLengthKey(*movement, "Body.Walk", {0.4f});
    AddLengthKey(*movement, "JumpForce", {4.0f});

    VScriptSave::Block* physics = player->NewBlock("Physics");
    // A plain factor, kept out of the scaling, while stepness on the next line is a length and is
    // scaled.
    AddFloatKey(*physics, "gravity", {1.2f});
    AddLengthKey(*physics, "stepness", {0.4f});
    VScriptSave::Block* collision = physics->NewBlock("Collision");
    VScriptSave::Block* standing = collision->NewBlock("default");
    // The offset's height equals the radius's height, so the shape stands on the ground: 0.9 - 0.9
    // = 0 at the feet and 0.9 + 0.9 = 1.8 at the top, the figure's full height. Change both
    // together, or the shape floats or sinks.
    AddLengthKey(*standing, "offset", {0.0f, 0.9f, 0.0f});
    AddLengthKey(*standing, "radius", {0.4f, 0.9f, 0.4f});
    VScriptSave::Block* crouched = collision->NewBlock("crouched");
    // The same rule as for standing, with 0.6: the shape reaches from 0 up to 1.2. The width stays
    // at 0.4, so crouching changes the height alone.
    AddLengthKey(*crouched, "offset", {0.0f, 0.6f, 0.0f});
    AddLengthKey(*crouched, "radius", {0.4f, 0.6f, 0.4f});
    AddFloatKey(*crouched, "dynfactor", {1.5f});
    VScriptSave::Block* ragdoll = physics->NewBlock("Ragdoll");
    // The shared ragdoll description goes into the block first, then the player's Interpolated
    // part is added beside it. The guard refers to this ragdoll by the name "Player" and writes
    // none of his own.
    AddRagdollTemplate(*ragdoll);
    VScriptSave::Block* interpolated = ragdoll->NewBlock("Interpolated");
    VScriptSave::Block* neck = interpolated->NewBlock("bone");
    AddStringKey(*neck, "name", "neck");
    AddFloatKey(*neck, "speed", {4.0f});

    VScriptSave::Block* sounds = player->NewBlock("Sounds");
    AddBoolKey(*sounds, "PlayWeaponRaise", true);
    AddStringKey(*sounds, "StepSound", "Player");
    AddLengthKey(*sounds, "StepSoundOffset", {0.1f});
    AddStringKey(*sounds, "RunSound", "Steps");
    AddStringKey(*sounds, "PickBody", "Pickup");
    // The cry of a character who is hurt (a player character when an enemy's shot hits him).
    AddStringKey(*sounds, "Damage", "Hurt");
    AddStringKey(*sounds, "KnifeKill", "Shot");
    VScriptSave::Block* times = sounds->NewBlock("MoveSoundTime");
    // Two values for each gait, in both cases half apart: 0.75 - 0.25 and 0.7 - 0.2 are both 0.5.
    AddFloatKey(*times, "Walk", {0.25f, 0.75f});
    AddFloatKey(*times, "Run", {0.2f, 0.7f});

    VScriptSave::Block* effects = player->NewBlock("Effects");
    VScriptSave::Block* blood = effects->NewBlock("Blood");
    AddFloatKey(*blood, "decalSize", {6.0f});
    AddStringKey(*blood, "decaltexture", "textures\\demo.tga");

    VScriptSave::Block* skins = player->NewBlock("ActorSkins");
    VScriptSave::Block* suit = skins->NewBlock("Skin", "Suit");
    AddStringKey(*suit, "model", writers::kDemoCharacterModelPath);
    // A guard's clothes on the player: taken from a guard or put on from a uniform lying about.
    VScriptSave::Block* guardClothes = skins->NewBlock("Skin", "Guard");
    AddStringKey(*guardClothes, "model", writers::kDemoCharacterModelPath);
    AddStringKey(*guardClothes, "StepSound", "Male1");
    // These clothes use the same model as the suit, so the remap is what sets them apart. It is
    // the same swapped pair, 1 then 0, as on the guard's own Uniform skin; change both together,
    // or clothes taken from a guard would no longer match his.
    VScriptSave::Key* guardRemap = guardClothes->NewKey("SkinRemap");
    guardRemap->AddInt(1);
    guardRemap->AddInt(0);
    // A long coat: the figure's model with the coat's tails, swung by cloth.
    CoatSkin(*skins->NewBlock("Skin", "Coat"));
    VScriptSave::Block* nude = skins->NewBlock("Nude");
    AddStringKey(*nude, "model", writers::kDemoCharacterModelPath);
}

// Describes the guard mostly by his differences from the player: a block names "Player" in
// CopyFrom first and then adds the keys that are his own. The name must match the one
// ActorDemoFiles gives the player's template. Render and ActorSkins have no CopyFrom and are
// written out, so a change to the player's has to be repeated here if the guard is to have it.
void GuardTemplate(VScriptSave::Block& root)
{
    VScriptSave::Block* guard = AddTemplate(root, "Actor", "Guard");
    AddStringKey(*guard, "Class", "Combat");
    AddStringKey(*guard->NewBlock("Render"), "model", writers::kDemoCharacterModelPath);
    AddStringKey(*guard->NewBlock("Tags"), "CopyFrom", "Player");
    VScriptSave::Block* anim = guard->NewBlock("Animation");
    AddStringKey(*anim, "CopyFrom", "Player");
    VScriptSave::Block* props = guard->NewBlock("Properties");
    AddStringKey(*props, "CopyFrom", "Player");
    AddStringKey(*props, "Type", "Soldier");
    AddStringKey(*props, "Nation", "German");
    // The copied block carries the player's id "PLYR", so the guard needs one of his own.
    AddStringKey(*props, "UniqueId", "GRD1");
    // Written although it is false, because the player's block that this one copies from says
    // true.
    AddBoolKey(*props, "CanFreeTakedown", false);
    AddFloatKey(*props, "DamageMul", {1.5f});
    // He walks at the player's speeds, in the figure's scale; on slopes (his AI asks the up- and
    // downhill gaits) a little slower uphill and faster downhill.
    VScriptSave::Block* movement = props->NewBlock("Movement");
    // The nested block names its source again, besides the CopyFrom of Properties around it;
    // MoveSoundTime does the same inside Sounds. Keep both when adding keys.
    AddStringKey(*movement, "CopyFrom", "Player");
    // Each pair brackets the player's walk for the same stance: 1.1 and 1.35 around 1.25, 0.7 and
    // 0.85 around 0.8, 0.35 and 0.45 around 0.4. If a player speed changes, its pair should move
    // with it.
    AddLengthKey(*movement, "Stand.WalkUp", {1.1f});
    AddLengthKey(*movement, "Stand.WalkDown", {1.35f});
    AddLengthKey(*movement, "Crouch.WalkUp", {0.7f});
    AddLengthKey(*movement, "Crouch.WalkDown", {0.85f});
    AddLengthKey(*movement, "Body.WalkUp", {0.35f});
    AddLengthKey(*movement, "Body.WalkDown", {0.45f});
    VScriptSave::Block* physics = guard->NewBlock("Physics");
    AddStringKey(*physics, "CopyFrom", "Player");
    AddStringKey(*physics->NewBlock("Ragdoll"), "ReferenceFrom", "Player");
    VScriptSave::Block* sounds = guard->NewBlock("Sounds");
    AddStringKey(*sounds, "CopyFrom", "Player");
    AddStringKey(*sounds, "StepSound", "Male1");
    AddStringKey(*sounds, "Death", "Ambience");
    VScriptSave::Block* times = sounds->NewBlock("MoveSoundTime");
    AddStringKey(*times, "CopyFrom", "Player");
    AddFloatKey(*times, "Stair", {0.5f});
    AddStringKey(*guard->NewBlock("Effects"), "CopyFrom", "Player");
    VScriptSave::Block* skins = guard->NewBlock("ActorSkins");
    VScriptSave::Block* uniform = skins->NewBlock("Skin", "Uniform");
    AddStringKey(*uniform, "model", writers::kDemoCharacterModelPath);
    AddStringKey(*uniform, "StepSound", "Male2");
    VScriptSave::Key* remap = uniform->NewKey("SkinRemap");
    remap->AddInt(1);
    remap->AddInt(0);
    // What a guard is left in when the player takes his clothes.
    AddStringKey(*skins->NewBlock("Nude"), "model", writers::kDemoCharacterModelPath);
}

} // namespace

// Sets the class on the fresh root, then adds the templates, with the player ahead of the guard
// who copies from him. The two playable characters differ in nothing but name and unique id, so
// the ids must stay distinct for the level to tell them apart.
std::vector<ObjectDemoFile> ActorDemoFiles()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    SetTemplateClass(root, "Actor");
    PlayerTemplate(root, "Player", "PLYR");
    // The level's second playable character, whom the player selection switches to.
    PlayerTemplate(root, "Partner", "PLR2");
    GuardTemplate(root);
    std::vector<ObjectDemoFile> files;
    files.push_back({"Scripts\\Templates\\Actors.veskvs", VScriptImage(root)});
    return files;
}

// Each weapon is a template with Properties and Visual blocks, plus whichever of Sounds, Physics,
// Effects, Hud and AI it needs. All of them go under one root and into one file, and they share
// the same prop model.
std::vector<ObjectDemoFile> WeaponDemoFiles()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    SetTemplateClass(root, "Weapon");

    VScriptSave::Block* pistol = AddTemplate(root, "Weapon", "Pistol");
    VScriptSave::Block* props = pistol->NewBlock("Properties");
    AddStringKey(*props, "class", "Pistol");
    AddStringKey(*props, "WeaponId", "PST");
    AddStringKey(*props, "BulletType", "9mm");
    AddIntKey(*props, "ClipSize", 8);
    AddFloatKey(*props, "Weight", {1.0f});
    AddFloatKey(*props, "FireRate", {0.3f});
    AddStringKey(*props, "MagazineID", "PMAG");
    // Six full clips: 6 x 8 = 48. The sniper rifle below keeps a whole number too, 4 x 5 = 20.
    AddIntKey(*props, "MaxCarryBullets", 48);
    AddBoolKey(*props, "DropableMag", true);
    AddBoolKey(*props, "HasCount", true);
    // Two lengths scaled by hand; AddLengthKey with {0.5f, 1.0f} would write the same values.
    VScriptSave::Key* ofs = props->NewKey("ShootOfs");
    ofs->AddFloat(0.5f * kDemoScale);
    ofs->AddFloat(1.0f * kDemoScale);
    AddStringKey(*pistol->NewBlock("Visual"), "Model", "models\\prop.vmf");
    VScriptSave::Block* sounds = pistol->NewBlock("Sounds");
    AddStringKey(*sounds, "fire", "Shot");
    AddStringKey(*sounds, "collidetag", "metal");
    // The description is filled by position. Shape and material are both strings, so swapping them
    // would still compile and give the weapon the wrong body.
    AddPhysics(*pistol, PhysicsBlock{nullptr, "box", "metal", 1.0f});
    VScriptSave::Block* effects = pistol->NewBlock("Effects");
    AddStringKey(*effects, "Muzzle", "MZL1");
    AddBoolKey(*effects, "Tracer", true);
    VScriptSave::Block* hud = pistol->NewBlock("Hud");
    AddStringKey(*hud, "iconId", "PIST");
    AddStringKey(*hud, "name", "Pistol");
    VScriptSave::Block* ai = pistol->NewBlock("AI");
    AddFloatKey(*ai, "AimCoeff", {0.8f});

    VScriptSave::Block* rifle = AddTemplate(root, "Weapon", "Rifle");
    VScriptSave::Block* rifleProps = rifle->NewBlock("Properties");
    AddStringKey(*rifleProps, "class", "Rifle");
    AddStringKey(*rifleProps, "WeaponId", "RFL");
    AddStringKey(*rifleProps, "BulletType", "7.62mm");
    AddIntKey(*rifleProps, "ClipSize", 5);
    AddFloatKey(*rifleProps, "Weight", {4.0f});
    AddFloatKey(*rifleProps, "FireIdle", {0.5f});
    AddBoolKey(*rifleProps, "OneBulletReload", true);
    AddStringKey(*rifle->NewBlock("Visual"), "Model", "models\\prop.vmf");
    AddStringKey(*rifle->NewBlock("Sounds"), "fire", "Shot");
    AddPhysics(*rifle, PhysicsBlock{nullptr, "box", "metal", 1.0f});
    AddStringKey(*rifle->NewBlock("Hud"), "name", "Rifle");

    VScriptSave::Block* knife = AddTemplate(root, "Weapon", "Knife");
    VScriptSave::Block* knifeProps = knife->NewBlock("Properties");
    AddStringKey(*knifeProps, "class", "Knife");
    AddStringKey(*knifeProps, "WeaponId", "KNF");
    AddFloatKey(*knifeProps, "HealthDamage", {5.0f});
    AddBoolKey(*knifeProps, "CanThrow", true);
    AddStringKey(*knife->NewBlock("Visual"), "Model", "models\\prop.vmf");
    AddStringKey(*knife->NewBlock("Hud"), "name", "Knife");

    // The fiber wire: a silent takedown weapon.
    VScriptSave::Block* wire = AddTemplate(root, "Weapon", "FiberWire");
    VScriptSave::Block* wireProps = wire->NewBlock("Properties");
    AddStringKey(*wireProps, "class", "FiberWire");
    AddStringKey(*wireProps, "WeaponId", "WIRE");
    AddStringKey(*wire->NewBlock("Visual"), "Model", "models\\prop.vmf");
    AddStringKey(*wire->NewBlock("Hud"), "name", "FiberWire");

    // The chloroform: a cloth that puts a guard to sleep when pressed on his face from behind.
    VScriptSave::Block* chloroform = AddTemplate(root, "Weapon", "Chloroform");
    VScriptSave::Block* chloroformProps = chloroform->NewBlock("Properties");
    AddStringKey(*chloroformProps, "class", "Chloroform");
    AddStringKey(*chloroformProps, "WeaponId", "CHL");
    AddStringKey(*chloroform->NewBlock("Visual"), "Model", "models\\prop.vmf");
    AddStringKey(*chloroform->NewBlock("Hud"), "name", "Chloroform");

    // A scoped rifle: its scope's overlay is the UI picture "SNP1_scope.dds".
    VScriptSave::Block* sniper = AddTemplate(root, "Weapon", "Sniper");
    VScriptSave::Block* sniperProps = sniper->NewBlock("Properties");
    AddStringKey(*sniperProps, "class", "SniperRifle");
    AddStringKey(*sniperProps, "WeaponId", "SNP");
    AddStringKey(*sniperProps, "BulletType", "7.62mm");
    AddIntKey(*sniperProps, "ClipSize", 5);
    AddIntKey(*sniperProps, "MaxCarryBullets", 20);
    // The scope picture's name starts with this id, "SNP1" and then "_scope.dds", so a new id
    // needs a picture of the matching name.
    AddStringKey(*sniperProps, "SniperScoopId", "SNP1");
    AddFloatKey(*sniperProps, "SniperFov", {5.0f});
    AddFloatKey(*sniperProps, "Weight", {5.0f});
    AddStringKey(*sniper->NewBlock("Visual"), "Model", "models\\prop.vmf");
    AddStringKey(*sniper->NewBlock("Sounds"), "fire", "Shot");
    AddPhysics(*sniper, PhysicsBlock{nullptr, "box", "metal", 1.0f});
    AddStringKey(*sniper->NewBlock("Hud"), "name", "Sniper rifle");

    VScriptSave::Block* grenade = AddTemplate(root, "Weapon", "Grenade");
    VScriptSave::Block* grenadeProps = grenade->NewBlock("Properties");
    AddStringKey(*grenadeProps, "class", "Grenade");
    AddStringKey(*grenadeProps, "WeaponId", "GRN");
    // The blast's radius is already the engine's size (a figure about 18 tall), not the demo's.
    AddFloatKey(*grenadeProps, "ExplosionRadius", {300.0f});
    AddFloatKey(*grenadeProps, "ExplosionDamage", {100.0f});
    AddFloatKey(*grenadeProps, "FuseTime", {3.0f});
    AddBoolKey(*grenadeProps, "Thrower", true);
    AddStringKey(*grenade->NewBlock("Visual"), "Model", "models\\prop.vmf");
    AddPhysics(*grenade, PhysicsBlock{nullptr, "sphere", "metal", 0.6f});
    AddStringKey(*grenade->NewBlock("Hud"), "name", "Grenade");

    // The decoy: a fused explosive the player sets down and lights from afar.
    VScriptSave::Block* decoy = AddTemplate(root, "Weapon", "Decoy");
    VScriptSave::Block* decoyProps = decoy->NewBlock("Properties");
    AddStringKey(*decoyProps, "class", "Attractor");
    AddStringKey(*decoyProps, "WeaponId", "DCY");
    // Unscaled like the grenade's radius: 200 is already the engine's size. The fuse is far longer
    // than the grenade's, 20 against 3, and no ExplosionDamage key is written.
    AddFloatKey(*decoyProps, "ExplosionRadius", {200.0f});
    AddFloatKey(*decoyProps, "FuseTime", {20.0f});
    AddStringKey(*decoy->NewBlock("Visual"), "Model", "models\\prop.vmf");
    AddPhysics(*decoy, PhysicsBlock{nullptr, "box", "metal", 0.5f});
    AddStringKey(*decoy->NewBlock("Hud"), "name", "Decoy");

    // The template of the explosions scripts ask for at a point.
    VScriptSave::Block* f1 = AddTemplate(root, "Weapon", "F1");
    VScriptSave::Block* f1Props = f1->NewBlock("Properties");
    // Shares its class with the grenade but has no WeaponId, Hud, Sounds or Physics block, as it
    // serves as an explosion and not as something carried.
    AddStringKey(*f1Props, "class", "Grenade");
    // Given in demo units, unlike the two radii above: at a scale of ten, 6 becomes 60. Using
    // AddFloatKey here would shrink the blast to the bare 6.
    AddLengthKey(*f1Props, "ExplosionRadius", {6.0f});
    AddFloatKey(*f1Props, "ExplosionDamage", {2000.0f});
    AddStringKey(*f1->NewBlock("Visual"), "Model", "models\\prop.vmf");

    std::vector<ObjectDemoFile> files;
    files.push_back({"Scripts\\Templates\\Weapons.veskvs", VScriptImage(root)});
    return files;
}

std::vector<ObjectDemoFile> SkeletonListDemoFiles()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // The skeleton's path is the block's own name and "setname" is what it is listed as. This is a
    // plain list, so no template class is set on the root.
    AddStringKey(*root.NewBlock("skeleton", "models\\figure.skel"), "setname", "player");
    std::vector<ObjectDemoFile> files;
    files.push_back({"Players\\ActorSkeletons\\load.veskvs", VScriptImage(root)});
    return files;
}

} // namespace Vesk::objwriters
