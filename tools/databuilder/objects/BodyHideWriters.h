// Writers of "Scripts\BodyHide.veskvs", the templates of the places where bodies are hidden, and
// the demo's crate, shared by the data builder and the tests.
#pragma once

#include "Core/VScriptSave.h"
#include "objects/SurfaceWriters.h"

#include <string>
#include <vector>

namespace Vesk::objwriters
{

// One "BodyHide" block; keys left at their defaults are not written.
struct BodyHideDesc
{
    std::string name;
    float center[3] = {0.0f, 0.0f, 0.0f};
    float plane[3] = {0.0f, 0.0f, 1.0f};
    float testBox[3] = {1.0f, 1.0f, 1.0f};
    float testDist = 0.0f;
    std::string templateId;
    float animStart = 0.0f, animEnd = 0.0f, animFps = 0.0f, openFrame = 0.0f;
    bool hasActorPos = false;
    float actorPos[3] = {0.0f, 0.0f, -5.5f};
    std::string eventName;
    std::string sound;
};

VScriptSave::Block* AddBodyHideBlock(VScriptSave::Block& root, const BodyHideDesc& desc);

// The demo's crate ("crate", the model "models\crate.vmf"): a place in front of its +z face.
BodyHideDesc DemoCrateBodyHide();
inline constexpr const char* kDemoCrateModel = "models\\crate.vmf";

// "Scripts\BodyHide.veskvs" with the crate.
std::vector<ObjectDemoFile> BodyHideDemoFiles();

} // namespace Vesk::objwriters
