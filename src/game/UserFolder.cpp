#include "game/UserFolder.h"

#include "Platform/os/Os.h"

#include <filesystem>
#include <system_error>

namespace Vesk::kavrel
{

std::string PrepareUserFolder()
{
    std::string docs;
    if (!os::GetUserDocumentsFolder(docs, true))
        return {};
    std::filesystem::path folder = std::filesystem::path(docs) / "My Games" / "MoG3_Demo";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return ec ? std::string() : folder.string();
}

} // namespace Vesk::kavrel
