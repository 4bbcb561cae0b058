// Any bytes, after a selector byte, as one of the fire points' inputs on a manager whose level has
// one fire point of each demo class: 0 the waypoint networks' saved state, 1 the fire position
// analyzer's saved record, 2 a file of fire point classes. A save that loads saves again, and that
// save loads and saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "databuilder/AIFirePointDemo.h"
#include "support/WayPointChunkWriter.h"

#include "../EngineGlobals.h"
#include "../QuietLog.h"

namespace
{
using namespace Vesk;
using namespace Vesk::kavrel::ai;

bool LoadClasses(FirePositionAnalyzer& fpa, const std::vector<uint8_t>& image)
{
    VScript script;
    const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "firepoints");
    return block != nullptr && fpa.LoadConfig(block);
}

Manager& FuzzManager()
{
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    vfuzz::QuietLog();
    // The classes' logic files are looked up through the root server (none is there).
    static RootServer* server = new RootServer();
    (void)server;
    static Manager* manager = [] {
        auto* m = new Manager();
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        demo::AddDemoFirePointClasses(root);
        char* data = nullptr;
        size_t size = 0;
        std::FILE* fp = open_memstream(&data, &size);
        if (fp == nullptr || !root.Write(fp))
            std::abort();
        std::fclose(fp);
        std::vector<uint8_t> image(data, data + size);
        std::free(data);
        if (!LoadClasses(*m->GetComponent<FirePositionAnalyzer>(), image))
            std::abort();
        namespace wc = waypointchunk;
        wc::Graph g;
        const int a = g.Add(0, {0, 0, 0});
        const int b = g.Add(0, {10, 0, 0});
        g.Both(a, b);
        wc::FirePoint corner;
        corner.classId = 0x434F524E; // 'CORN'
        g.AddFirePoint(a, corner);
        wc::FirePoint window;
        window.classId = 0x574E4457; // 'WNDW'
        g.AddFirePoint(b, window);
        const std::vector<uint8_t> body = wc::Body(g.Build());
        if (!m->GetComponent<NetworkManager>()->LoadFromBytes(body.data(), body.size()))
            std::abort();
        return m;
    }();
    return *manager;
}

template <class Component> void RoundTrip(Component& c, const std::vector<uint8_t>& bytes)
{
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(bytes);
    const bool loaded = c.Load(&load);
    utility::Timer::SyncConnectedTimers();
    if (!loaded)
        return;
    test::MemorySave first;
    if (!c.Save(&first))
        std::abort();
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad reload(first.bytes);
    const bool reloaded = c.Load(&reload);
    utility::Timer::SyncConnectedTimers();
    if (!reloaded)
        std::abort(); // what saved must load
    test::MemorySave second;
    if (!c.Save(&second) || second.bytes != first.bytes)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    Manager& manager = FuzzManager();
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 3)
    {
    case 0:
        RoundTrip(*manager.GetComponent<NetworkManager>(), bytes);
        break;
    case 1:
        RoundTrip(*manager.GetComponent<FirePositionAnalyzer>(), bytes);
        break;
    default:
    {
        // A file of classes loads or is refused; the level's fire points keep their own classes.
        FirePositionAnalyzer probe(&manager);
        LoadClasses(probe, bytes);
        for (uint32_t i = 0; i < probe.GetNumFirePointClasses(); ++i)
            if (probe.GetFirePointClass(i) == nullptr)
                std::abort();
        break;
    }
    }
    // The records the loads made are the level's: the next input starts without them.
    NetworkManager* networks = manager.GetComponent<NetworkManager>();
    for (uint32_t i = 0; i < networks->GetNumFirePoints(); ++i)
    {
        FirePoint* fp = networks->GetFirePoint(i);
        fp->RemoveAllTargetData();
        BaseFirePoint::DynamicData::Delete(fp->GetDynamicData());
        fp->SetDynamicData(nullptr);
    }
    manager.GetComponent<FirePositionAnalyzer>()->CompactMemory(0);
    return 0;
}
