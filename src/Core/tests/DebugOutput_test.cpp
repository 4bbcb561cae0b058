/*
 * Follows debug values from an object to the screen and the log. An output registers itself and a
 * console switch with the debug system, and Draw asks the objects of enabled outputs to print
 * messages and modifiers into a shared device. Modifiers hold pointers into those objects, so a
 * value can be read and set by name until the next Draw replaces them or the last output goes. The
 * drawing itself sits behind an interface, which is absent in most tests and replaced by a call
 * recorder in one.
 */
#include "UI/DebugOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/OutputDevice.h"
#include "support/FatalTrap.h"

namespace Vesk
{

// A stand-in for the render server: the print routines only pass it on.
class RenderServer
{
};

namespace
{

// Prints two messages and three modifiers on each call, one of them under a name already used.
// Most counts below follow from these numbers.
struct Widget
{
    float speed = 0.25f;
    bool visible = false;
    int prints = 0;
    void PrintDebug(RenderServer*, DebugOutputDevice* device)
    {
        ++prints;
        const float where[3] = {1.0f, 2.0f, 3.0f};
        device->AddMessage("widget", "on screen", 0xFFFF0000u);
        // The position makes this a placed message; the one before it has none and keeps its flags
        // at zero.
        device->AddMessage("widget", "in the scene", where, 0xFF00FF00u);
        // Takes the address, so setting the modifier writes straight into the widget. The widget
        // must outlive the modifiers made from it.
        device->AddFloatModifier("speed", &speed, -1.0f, 4.0f);
        device->AddFloatModifier("speed", &speed, 0.0f, 1.0f); // the same name again
        device->AddBoolModifier("visible", &visible);
    }
};

struct DebugOutputTest : ::testing::Test
{
    // Must stay above the system pointer: members are initialised in the order of declaration, and
    // the pointer is taken from the scope. Each test gets a new system.
    ScopedDebugOutputSystem scope;
    DebugOutputSystem* system = scope.Get();
    RenderServer rs;
};

TEST_F(DebugOutputTest, OutputsRegisterWithTheirSwitchesAndUnregister)
{
    EXPECT_EQ(GetDebugOutputSystem(), system);
    {
        TDebugOutput<Widget> first("r_draw_widget_test", false);
        TDebugOutput<Widget> second("r_draw_gadget_test", true);
        EXPECT_EQ(system->GetNumOutputs(), 2u);
        ConVar* sw = ConVar::Find("R_DRAW_WIDGET_TEST");
        ASSERT_NE(sw, nullptr);
        // The switch is an ordinary console variable, so the console and the output change the
        // same object.
        EXPECT_EQ(sw, first.GetSwitch());
        EXPECT_FALSE(first.IsEnabled());
        EXPECT_TRUE(second.IsEnabled());
        sw->SetBool(true);
        EXPECT_TRUE(first.IsEnabled());

        Widget a, b;
        first.Add(&a);
        first.Add(&b);
        EXPECT_TRUE(first.Remove(&a));
        // Removing an object that is no longer listed is reported as false and is not an
        // assertion.
        EXPECT_FALSE(first.Remove(&a));
        EXPECT_EQ(first.GetObjects(), std::vector<Widget*>{&b});
        test::FatalTrap trap;
        EXPECT_FATAL(first.Add(nullptr), "obj != NULL");
        EXPECT_FATAL(first.Print(nullptr, &system->GetDevice()), "rs != NULL");
        EXPECT_FATAL(first.Print(&rs, nullptr), "device != NULL");
    }
    // The outputs left the system in their destructors at the end of the block.
    EXPECT_EQ(system->GetNumOutputs(), 0u);
    EXPECT_EQ(ConVar::Find("r_draw_widget_test"), nullptr); // the switch went with its output
}

TEST_F(DebugOutputTest, DrawFillsTheDeviceFromEnabledOutputsOnly)
{
    TDebugOutput<Widget> output("r_draw_widget_test", false);
    Widget widget;
    output.Add(&widget);
    system->Draw(&rs, nullptr, nullptr);
    EXPECT_EQ(widget.prints, 0); // switched off
    // -1 means that no modificator of this name is listed.
    EXPECT_EQ(system->GetModifierType("speed"), -1);

    output.GetSwitch()->SetBool(true);
    system->Draw(&rs, nullptr, nullptr);
    EXPECT_EQ(widget.prints, 1);
    const DebugOutputDevice& device = system->GetDevice();
    ASSERT_EQ(device.GetMessages().Size(), 2u);
    EXPECT_EQ(device.GetMessages()[0].flags, 0u);
    EXPECT_EQ(device.GetMessages()[1].flags, DebugOutputDevice::Message::kPlaced);
    EXPECT_EQ(device.GetMessages()[1].position[2], 3.0f);
    // Two float modifiers were made, one modificator of the name is listed.
    ASSERT_EQ(device.GetModificators().Size(), 2u);
    // Two for speed and one for visible. The second speed is owned by the system although it is
    // not listed, so it must be deleted with the others.
    EXPECT_EQ(system->GetNumOwnedModifiers(), 3u);
    // The first of two equal names wins: the range is -1 to 4, not 0 to 1.
    EXPECT_EQ(device.GetModificators()[0].modifier->GetMin(), -1.0f);
    EXPECT_EQ(device.GetModificators()[0].modifier->GetMax(), 4.0f);

    // The next frame deletes them and makes new ones (the sanitizers check the deletions).
    system->Draw(&rs, nullptr, nullptr);
    // Three again and not six, because Draw drops the old modifiers before it collects new ones.
    EXPECT_EQ(system->GetNumOwnedModifiers(), 3u);
    EXPECT_EQ(device.GetModificators().Size(), 2u);
}

TEST_F(DebugOutputTest, ModifiersAreReadAndSetByNameAndType)
{
    TDebugOutput<Widget> output("r_draw_widget_test", true);
    Widget widget;
    output.Add(&widget);
    system->Draw(&rs, nullptr, nullptr);

    // Type 0 is a float and type 1 a bool; the dump further down writes the same numbers.
    EXPECT_EQ(system->GetModifierType("speed"), 0);
    EXPECT_EQ(system->GetModifierType("visible"), 1);
    EXPECT_EQ(system->GetModifierType("Speed"), -1); // names compare with case
    float f = 0.0f;
    EXPECT_TRUE(system->GetFloatModifier("speed", &f));
    EXPECT_EQ(f, 0.25f);
    // 3.5 fits the listed range of -1 to 4, and the widget changes at once without another Draw.
    EXPECT_TRUE(system->SetFloatModifier("speed", 3.5f));
    EXPECT_EQ(widget.speed, 3.5f);
    // The name exists but the type differs: the call fails and the flag stays false, as the read
    // below shows.
    EXPECT_FALSE(system->SetFloatModifier("visible", 1.0f)); // another type
    bool b = true;
    EXPECT_TRUE(system->GetBoolModifier("visible", &b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(system->SetBoolModifier("visible", true));
    EXPECT_TRUE(widget.visible);
    const DebugOutputDevice::Modificator* visible = system->GetDevice().FindModificator("visible");
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible->modifier->GetInt(), 1);
    // A negative number switches the flag off, so the rule is not the usual one that any non-zero
    // value is true.
    visible->modifier->SetInt(-5);
    EXPECT_FALSE(widget.visible);
    EXPECT_FALSE(system->GetBoolModifier("speed", &b));
    int32_t index = 0;
    EXPECT_FALSE(system->GetComboModifier("speed", &index));
    VArray<BufString<32, 0>> items;
    EXPECT_FALSE(system->GetComboItems("visible", &items));
}

TEST_F(DebugOutputTest, WithoutModificatorsEveryLookupFails)
{
    // Nothing has been drawn, so no names exist. The lookups answer with failure instead of
    // asserting.
    EXPECT_EQ(system->GetModifierType("x"), -1);
    float f;
    bool b;
    int32_t i;
    VArray<BufString<32, 0>> items;
    EXPECT_FALSE(system->SetBoolModifier("x", true));
    EXPECT_FALSE(system->GetBoolModifier("x", &b));
    EXPECT_FALSE(system->SetFloatModifier("x", 1.0f));
    EXPECT_FALSE(system->GetFloatModifier("x", &f));
    EXPECT_FALSE(system->SetComboModifier("x", 1));
    EXPECT_FALSE(system->GetComboModifier("x", &i));
    EXPECT_FALSE(system->GetComboItems("x", &items));
    // Without a drawing half there is no debug texture.
    uint16_t size = 0;
    uint32_t pitch = 0;
    EXPECT_EQ(system->LockTexture(&size, &pitch), nullptr);
}

// A file that cannot be opened gives an empty list, which then fails the comparison in the caller.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> SysLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. It leaves out whatever else the log contains.
    for (const std::string& line : lines)
        if (line.rfind("#sys", 0) == 0)
            out.push_back(line);
    return out;
}

TEST_F(DebugOutputTest, DumpWritesSysLinesIntoTheLogFile)
{
    const std::string dir = std::string(VESK_TEST_TMP_DIR) + "/debug_output";
    std::filesystem::create_directories(dir);
    // The log device is shared by the whole program, so it is kept here and put back at the end.
    OutputDevice* saved = GetLogOutputDevice();
    ResetLogOutputDevice();

    OpenLogFile((dir + "/empty.log").c_str());
    system->DumpModifiers();
    // The log is still open for writing, so the lines have to be flushed before they are read
    // back.
    GetLogOutputDevice()->Flush();
    EXPECT_EQ(SysLines(ReadLines(dir + "/empty.log")),
              (std::vector<std::string>{"#sys dump_modificator_begin", "#sys num_modificator 0",
                                        "#sys dump_modificator_end"}));

    TDebugOutput<Widget> output("r_draw_widget_test", true);
    Widget widget;
    output.Add(&widget);
    system->Draw(&rs, nullptr, nullptr);
    OpenLogFile((dir + "/full.log").c_str());
    system->DumpModifiers();
    GetLogOutputDevice()->Flush();
    // A row holds the index, the name, the type and the value, and a float adds a second row with
    // its limits. The count is 2 because it follows the listed names, not the three owned
    // modifiers.
    EXPECT_EQ(SysLines(ReadLines(dir + "/full.log")),
              (std::vector<std::string>{"#sys dump_modificator_begin", "#sys num_modificator 2",
                                        "#sys modificator 0 speed 0 0.250",
                                        "#sys modificator_ext_float 0 -1.000 4.000",
                                        "#sys modificator 1 visible 1 0", "#sys dump_modificator_end"}));
    SetLogOutputDevice(saved);
}

TEST_F(DebugOutputTest, RemovingTheLastOutputFreesTheModifiers)
{
    // Allocated on the heap so that the test decides which output goes first.
    auto* first = new TDebugOutput<Widget>("r_draw_widget_test", true);
    auto* second = new TDebugOutput<Widget>("r_draw_gadget_test", true);
    Widget widget;
    second->Add(&widget);
    system->Draw(&rs, nullptr, nullptr);
    EXPECT_EQ(system->GetNumOwnedModifiers(), 3u);
    delete first;
    EXPECT_EQ(system->GetNumOutputs(), 1u);
    // The modifiers stay as long as one output is registered.
    EXPECT_EQ(system->GetNumOwnedModifiers(), 3u);
    EXPECT_EQ(system->GetModifierType("speed"), 0);
    delete second;
    EXPECT_EQ(system->GetNumOutputs(), 0u);
    EXPECT_EQ(system->GetNumOwnedModifiers(), 0u);
    EXPECT_EQ(system->GetModifierType("speed"), -1);
}

// The drawing half as the core sees it: what it is asked, in order.
struct RecordingDraw final : IDebugOutputDraw
{
    // Keeps the order of the calls, which is what the system has to get right. LockTexture leaves
    // no entry here; its results are checked instead.
    std::vector<std::string> calls;
    uint32_t messages = 0, modificators = 0;
    uint32_t pixels[4] = {};
    void ResetWorldTransform(RenderServer*) override { calls.push_back("reset"); }
    void Render(RenderServer*, Camera*, const VArray<DebugOutputDevice::Message>& list, ITraceCollision*) override
    {
        calls.push_back("render");
        messages = list.Size();
    }
    void UpdateModifierWindow(const VArray<DebugOutputDevice::Modificator>& list) override
    {
        calls.push_back("rows");
        modificators = list.Size();
    }
    void ForgetModifiers() override { calls.push_back("forget"); }
    void Release() override { calls.push_back("release"); }
    // Two pixels of four bytes make the pitch of 8, and 2 * 2 pixels fill the array of four.
    void* LockTexture(uint16_t* size, uint32_t* pitch) override
    {
        *size = 2;
        *pitch = 8;
        return pixels;
    }
    void UnlockTexture() override { calls.push_back("unlock"); }
    void SetTexture() override { calls.push_back("set"); }
};

TEST_F(DebugOutputTest, TheRegisteredDrawingHalfShowsEachFrameAndHoldsTheTexture)
{
    uint16_t size = 0;
    uint32_t pitch = 0;
    EXPECT_EQ(system->LockTexture(&size, &pitch), nullptr); // no drawing half: no texture
    RecordingDraw draw;
    system->SetDraw(&draw);
    EXPECT_EQ(system->GetDraw(), &draw);
    auto* first = new TDebugOutput<Widget>("r_draw_widget_test", true);
    // Switched off and without objects, yet it still accounts for one reset in each frame.
    auto* second = new TDebugOutput<Widget>("r_draw_gadget_test", false);
    Widget widget;
    first->Add(&widget);
    // The first frame has nothing to forget. The second begins with a forget, because the rows
    // shown still point at modifiers that are about to be deleted.
    system->Draw(&rs, nullptr, nullptr);
    system->Draw(&rs, nullptr, nullptr);
    // The modifiers of the first frame are forgotten before they go; one reset per output.
    EXPECT_EQ(draw.calls, (std::vector<std::string>{"reset", "reset", "render", "rows", "forget", "reset", "reset",
                                                    "render", "rows"}));
    EXPECT_EQ(draw.messages, 2u);
    EXPECT_EQ(draw.modificators, 2u);
    EXPECT_EQ(system->LockTexture(&size, &pitch), draw.pixels);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(pitch, 8u);
    system->UnlockTexture();
    system->SetTexture();
    // Cleared so that the following checks see nothing but the calls made while the outputs are
    // removed.
    draw.calls.clear();
    delete first;
    // The modifiers came from this output's widget, but while another output is registered the
    // drawing half is not told to drop them.
    EXPECT_TRUE(draw.calls.empty());
    delete second;
    // The order matters: the rows are forgotten before the drawing half gives up its resources.
    EXPECT_EQ(draw.calls, (std::vector<std::string>{"forget", "release"}));
    // The recorder is local and dies before the fixture's system, so its pointer is withdrawn
    // first.
    system->SetDraw(nullptr);
    EXPECT_EQ(system->LockTexture(&size, &pitch), nullptr);
}

TEST(DebugOutputSystemAccess, WithoutTheGlobalObjectsTheAccessorAsserts)
{
    test::FatalTrap trap;
    // No fixture is used here, so no system has been created. The accessor asserts instead of
    // returning null, and callers need not check its result.
    EXPECT_FATAL(GetDebugOutputSystem(), "m_sDebugOutputSystem != NULL");
}

} // namespace
} // namespace Vesk
