// Saved games: the file's header, slots in the profiles folder, games by name beside the
// program, loading a saved game over the running level, and the listing the save menus show.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <strings.h>
#include <string>
#include <system_error>
#include <vector>

#include "Client/app/ConsoleCommands.h"
#include "Client/app/LevelHud.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/SaveSlotInfo.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "RenderSystem/RenderServer.h"
#include "Script/ScriptManager.h"
#include "UI/ConVar.h"

using namespace Vesk;

namespace
{

constexpr uint32_t kSaveMagic = kavrel::kSaveFileMagic;
static_assert(kSaveMagic == MakeCommandCode('V', 'S', 'K', '3'));
constexpr uint32_t kSaveVersion = kavrel::kSaveFileVersion;
// Titles and level names are read back with at most this many bytes, the zero included.
constexpr uint32_t kHeaderText = 128;

// A header text: empty when it cannot be read or is longer than the reader keeps.
std::string ReadHeaderText(ILoad* load)
{
    BufString<32, 0> text;
    kavrel::Level::ReadSavedText(load, text, kHeaderText);
    return text.Get();
}

// The HUD string of a save that failed, and the text the player gets when the table lacks it.
constexpr uint32_t kHudStringSaveFailed = 60;
constexpr const char* kSaveFailedText = "The game could not be saved.";
// How long the message line shows it, and its priority: above every other message of the line,
// so that a hit or a hint on the line does not hide it.
constexpr float kSaveFailedSeconds = 6.0f;
constexpr int32_t kSaveFailedPriority = 255;

// A save by name (the console's, a key bound to it, a script's) has no window to answer in: the
// message line of the character the player steers says that the game was not saved.
void TellSaveFailed(const kavrel::Level& level)
{
    const char* text = kavrel::levelhud::GetHudString(kHudStringSaveFailed);
    if (text == nullptr || *text == 0)
        text = kSaveFailedText;
    const int32_t control = level.m_CurrentControl;
    const int32_t player = control >= 0 && control < kavrel::Level::MAX_PLAYERS ? control : 0;
    kavrel::levelhud::SetPlayerMessage(player, text, kSaveFailedSeconds, kSaveFailedPriority, true);
}

} // namespace

// ---- writing --------------------------------------------------------------------------------

bool MainProcess::WriteSaveFile(const char* path)
{
    if (m_Level == nullptr || path == nullptr)
        return false;
    // The writer puts the file in place only when every byte of it was written.
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path);
    if (save == nullptr)
    {
        LogWarning("WARNING: Failed to create save interface <%s>..", path);
        return false;
    }
    save->WriteDword(kSaveMagic);
    save->WriteDword(kSaveVersion);
    // Both texts are cut to what the reader keeps, so every file written can be loaded.
    std::string title = m_Level->GetTitle();
    if (title.size() > kHeaderText - 1)
        title.resize(kHeaderText - 1);
    save->WriteString(title.c_str());
    save->WriteString(m_Level->GetName());
    const bool saved = m_Level->SaveState(save) && kavrel::levelhud::SaveState(save);
    if (!saved)
        save->SetError(ISave::ERROR_WRITE); // an incomplete save never replaces the old file
    const bool placed = save->Close();
    save->Release();
    return saved && placed;
}

