#include "world/DemoAIWorld.h"

#include <cstdio>
#include <string>

#include "AIZoneDemo.h"
#include "Core/VScriptSave.h"
#include "game/DemoScale.h"
#include "support/AIChunkWriter.h"
#include "world/DemoCrates.h"
#include "world/VisionMapWriters.h"

namespace Vesk::worldfile
{

namespace
{
uint32_t Code(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// A configuration file's image as the VScript writer stores it.
Bytes Image(const VScriptSave::Block& root)
{
    Bytes bytes = {'V', 'D', 'V', 'S'};
    std::FILE* fp = std::tmpfile();
    if (fp == nullptr)
        return {};
    if (root.Write(fp))
    {
        std::rewind(fp);
        unsigned char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), fp)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(fp);
    return bytes;
}

Bytes JobsFile()
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    VScriptSave::Block* guard = root.NewBlock("Actor", kDemoGuardJobId);
    VScriptSave::Block* patrol = guard->NewBlock("Job", "Default");
    patrol->NewKey("$JobName")->AddString("patrol");
    patrol->NewKey("$TaskName")->AddString("TASK_PATROL");
    VScriptSave::Key* from = patrol->NewKey("Pos");
    from->AddFloat(4.0f * kDemoScale);
    from->AddFloat(0.0f);
    from->AddFloat(-6.0f * kDemoScale);
    patrol->NewKey("Speed")->AddFloat(1.2f * kDemoScale); // units a second
    patrol->NewKey("Laps")->AddInt(0);
    VScriptSave::Block* alarm = guard->NewBlock("Job", "Alarm");
    alarm->NewKey("$JobName")->AddString("guard_alarm");
    alarm->NewKey("$TaskName")->AddString("TASK_GUARD");
    alarm->NewKey("Anchor")->AddString("ALRM");
    return Image(root);
}

// The level's zone file: the guarded zone by the store and its rules.
Bytes ZonesFile()
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    demo::FillDemoLevelZones(root);
    return Image(root);
}
} // namespace

Bytes EmptyConfigFile()
{
    return Image(VScriptSave::Block(VScriptSave::Block::Root{}));
}

Bytes DemoAIChunk()
{
    aichunk::GlobalData data;
    data.version = 0x1005;
    const auto at = [](float x, float y, float z) {
        return aichunk::Point{x * kDemoScale, y * kDemoScale, z * kDemoScale};
    };
    data.boundsMin = at(-60.0f, -20.0f, -60.0f);
    data.boundsMax = at(60.0f, 30.0f, 60.0f);
    aichunk::Obstacle crate;
    crate.id = Code("CRT1");
    // On the store's floor, as the crate and its waypoint are.
    crate.position = {3.0f * kDemoScale, kDemoFloorTop, 2.0f * kDemoScale};
    crate.transform[12] = 3.0f * kDemoScale;
    crate.transform[13] = kDemoFloorTop;
    crate.transform[14] = 2.0f * kDemoScale;
    data.obstacles.push_back(crate);
    // The hedge by the pool: it hides what is behind it, half as much at its thin top.
    data.visionBoxes.push_back({Code("HDGE"), at(-8.0f, 0.0f, 6.0f), at(-2.0f, 1.5f, 7.0f), 0.8f, 0.4f, 1});
    // The generator's hum everywhere in the yard, and the radio heard in the hall only near it.
    data.faders.push_back({Code("HUMM"), at(10.0f, 0.0f, -10.0f), 0.3f, 40.0f * kDemoScale, "2D,loop"});
    data.faders.push_back({Code("RDIO"), at(-4.0f, 1.0f, 3.0f), 0.6f, 12.0f * kDemoScale, "music,near"});
    data.hideBodyBoxes.push_back({Code("BUSH"), at(12.0f, 0.0f, 12.0f), at(15.0f, 2.0f, 15.0f)});
    return aichunk::GlobalBody(data);
}

void AddDemoAIChunk(WorldComposer& file)
{
    file.AddChunk(aichunk::TAG, DemoAIChunk());
}

void AppendDemoAIFiles(std::vector<WorldDemoFile>& files)
{
    files.push_back({kDemoJobsPath, JobsFile()});
    files.push_back({kDemoZonesPath, ZonesFile()});
    // The grass vision map beside the world.
    files.push_back({kDemoGrassVisionMapPath, DemoGrassVisionMap()});
}

} // namespace Vesk::worldfile
