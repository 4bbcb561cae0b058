#include "AIAnchorDemo.h"

namespace Vesk::demo
{

namespace
{
VScriptSave::Block* NewClass(VScriptSave::Block& anchors, const char* id, const char* className, const char* name)
{
    VScriptSave::Block* block = anchors.NewBlock("Anchor", id);
    VScriptSave::Block* config = block->NewBlock("config");
    config->NewKey("Class")->AddString(className);
    config->NewKey("Name")->AddString(name);
    return block;
}

void ScriptRegisters(VScriptSave::Block* params)
{
    params->NewKey("Execute time")->AddFloat(2.0f);
    params->NewKey("Notify time")->AddFloat(1.0f);
    params->NewKey("Use time")->AddFloat(8.0f);
    params->NewKey("Script")->AddString(kDemoAnchorScript);
    params->NewKey("Use Group")->AddInt(0);
}
} // namespace

void AddDemoAnchorClasses(VScriptSave::Block& anchors)
{
    // The blocks go to the root of the anchors file.
    // The guard calls the alarm at the wall phone.
    VScriptSave::Block* alert = NewClass(anchors, "Anchor:ALRM", "AlertAnchor", "Alarm phone");
    alert->FindBlock("config")->NewKey("Can use in alert")->AddBool(true);
    VScriptSave::Block* alertParams = alert->NewBlock("params");
    alertParams->NewKey("Hide Weapon")->AddBool(false);
    alertParams->NewKey("Play animation")->AddBool(true);
    alertParams->NewKey("Animation Name")->AddString("phone_call");
    alertParams->NewKey("Call alert time")->AddFloat(3.0f);

    // A bench to sit on while idle, run by the anchor script.
    VScriptSave::Block* bench = NewClass(anchors, "Anchor:BNCH", "ScriptAnchor", "Bench");
    bench->FindBlock("config")->NewKey("Can use in idle")->AddBool(true);
    bench->FindBlock("config")->NewKey("Execute")->AddBool(true);
    ScriptRegisters(bench->NewBlock("params"));

    // A window to look out of on patrol.
    VScriptSave::Block* window = NewClass(anchors, "Anchor:WNDW", "AnimationAnchor", "Window");
    window->FindBlock("config")->NewKey("Can use in patrol")->AddBool(true);
    VScriptSave::Block* windowParams = window->NewBlock("params");
    windowParams->NewKey("Animation Name")->AddString("look_out");
    windowParams->NewKey("Use time")->AddFloat(5.0f);
    // The look is one of a list of texts, chosen in the editor.
    windowParams->NewKey("Look")->AddInt(0);
    windowParams->NewBlock("param", "Look")->NewBlock("ui_decl")->NewKey("TextSelectString")->AddString("left|right");

    // Two guards meet at the gate before they go on.
    VScriptSave::Block* meet = NewClass(anchors, "Anchor:MEET", "ScriptSynchroAnchor", "Gate meeting");
    meet->FindBlock("config")->NewKey("Can use in patrol")->AddBool(true);
    VScriptSave::Block* meetParams = meet->NewBlock("params");
    ScriptRegisters(meetParams);
    meetParams->NewKey("Event")->AddInt(1);
    meetParams->NewKey("Num events")->AddInt(2);
    meetParams->NewKey("Wait time limit")->AddFloat(20.0f);
    meetParams->NewKey("Wait time skip execute")->AddBool(false);

    // A fire point behind the crates. Its notifications step the fire point's cover and fire
    // cycle, and the fire point's own class says when the guard leaves it.
    VScriptSave::Block* fire = NewClass(anchors, "Anchor:FIRE", "FirePointAnchor", "Crates");
    fire->FindBlock("config")->NewKey("Can use in alert")->AddBool(true);
    fire->FindBlock("config")->NewKey("Notify")->AddBool(true);
    fire->FindBlock("config")->NewKey("Notify interval")->AddFloat(0.25f);
    fire->FindBlock("config")->NewKey("Concrete use time")->AddBool(false);

    // A corner a searching guard looks into: he walks there, looks about for a while and goes on.
    VScriptSave::Block* search = NewClass(anchors, "Anchor:SRCH", "AnimationAnchor", "Search corner");
    search->FindBlock("config")->NewKey("Can use in find")->AddBool(true);
    VScriptSave::Block* searchParams = search->NewBlock("params");
    searchParams->NewKey("Animation Name")->AddString("look_around");
    searchParams->NewKey("Use time")->AddFloat(3.0f);
}

std::string DemoAnchorScript()
{
    return "-- The bench: a guard sits down, rests a while and gets up again.\n"
           "Anchor = {}\n"
           "function Anchor:Setup(anchor, actor)\n"
           "  return 'ok'\n"
           "end\n"
           "function Anchor:Execute(anchor, actor)\n"
           "  return true\n"
           "end\n"
           "function Anchor:Notify(anchor, actor, value)\n"
           "  return true\n"
           "end\n"
           "function Anchor:Stop(anchor, actor)\n"
           "  return true\n"
           "end\n";
}

} // namespace Vesk::demo