std::string MainProcess::GetSlotPath(int32_t slot) const
{
    std::string folder = m_ProfilesFolder.Get();
    if (folder.empty())
        MakeUserFolder(folder, true);
    // Made again each time: the user may have removed it.
    if (!folder.empty())
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
    char name[16];
    std::snprintf(name, sizeof(name), "%02d.vsv", slot);
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

int32_t MainProcess::SaveSlot(int32_t slot)
{
    if (m_Level == nullptr || !m_Level->CanSaveGame())
        return 12;
    if (slot < 0 || slot >= kavrel::kMaxSaveSlots)
        return 29;
    // The level's state is read while the AI thread is idle.
    if (m_Level->GetAI() != nullptr)
        m_Level->GetAI()->WaitFrame();
    const std::string path = GetSlotPath(slot);
    LogPrintf("Save slot %02d: %s", slot, path.c_str());
    return WriteSaveFile(path.c_str()) ? 0 : 29;
}

bool MainProcess::SaveGame(const char* name)
{
    if (name == nullptr || *name == 0)
        return false;
    const std::string path = std::string(name) + ".vsv";
    LogPrintf("Save game: %s", path.c_str());
    if (m_Level != nullptr && m_Level->GetAI() != nullptr)
        m_Level->GetAI()->WaitFrame();
    if (WriteSaveFile(path.c_str()))
        return true;
    if (m_Level != nullptr)
        TellSaveFailed(*m_Level);
    return false;
}

bool MainProcess::DeleteSaveSlot(int32_t slot)
{
    // Only the slots' own files: another number would name a file that is no save slot.
    if (slot < 0 || slot >= kavrel::kMaxSaveSlots)
    {
        LogWarning("WARNING: No save slot %d to delete", slot);
        return false;
    }
    std::error_code error;
    return std::filesystem::remove(GetSlotPath(slot), error);
}

// ---- loading --------------------------------------------------------------------------------

int32_t MainProcess::LoadSlot(int32_t slot)
{
    if (slot < 0 || slot >= kavrel::kMaxSaveSlots)
        return 30;
    return LoadLevelState(GetSlotPath(slot).c_str(), nullptr) ? 0 : 30;
}

bool MainProcess::SetNextLoadGame(const char* path)
{
    ILoad* reader = path != nullptr ? ILoad::CreateInterface(ILoad::KIND_FILE, path) : nullptr;
    if (reader == nullptr)
    {
        LogWarning("WARNING: Failed top open state <%s>", path != nullptr ? path : "");
        return false;
    }
    // Only the last request of a frame is carried out.
    if (m_NextLoadGame != nullptr)
        m_NextLoadGame->Release();
    m_NextLoadGame = reader;
    m_PendingLoad = path;
    return true;
}

bool MainProcess::LoadGameByName(const char* name)
{
    if (name == nullptr || *name == 0)
        return false;
    return SetNextLoadGame((std::string(name) + ".vsv").c_str());
}

bool MainProcess::LoadLevelState(const char* path, ILoad* reader)
{
    // A saved game replaces a running level (the menu's, at least).
    if (m_Level == nullptr)
    {
        if (reader != nullptr)
            reader->Release();
        return false;
    }
    // The file.
    if (reader == nullptr)
        reader = path != nullptr ? ILoad::CreateInterface(ILoad::KIND_FILE, path) : nullptr;
    if (reader == nullptr)
    {
        LogWarning("WARNING: Failed to open state <%s>", path != nullptr ? path : "");
        return false;
    }
    // The header; a refused file leaves the running level as it is.
    LogPrintf("Load game: %s", path != nullptr ? path : "");
    uint32_t magic = 0, version = 0;
    if (!reader->ReadDword(magic) || !reader->ReadDword(version) || magic != kSaveMagic || version != kSaveVersion)
    {
        LogWarning("WARNING: Invalid save version <%s>..", path != nullptr ? path : "");
        reader->Release();
        return false;
    }
    // A file cut short, or whose chunks no longer end with it, is refused here, while the
    // running level is still whole: its restore would fail half-way through.
    if (path != nullptr && !kavrel::IsWholeSaveFile(path))
    {
        LogWarning("WARNING: Saved game <%s> is damaged: cut short, or a chunk's size does not fit the file",
                   path);
        reader->Release();
        return false;
    }
    const std::string title = ReadHeaderText(reader);
    const std::string levelName = ReadHeaderText(reader);
    const bool sameLevel = strcasecmp(levelName.c_str(), m_Level->GetName()) == 0;
    const float playTime = m_Level->m_TotalTime;

    // The same level keeps its static geometry for the world the load makes.
    CloseConsole();
    if (sameLevel && m_Level->GetWorld() != nullptr)
        m_Level->GetWorld()->KeepStatics();
    // The renderer lets go of the level's vertex and index buffers.
    if (m_Renderer != nullptr)
    {
        for (uint32_t stream = 0; stream < 4; ++stream)
            m_Renderer->SetStreamSource(stream, nullptr, 0, 0);
        for (uint32_t stage = 0; stage < 8; ++stage)
            m_Renderer->SetTexture(stage, nullptr);
        m_Renderer->SetIndices(nullptr);
    }
    // The running level goes and a new one takes its place.
    DeleteLevel();
    kavrel::ResetLevelConVars();
    m_Level = new kavrel::Level();
    m_Level->Initialize();
    if (g_ScriptMgr != nullptr)
        m_Level->RegisterScriptLibrary();
    m_Loading = 1;
    m_FirstFrameDone = 0;
    if (m_Paused)
    {
        m_Paused = 0;
        GlobalTimer::Resume();
        m_LastFrameTime = GlobalTimer::GetTime();
    }
    // A broken file leaves a half-restored level: it goes, and the game has no level.
    const bool restored = m_Level->LoadState(reader) && kavrel::levelhud::LoadState(reader);
    // The same level's static geometry goes; the file closes.
    if (sameLevel && m_Level->GetWorld() != nullptr)
        m_Level->GetWorld()->DropStatics();
    reader->Release();
    if (!restored)
    {
        LogWarning("WARNING: Failed to load save <%s>", path != nullptr ? path : "");
        DeleteLevel();
        ILoad::ClearPointers();
        m_Loading = 0;
        return false;
    }
    if (sameLevel && m_Level->m_TotalTime < playTime)
        m_Level->m_TotalTime = playTime;
    // The HUD's effects, the state after the load, the saved pointers.
    m_Level->RestoreHudEffects();
    m_Level->RestoreAfterLoad();
    ILoad::ClearPointers();
    // The loaded game's level is the current one.
    m_LevelName = m_Level->GetName();
    m_LevelArg = 0;
    m_Loading = 0;
    kavrel::levelhud::StartFadeIn(0xFF000000u, nullptr, 1.0f);
    LogPrintf("Loaded save!");
    return true;
}
