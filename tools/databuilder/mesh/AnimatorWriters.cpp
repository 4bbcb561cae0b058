/*
 * Writes AnimatorDesc descriptions into VScriptSave blocks and builds two such descriptions, one
 * for a small rig and one for the demo figure. DemoCharacterConfig joins the steps: the figure's
 * description goes through AppendAnimator into an "animator" block, and VScriptFile turns the root
 * into bytes. Nothing is kept between calls.
 */
#include "AnimatorWriters.h"

#include "MeshDemo.h"

#include "Core/VScriptSave.h"

namespace Vesk::writers
{

void AppendAnimator(VScriptSave::Block& block, const AnimatorDesc& animator)
{
    for (const AnimatorDesc::Blender& b : animator.blenders)
    {
        VScriptSave::Block* blender = block.NewBlock("blender", b.name.c_str());
        for (const std::string& mesh : b.meshes)
            blender->NewKey("mesh")->AddString(mesh.c_str());
        for (const AnimatorDesc::Skeleton& s : b.skeletons)
        {
            VScriptSave::Block* skeleton = blender->NewBlock("skeleton", s.mesh.c_str());
            for (const std::string& bone : s.bones)
                skeleton->NewKey("bone")->AddString(bone.c_str());
        }
        if (!b.synchronizer.empty())
            blender->NewKey("synchronizer")->AddString(b.synchronizer.c_str());
    }
    if (!animator.animations.empty())
    {
        VScriptSave::Block* anims = block.NewBlock("animations");
        for (const AnimatorDesc::Animation& a : animator.animations)
        {
            VScriptSave::Block* anim = anims->NewBlock("animation", a.name.c_str());
            // Zero is a real rate and gets written, as for "still" of the rig; a negative one,
            // such as the default -1, leaves the key out.
            if (a.fps >= 0.0f)
                anim->NewKey("fps")->AddFloat(a.fps);
            anim->NewKey("startFrame")->AddFloat(a.start);
            anim->NewKey("endFrame")->AddFloat(a.end);
            anim->NewKey("loopStart")->AddFloat(a.loopStart);
            anim->NewKey("loopEnd")->AddFloat(a.loopEnd);
        }
    }
    if (!animator.recalcbox.empty())
    {
        VScriptSave::Block* recalc = block.NewBlock("recalcbox");
        for (const std::string& name : animator.recalcbox)
            recalc->NewKey("anim")->AddString(name.c_str());
    }
}

AnimatorDesc RigAnimatorDesc()
{
    AnimatorDesc a;
    a.blenders = {{"main", {"lamp"}, {{"body", {"hip", "spine", "arm"}}}, ""},
                  {"upper", {}, {{"body", {"arm"}}}, "MAIN"}};
    a.animations = {{"idle", 0, 30, 0, 0, -1},
                    {"loop", 0, 30, 10, 20, -1},
                    {"walk", 0, 30, 0, 30, -1},
                    {"still", 0, 30, 0, 0, 0}};
    return a;
}

AnimatorDesc DemoFigureAnimatorDesc()
{
    const SkeletonDesc figure = DemoFigure();
    AnimatorDesc::Skeleton body{"body", {}}, arm{"body", {}};
    // A bone goes to the arm if its name starts with "r_" and holds none of the four leg words:
    // r_clavicle to r_thumb land there, r_thigh and r_toe_end stay with the body. Each bone lands
    // in exactly one list, in skeleton order. A new right leg bone with some other name would be
    // taken for the arm.
    for (const BoneDesc& bone : figure.bones)
        (bone.name.rfind("r_", 0) == 0 && bone.name.find("thigh") == std::string::npos &&
                 bone.name.find("calf") == std::string::npos && bone.name.find("foot") == std::string::npos &&
                 bone.name.find("toe") == std::string::npos
             ? arm
             : body)
            .bones.push_back(bone.name);
    AnimatorDesc a;
    a.blenders = {{"body", {}, {body}, ""}, {"upper", {}, {arm}, "body"}};
    // Loop bounds are absolute frames, not offsets from the start, so "idle" repeats
    // kDemoIdleFrame in them.
    a.animations = {{"walk", 0, kDemoCycleFrames, 0, kDemoCycleFrames, 25},
                    {"wave", kDemoWaveFrame, kDemoWaveFrame + kDemoCycleFrames, 0, 0, 20},
                    {"idle", kDemoIdleFrame, kDemoIdleFrame + kDemoCycleFrames, kDemoIdleFrame,
                     kDemoIdleFrame + kDemoCycleFrames, 5}};
    a.recalcbox = {"walk"};
    return a;
}

Bytes DemoCharacterConfig()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    AppendAnimator(*root.NewBlock("animator"), DemoFigureAnimatorDesc());
    return VScriptFile(root);
}

} // namespace Vesk::writers
