// What the scene graph's fuzz targets share: the engine started as the model targets start it,
// the load buffer for the chunk streams, and a load of up to eight node records of one kind from
// the input's chunk, their links restored afterwards.
#pragma once

#include "../mesh/MeshFuzz.h"

#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"

#include <memory>
#include <vector>

namespace vfuzz
{

template <class Node> void LoadNodes(const uint8_t* data, size_t size, const char* name)
{
    StartEngine();
    if (!Vesk::LoadBuffer::IsInitialized())
        Vesk::LoadBuffer::Initialize(1 << 22);
    FuzzFile file(name, data, size);
    Vesk::ILoad* load = Vesk::ILoad::CreateInterface(Vesk::ILoad::KIND_VFS, name);
    if (load == nullptr)
        return;
    Vesk::ILoad::ClearPointers();
    std::vector<std::unique_ptr<Node>> nodes;
    if (load->BeginChunk())
    {
        for (int i = 0; i < 8; ++i)
        {
            auto node = std::make_unique<Node>();
            if (!node->Load(load))
                break;
            nodes.push_back(std::move(node));
        }
    }
    load->Release();
    for (auto& n : nodes)
        n->RestoreLinks();
    for (auto& n : nodes)
        (void)n->GetWorldMatrix();
    Vesk::ILoad::ClearPointers();
}

} // namespace vfuzz
