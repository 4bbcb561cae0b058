// The demo level's map and cut-scene files: "map.veskvs" (two floors with their vector maps, map
// marks, a sense mark, a jump zone from the hall to the store, the mission's three task
// descriptions, one with a photo), the two floors' vector-map files and the subtitles of the
// opening cut-scene.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/VScriptSave.h"
#include "game/DemoScale.h"
#include "level/LevelDemo.h"
#include "support/VectorMapWriter.h"

namespace Vesk::levelwriters
{

namespace
{

std::string Path(const std::string& file)
{
    return std::string("Levels\\") + kDemoLevelName + "\\" + file;
}

std::vector<uint8_t> TreeFile(const VScriptSave::Block& root)
{
    std::FILE* fp = std::tmpfile();
    std::vector<uint8_t> bytes = {'V', 'D', 'V', 'S'};
    if (fp == nullptr || !root.Write(fp))
    {
        if (fp != nullptr)
            std::fclose(fp);
        return {};
    }
    const long size = std::ftell(fp);
    std::rewind(fp);
    bytes.resize(4 + size_t(size > 0 ? size : 0));
    const size_t read = std::fread(bytes.data() + 4, 1, bytes.size() - 4, fp);
    std::fclose(fp);
    bytes.resize(4 + read);
    return bytes;
}

// A key of lengths, each given in the demo's unit.
void Lengths(VScriptSave::Block* block, const char* name, std::initializer_list<float> values)
{
    VScriptSave::Key* key = block->NewKey(name);
    for (float v : values)
        key->AddFloat(v * kDemoScale);
}

// A square of the map, its corner and size in the demo's unit.
vmapwriter::Shape Square(float x, float z, float size, uint8_t fill, uint8_t width)
{
    return vmapwriter::Square(x * kDemoScale, z * kDemoScale, size * kDemoScale, fill, width);
}

// The hall and the yard: the hall's floor, its walls as bands, the yard's fence as a thin line.
std::vector<uint8_t> HallFloor()
{
    vmapwriter::File file;
    file.shapes.push_back(Square(-20, -20, 40, 6, 3));
    file.shapes.push_back(Square(-8, -8, 6, 9, 2)); // the crates
    vmapwriter::Shape fence;
    fence.flags = 0x04;
    fence.lineColor = 12;
    fence.lineWidth = 1;
    for (const vmapwriter::Point& p : {vmapwriter::Point{-20, 0, 20}, {0, 0, 34}, {20, 0, 20}})
        fence.points.push_back({p.x * kDemoScale, p.y * kDemoScale, p.z * kDemoScale});
    file.shapes.push_back(fence);
    return vmapwriter::Write(file);
}

// The store upstairs: one room and its counter.
std::vector<uint8_t> StoreFloor()
{
    vmapwriter::File file;
    file.shapes.push_back(Square(-12, -10, 24, 5, 2));
    file.shapes.push_back(Square(-4, -2, 8, 10, 0));
    return vmapwriter::Write(file);
}

std::vector<uint8_t> MapDescription()
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    root.NewKey("placeName")->AddString("The old store");
    root.NewKey("placeDate")->AddString("Night, 02:00");
    root.NewKey("missionName")->AddString("Out of the store");
    VScriptSave::Block* hall = root.NewBlock("floor");
    hall->NewKey("desc")->AddString("Hall and yard");
    hall->NewKey("vmap")->AddString(Path("hall.vmap").c_str());
    VScriptSave::Key* zone = hall->NewBlock("JumpZones")->NewKey("zone");
    for (float v : {8.0f, -4.0f, 12.0f, 4.0f})
        zone->AddFloat(v * kDemoScale);
    zone->AddInt(1);
    VScriptSave::Block* store = root.NewBlock("floor");
    store->NewKey("desc")->AddString("Store");
    store->NewKey("vmap")->AddString(Path("store.vmap").c_str());
    store->NewKey("MaxZoom")->AddFloat(2.0f);

    VScriptSave::Block* marks = root.NewBlock("Marks");
    // The mission's two places, each its task's mark on the map and the compass.
    VScriptSave::Block* gate = marks->NewBlock("mark", "GATE");
    Lengths(gate, "Position",
            {0.5f * (kDemoGateZone[0] + kDemoGateZone[2]), 0, 0.5f * (kDemoGateZone[1] + kDemoGateZone[3])});
    gate->NewKey("LinkTask")->AddBool(true);
    gate->NewKey("ShowOnCompass")->AddBool(true);
    VScriptSave::Block* papers = marks->NewBlock("mark", "PAPR");
    Lengths(papers, "Position", {kDemoPapersX, 0, kDemoPapersZ});
    papers->NewKey("LinkTask")->AddBool(true);
    papers->NewKey("ShowOnCompass")->AddBool(true);
    VScriptSave::Block* guard = marks->NewBlock("mark", "GRD1");
    guard->NewKey("LinkActor")->AddBool(true);
    guard->NewKey("Enabled")->AddBool(false);
    VScriptSave::Block* sign = marks->NewBlock("mark", "SIGN");
    Lengths(sign, "Position", {-18, 0, -18});
    sign->NewKey("Inscription")->AddString("Loading bay");
    sign->NewKey("Floors")->AddInt(0);
    VScriptSave::Block* sense = root.NewBlock("SenseMarks")->NewBlock("sensemark", "HUMS");
    Lengths(sense, "Position", {4, 1, 4});
    Lengths(sense, "BoxSize", {6, 3, 6});
    sense->NewKey("ViewDist")->AddFloat(40.0f * kDemoScale);
    sense->NewKey("Text")->AddString("A low hum");

    VScriptSave::Block* tasks = root.NewBlock("Tasks");
    VScriptSave::Block* find = tasks->NewBlock("Task", "PAPR");
    find->NewKey("ShortDesc")->AddString("The papers lie in the store.");
    find->NewKey("LongDesc")->AddString("The papers lie on the store's floor,\\nbeyond the hall's door.");
    VScriptSave::Block* quiet = tasks->NewBlock("Task", "ALRM");
    quiet->NewKey("ShortDesc")->AddString("Keep out of the guards' sight.");
    quiet->NewKey("LongDesc")->AddString("A guard who sees you for long\\nraises the alarm.");
    VScriptSave::Block* task = tasks->NewBlock("Task", "GATE");
    task->NewKey("ShortDesc")->AddString("Bring the papers to the gate.");
    task->NewKey("LongDesc")->AddString("Leave by the gate\\nat the back of the hall.");
    VScriptSave::Block* photo = task->NewBlock("Photo", "gatephoto");
    photo->NewKey("width")->AddInt(64);
    photo->NewKey("height")->AddInt(128);
    photo->NewKey("texture")->AddString(Path("loader_frame_01.dds").c_str());
    return TreeFile(root);
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

std::vector<LevelDemoFile> DemoLevelMapFiles()
{
    return {
        {Path("map.veskvs"), MapDescription()},
        {Path("hall.vmap"), HallFloor()},
        {Path("store.vmap"), StoreFloor()},
        {Path("intro_subtitles.txt"),
         Bytes("// The opening's lines: start and end in seconds, then the text.\n"
               "0.2 1.4 \"The store closed at midnight.\"\n"
               "1.6 2.8 \"Someone is still inside.\"\n")},
    };
}

} // namespace Vesk::levelwriters
