// Ragdoll state files ('RAGG'): the header, the ragdoll's state, and the folder they live in.
#include "Client/app/RagdollStateFile.h"

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "World/INodeRagdollController.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace Vesk::kavrel
{

namespace
{

constexpr size_t kMaxNameLength = 64;

std::string& Folder()
{
    static std::string folder;
    return folder;
}

std::string PathOf(const char* name)
{
    std::string path = Folder();
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

// Whether the name may be used; warns about the refusal otherwise.
bool Usable(const char* name)
{
    if (!IsRagdollStateName(name))
    {
        LogWarning("WARNING: Ragdoll state name <%s> refused", name != nullptr ? name : "");
        return false;
    }
    if (Folder().empty())
    {
        LogWarning("WARNING: No folder for ragdoll states <%s>", name);
        return false;
    }
    return true;
}

// The receiver of the ragdoll's collisions is its character's, not the pose's: a file keeps none
// (a pointer's save id means nothing outside the save game that wrote it), and a ragdoll read
// from one keeps its own.
class KeptListener
{
public:
    explicit KeptListener(INodeRagdollController& ragdoll)
        : m_Ragdoll(ragdoll), m_Listener(ragdoll.GetCollisionListener()), m_Threshold(ragdoll.GetCollisionThreshold())
    {
    }
    ~KeptListener() { m_Ragdoll.SetCollisionListener(m_Listener, m_Threshold); }
    KeptListener(const KeptListener&) = delete;
    KeptListener& operator=(const KeptListener&) = delete;

private:
    INodeRagdollController& m_Ragdoll;
    IMessageListener* m_Listener;
    float m_Threshold;
};

} // namespace

void SetRagdollStateFolder(const std::string& folder)
{
    Folder() = folder;
}

const std::string& GetRagdollStateFolder()
{
    return Folder();
}

bool IsRagdollStateName(const char* name)
{
    if (name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    if (length == 0 || length > kMaxNameLength || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

bool WriteRagdollState(ISave& save, INodeRagdollController& ragdoll)
{
    KeptListener kept(ragdoll);
    ragdoll.SetCollisionListener(nullptr, ragdoll.GetCollisionThreshold());
    return save.WriteDword(kRagdollStateMagic) && save.WriteDword(kRagdollStateVersion) &&
           ragdoll.Save(save) && !save.GetError(nullptr);
}

bool ReadRagdollState(ILoad& load, INodeRagdollController& ragdoll)
{
    uint32_t magic = 0, version = 0;
    if (!load.ReadDword(magic) || !load.ReadDword(version))
        return false;
    if (magic != kRagdollStateMagic || version != kRagdollStateVersion)
    {
        LogWarning("WARNING: Ragdoll state of magic 0x%08X, version %u refused", magic, version);
        return false;
    }
    KeptListener kept(ragdoll);
    return ragdoll.Load(load);
}

bool SaveRagdollStateFile(const char* name, INodeRagdollController& ragdoll)
{
    if (!Usable(name))
        return false;
    const std::string path = PathOf(name);
    std::error_code error;
    std::filesystem::create_directories(Folder(), error);
    // The writer writes beside the file and renames it over only when everything was written.
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    if (save == nullptr)
    {
        LogWarning("WARNING: Failed to save ragdoll state <%s>", name);
        return false;
    }
    bool ok = WriteRagdollState(*save, ragdoll);
    ok = ok && save->Close();
    save->Release();
    if (!ok)
        LogWarning("WARNING: Failed to save ragdoll state <%s>", name);
    return ok;
}

bool LoadRagdollStateFile(const char* name, INodeRagdollController& ragdoll)
{
    if (!Usable(name))
        return false;
    const std::string path = PathOf(name);
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    if (load == nullptr)
    {
        LogWarning("WARNING: Failed to load ragdoll state <%s>", name);
        return false;
    }
    const bool ok = ReadRagdollState(*load, ragdoll);
    load->Release();
    return ok;
}

} // namespace Vesk::kavrel
