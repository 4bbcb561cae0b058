// What the anchor fuzz targets share: one manager whose anchor manager holds the demo's classes,
// and the round trip every loaded buffer must survive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AI/tactics/AI_AnchorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "databuilder/AIAnchorDemo.h"

#include "../EngineGlobals.h"

namespace vfuzz
{

inline Vesk::kavrel::ai::Manager& AnchorFuzzManager()
{
    StartEngineGlobals();
    // The level AI's component classes, registered as the game registers them before its manager.
    static Vesk::kavrel::ai::Manager* manager =
        (Vesk::kavrel::ai::RegisterLevelAI(), new Vesk::kavrel::ai::Manager());
    return *manager;
}

inline void LoadDemoAnchorClasses(Vesk::kavrel::ai::AnchorManager& anchors)
{
    Vesk::VScriptSave::Block root{Vesk::VScriptSave::Block::Root{}};
    Vesk::demo::AddDemoAnchorClasses(root);
    char* data = nullptr;
    size_t size = 0;
    std::FILE* fp = open_memstream(&data, &size);
    if (fp == nullptr || !root.Write(fp))
        std::abort();
    std::fclose(fp);
    std::vector<uint8_t> image(data, data + size);
    std::free(data);
    Vesk::VScript script;
    const Vesk::VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "anchors");
    if (block == nullptr)
        std::abort();
    anchors.LoadConfig(block);
    if (anchors.GetNumAnchorClasses() == 0)
        std::abort();
}

// The anchors just loaded are written back in their save form, which loads to the same bytes.
inline void RoundTrip(Vesk::kavrel::ai::AnchorManager& anchors)
{
    const uint32_t size = anchors.GetDataSize();
    if (size == 0)
        return;
    std::vector<uint8_t> stored(size);
    if (anchors.StoreAnchors(stored.data(), size) != stored.data() + size)
        std::abort();
    for (int32_t i = 0; i < anchors.GetNumAnchors(); ++i)
        if (anchors.FindAnchor(anchors.GetAnchor(i)->GetId()) == nullptr)
            std::abort();
    if (!anchors.LoadAnchors(stored.data(), size, true) || anchors.GetDataSize() != size)
        std::abort();
    std::vector<uint8_t> again(size);
    if (anchors.StoreAnchors(again.data(), size) == nullptr || again != stored)
        std::abort();
}

} // namespace vfuzz
