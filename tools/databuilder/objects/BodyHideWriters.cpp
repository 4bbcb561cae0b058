// Writers of the body-hide templates.
#include "objects/BodyHideWriters.h"

#include "game/DemoScale.h"

namespace Vesk::objwriters
{

namespace
{

void Floats(VScriptSave::Block* b, const char* key, const float* v, int n)
{
    VScriptSave::Key* k = b->NewKey(key);
    for (int i = 0; i < n; ++i)
        k->AddFloat(v[i]);
}

} // namespace

VScriptSave::Block* AddBodyHideBlock(VScriptSave::Block& root, const BodyHideDesc& d)
{
    VScriptSave::Block* b = root.NewBlock("BodyHide", d.name.c_str());
    Floats(b, "center", d.center, 3);
    Floats(b, "plane", d.plane, 3);
    Floats(b, "testbox", d.testBox, 3);
    if (d.testDist > 0.0f)
        b->NewKey("testdist")->AddFloat(d.testDist);
    if (!d.templateId.empty())
        b->NewKey("TemplateId")->AddString(d.templateId.c_str());
    b->NewKey("animStart")->AddFloat(d.animStart);
    b->NewKey("animEnd")->AddFloat(d.animEnd);
    b->NewKey("animFps")->AddFloat(d.animFps);
    b->NewKey("openFrame")->AddFloat(d.openFrame);
    if (d.hasActorPos)
        Floats(b, "actorpos", d.actorPos, 3);
    if (!d.eventName.empty())
        b->NewKey("eventName")->AddString(d.eventName.c_str());
    if (!d.sound.empty())
        b->NewKey("SoundPlaceBody")->AddString(d.sound.c_str());
    return b;
}

BodyHideDesc DemoCrateBodyHide()
{
    // In the demo figure's scale (1.8 units tall) beside the half-unit crate: the test box reaches
    // a unit around the crate's centre, the figure stands within 1.2 of it, at 0.8 in front of
    // its +z face, looking at it.
    BodyHideDesc d;
    d.name = "crate";
    d.testBox[0] = d.testBox[1] = d.testBox[2] = 2.0f * kDemoScale;
    d.testDist = 1.2f * kDemoScale;
    d.hasActorPos = true;
    d.actorPos[2] = -0.8f * kDemoScale;
    d.animStart = 0.0f, d.animEnd = 10.0f, d.animFps = 30.0f;
    d.eventName = "HideBody";
    return d;
}

std::vector<ObjectDemoFile> BodyHideDemoFiles()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    AddBodyHideBlock(root, DemoCrateBodyHide());
    return {{"Scripts\\BodyHide.veskvs", VScriptImage(root)}};
}

} // namespace Vesk::objwriters
