// The model layer's part of the demo data set: the demo figure's skeleton (30 bones in a body
// hierarchy, with built-in curves of a walk cycle and a wave), a second figure that borrows its
// animation through a skeleton set, the figure's bone parameters, the cube's animation file and
// the demo material with its animation program.
#pragma once

#include "MeshWriters.h"
#include "ModelWriters.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace Vesk::writers
{

// The names under which the game finds the files.
inline constexpr const char* kDemoFigurePath = "models\\figure.skel";
inline constexpr const char* kDemoEchoPath = "models\\figure_echo.skel";
inline constexpr const char* kDemoFigureParamsPath = "models\\figure.veskvs";
inline constexpr const char* kDemoSkeletonSetPath = "models\\skeletons.veskvs";
inline constexpr const char* kDemoCubeAnimPath = "models\\cube.vanm";
inline constexpr const char* kDemoMaterialPath = "materials\\demo.veskvs";
inline constexpr const char* kDemoFigureModelPath = "models\\figure.vmf";
inline constexpr const char* kDemoCrateModelPath = "models\\crate.vmf";

// Frames of the walk cycle (25 frames a second): the curves' last key.
inline constexpr float kDemoCycleFrames = 24.0f;
// Frames of the cube's turn in its animation file.
inline constexpr float kDemoCubeFrames = 200.0f;

SkeletonDesc DemoFigure();
// The same bones, smaller, without curves of its own.
SkeletonDesc DemoEchoFigure();

// The figure's model: a skinned body of boxes along the bones (two bones per vertex), a prop in
// the right hand, a helper at the left hand, a beacon moved by the cube's animation file, bone
// collision shapes, a collision set with surface materials, an occluder, the boxes and two skins.
ModelDesc DemoFigureModelDesc(const VScriptSave::Block* skins);
Bytes DemoFigureModel();
// A static crate of one group, for batching.
ModelDesc DemoCrateModelDesc();
// The crate's model file: the crate with a skin of the demo material, so that it is drawn.
Bytes DemoCrateModel();
// A skin of one effect ("demo" unless named): one material of each name (the groups' material
// indices in that order), all of one colour.
void AddDemoSkin(VScriptSave::Block& root, const char* id, std::initializer_list<const char*> materials, float r,
                 float g, float b, const char* effect = "demo");

struct DemoFile
{
    std::string path;
    Bytes data;
};
std::vector<DemoFile> ModelDemoFiles();

} // namespace Vesk::writers
