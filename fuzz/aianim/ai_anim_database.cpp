// Any bytes as the animation database: a VScript image (beginning "VDVS"), or else a text of
// lines that builds the tree ("+Kind Id" opens a block, "-" closes it, "Key s text", "Key f 1.5",
// "Key i 3" and "Key b 1" add a key). What loads is searched, selected from and commanded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "Core/GlobalObject.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"

#include "../QuietLog.h"

namespace
{
using namespace Vesk;
using namespace Vesk::kavrel::ai;

// Keeps a stack of open blocks with the root at the bottom; a new block or key goes into the block
// on top. Malformed lines are skipped, so nearly any text still yields a tree.
std::string TextImage(const std::string& text)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    std::vector<VScriptSave::Block*> open{&root};
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        // Steps over the newline. On a last line without one, end is the text's size, so this goes
        // one past it and the loop stops.
        at = end + 1;
        if (line.empty())
            continue;
        if (line[0] == '+')
        {
            const size_t space = line.find(' ');
            // For "+Kind Id" the space is at 5, so four characters from 1 give "Kind". Without a
            // space the rest of the line is the kind and the id is empty.
            const std::string kind =
                line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
            const std::string id = space == std::string::npos ? std::string() : line.substr(space + 1);
            // The root counts towards the 64, so at most 63 blocks nest. Past that the line is
            // dropped, and the next "-" closes the innermost block still open.
            if (open.size() < 64)
                open.push_back(open.back()->NewBlock(kind.c_str(), id.c_str()));
            continue;
        }
        if (line[0] == '-')
        {
            // The root is never popped, so open.back() always exists.
            if (open.size() > 1)
                open.pop_back();
            continue;
        }
        const size_t space = line.find(' ');
        // A type letter must follow the space: "Key " has size 4 and is skipped, as 3 + 2 is more
        // than 4.
        if (space == std::string::npos || space + 2 > line.size())
            continue;
        const std::string name = line.substr(0, space);
        const char type = line[space + 1];
        // In "Key f 1.5" the space is at 3, the type at 4 and the value starts at 6. "Key f" has
        // only 5 characters, so its value is empty.
        const std::string value = space + 3 <= line.size() ? line.substr(space + 3) : std::string();
        // A repeated name adds to the existing key, so "Key i 3" and then "Key i 4" make one key
        // with two values.
        VScriptSave::Key* key = open.back()->FindKey(name.c_str());
        if (key == nullptr)
            key = open.back()->NewKey(name.c_str());
        switch (type)
        {
        case 's':
            key->AddString(value.c_str());
            break;
        case 'f':
            // Text that is no number gives 0, while "nan" and "inf" are parsed as such and reach
            // the loader.
            key->AddFloat(std::strtof(value.c_str(), nullptr));
            break;
        case 'i':
            key->AddInt(int32_t(std::strtol(value.c_str(), nullptr, 10)));
            break;
        case 'b':
            key->AddBool(value == "1");
            break;
        default:
            break;
        }
    }
    char* data = nullptr;
    size_t size = 0;
    std::FILE* fp = open_memstream(&data, &size);
    if (fp == nullptr)
        return {};
    root.Write(fp);
    std::fclose(fp);
    std::string image(data, size);
    std::free(data);
    return image;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        GlobalObjectManager::Build();
        return true;
    }();
    (void)started;
    if (size > (1u << 18))
        return 0;
    std::string image;
    // The size test comes first so that the comparison cannot read past a short input. The four
    // marker bytes are not part of the image.
    if (size >= 4 && std::memcmp(data, "VDVS", 4) == 0)
        image.assign(reinterpret_cast<const char*>(data) + 4, size - 4);
    else
        image = TextImage(std::string(reinterpret_cast<const char*>(data), size));
    VScript script;
    const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "fuzz");
    if (block == nullptr)
        return 0;
    AnimationConfigurator config(nullptr);
    config.LoadConfig(block);
    AnimationConfigurator::SelectionInput input;
    for (uint32_t i = 0; i < config.GetNumAnimInfos(); ++i)
    {
        const AnimInfo* info = config.GetAnimInfoAt(i);
        if (info->NumAnimations < 1 || info->NumAnimations > AnimInfo::MAX_CASCADE_ANIMATIONS)
            std::abort();
        // Children refer to records by index, so each index that survives loading must lead to a
        // record.
        for (const AnimInfo::Child& child : info->Children)
            if (config.GetAnimInfoAt(uint32_t(child.DatabaseId)) == nullptr)
                std::abort();
        // The unsigned product wraps, giving each record a different condition word: 0, then
        // 0x9E3779B9, then 0x3C6EF372.
        input.Conditions = i * 0x9E3779B9u;
        input.CurrentAnimInfo = info;
        config.SelectAnimInfo(info->Name.Get(), &input);
        for (const AnimInfo::Child& child : info->Children)
            config.SelectAnimInfo(child.Name.Get(), &input);
        for (uint32_t e = 0; e < info->Events.Size(); ++e)
        {
            const char* text = config.ChooseEventCommand(info->Events[e].Id, input);
            AnimationConfigurator::AnimCommand command;
            config.ProcessCommand(text, command, &input);
        }
        config.FindAnimation(info, "");
    }
    for (uint32_t p = 0; p < config.GetNumProcessors(); ++p)
    {
        config.SelectAnimInfo(config.GetProcessorAt(p)->Name.Get(), nullptr);
        // The input still holds the last record visited above, or its initial state if no record
        // loaded.
        config.SelectAnimInfo(config.GetProcessorAt(p)->Name.Get(), &input);
    }
    return 0;
}
