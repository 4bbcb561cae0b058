// Writers of character animator blocks (blenders, the animation table, "recalcbox") from plain
// descriptions; the small rig animator of the tests and fuzz targets, and the demo figure's
// character configuration.
#pragma once

#include "MeshWriters.h"

#include <string>
#include <vector>

namespace Vesk::writers
{

inline constexpr const char* kDemoCharacterPath = "models\\figure_character.veskvs";
// Notification ids of the demo figure's footsteps on the walk.
inline constexpr int kDemoLeftStep = 1;
inline constexpr int kDemoRightStep = 2;

struct AnimatorDesc
{
    struct Skeleton
    {
        std::string mesh; // the skinned mesh whose skeleton's bones are listed
        std::vector<std::string> bones;
    };
    struct Blender
    {
        std::string name;
        std::vector<std::string> meshes;
        std::vector<Skeleton> skeletons;
        std::string synchronizer; // empty: none
    };
    struct Animation
    {
        std::string name;
        float start = 0.0f, end = 0.0f;
        float loopStart = 0.0f, loopEnd = 0.0f;
        float fps = -1.0f; // negative: not written (25 frames a second)
    };
    std::vector<Blender> blenders;
    std::vector<Animation> animations;
    std::vector<std::string> recalcbox;
};

// The blender blocks, the "animations" block and the "recalcbox" block, into the block.
void AppendAnimator(VScriptSave::Block& block, const AnimatorDesc& animator);

// Over the three-bone rig of the tests ("hip", "spine", "arm" of the skinned mesh "body", and the
// tracked mesh "lamp"): "main" drives the lamp and the three bones, "upper" the arm in step with
// "main"; animations "idle" (0-30), "loop" (0-30 looping 10-20), "walk" (0-30 looping 0-30) and
// "still" (0 frames a second).
AnimatorDesc RigAnimatorDesc();

// The demo figure: "body" (every bone but the right arm's) and "upper" (the right arm, in step
// with "body"); "walk" looped, "wave", "idle" looped slowly, over the figure's built-in clips.
AnimatorDesc DemoFigureAnimatorDesc();
// The character configuration file: an "animator" block.
Bytes DemoCharacterConfig();

} // namespace Vesk::writers
