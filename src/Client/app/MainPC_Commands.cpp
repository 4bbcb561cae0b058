// The application's own console commands and the statistics overlay.
#include "Client/app/MainPC.h"

#include "Client/app/ProcessAI.h"
#include "Client/app/FrameCaptureCommand.h"
#include "Client/app/SoundManager.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/Console.h"
#include "UI/ParseArgs.h"
#include "UI/UIServer.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace Vesk;

namespace
{

// Longer names are cut to this many characters before they are used; a cut name is still passed
// on, not refused.
constexpr int32_t kNameLimit = 255;
constexpr int32_t kTitleLimit = 63;

MainProcess* Self(void* user)
{
    return static_cast<MainProcess*>(user);
}

// "1" or "true" (without regard to case, after leading blanks).
bool IsTrueWord(const char* text)
{
    // Blanks are skipped only in front: "  TRUE" counts as true, while "1 " or "01" does not.
    while (*text == ' ' || *text == '\t')
        ++text;
    return std::strcmp(text, "1") == 0 || faststricmp(text, "true");
}

// A float read as "%f" would read it; 0.0 when it cannot be read.
float ReadFloat(const char* text)
{
    // The null test comes first, so sscanf never gets a null string. Trailing text is ignored:
    // "1.5x" gives 1.5 and "abc" gives 0.0.
    float value = 0.0f;
    if (text == nullptr || std::sscanf(text, "%f", &value) != 1)
        return 0.0f;
    return value;
}

int32_t LoadLevelCommand(ParseArgs& args, OutputDevice* out, void* user)
{
    // The command's own word counts as argument 0, so fewer than two arguments means that no level
    // was given.
    if (args.GetNumArgs() < 2)
    {
        out->Print("Level not specified");
        return 0;
    }
    const char* name = args.GetArg(1);
    if (name == nullptr || *name == 0)
    {
        out->Print("Invalid arguments");
        return 0;
    }
    const std::string level(name, std::min<size_t>(std::strlen(name), kNameLimit));
    // The optional number is read only with exactly three arguments, the command's word included;
    // with any other count it is 0.
    const int32_t arg = args.GetNumArgs() == 3 ? args.GetInt(2) : 0;
    // The difficulty of -1 keeps the current one. During a frame the load waits for its end, so a
    // return of 1 means that the level was asked for, not that it is loaded.
    Self(user)->RequestLevelLoad(level.c_str(), -1, arg);
    return 1;
}

// Appends one entry to the list of levels. Names already listed are not looked for, so running the
// command twice with the same level gives two entries.
int32_t AddLevelDescCommand(ParseArgs& args, OutputDevice* out, void* user)
{
    if (args.GetNumArgs() < 3)
    {
        out->Print("Invalid arguments : <level> <level_name>");
        return 0;
    }
    const char* level = args.GetArg(1);
    if (level == nullptr || *level == 0)
    {
        out->Print("Invalid first argument");
        return 0;
    }
    const char* title = args.GetArg(2);
    if (title == nullptr || *title == 0)
    {
        out->Print("Invalid second argument");
        return 0;
    }
    MainProcess::LevelDesc desc;
    desc.name = std::string(level, std::min<size_t>(std::strlen(level), kNameLimit)).c_str();
    // The title is the UI's local string of the four-character code (blank-filled).
    char code[4] = {' ', ' ', ' ', ' '};
    // Only the first four characters form the code, and a shorter word keeps its blanks: "AB"
    // becomes 'A', 'B', ' ', ' ', which is 0x41422020.
    for (size_t i = 0; i < 4 && title[i] != 0; ++i)
        code[i] = title[i];
    const uint32_t id = MakeCommandCode(code[0], code[1], code[2], code[3]);
    const char* text = ui::g_sgUI != nullptr ? ui::g_sgUI->GetLocalString(id) : nullptr;
    // Without a UI server or a string for that code, the word itself is shown as the title, in
    // full and not just its first four characters.
    const std::string titleText = text != nullptr ? text : title;
    desc.title = titleText.substr(0, kTitleLimit).c_str();
    desc.flag = args.GetNumArgs() > 3 ? IsTrueWord(args.GetArg(3)) : true;
    // Both fields start equal, but OpenLevels later changes only opened, so initialOpened still
    // tells how the level was first described.
    desc.opened = desc.initialOpened = args.GetNumArgs() > 4 ? IsTrueWord(args.GetArg(4)) : false;
    Self(user)->GetLevels().Add(desc);
    return 1;
}

// Asks for 1024 x 768 with an antialiasing value of 2, vsync and triple off. The result of the
// request is not looked at, and during a frame the change waits for its end.
int32_t PlayAviCommand(ParseArgs&, OutputDevice*, void* user)
{
    Self(user)->SetVideoMode(1024, 768, 2, false, false);
    return 1;
}

int32_t SetGammaCommand(ParseArgs& args, OutputDevice* out, void* user)
{
    if (args.GetNumArgs() < 2)
    {
        out->Print("Gamma not specified");
        return 0;
    }
    const float gamma = ReadFloat(args.GetArg(1));
    if (RenderServer* server = Self(user)->GetRenderer())
        server->SetGamma(gamma);
    // The application keeps the value even when there is no renderer to take it yet.
    Self(user)->SetGammaValue(gamma);
    kavrel::Config& config = Self(user)->GetConfig();
    // Gamma and aspect mode are set together, so the current aspect mode is passed back in to
    // leave it unchanged.
    config.SetVideoSettings({gamma, config.m_AspectMode}, false);
    return 1;
}

int32_t SetBrightnessCommand(ParseArgs& args, OutputDevice* out, void* user)
{
    if (args.GetNumArgs() < 2)
    {
        out->Print("Brightness not specified");
        return 0;
    }
    const float brightness = ReadFloat(args.GetArg(1));
    if (RenderServer* server = Self(user)->GetRenderer())
        server->SetBrightness(brightness);
    // Unlike gamma, the brightness is kept only in this member and is not put into the game
    // settings.
    Self(user)->m_Brightness = brightness;
    return 1;
}

int32_t OpenLevelsCommand(ParseArgs&, OutputDevice* out, void* user)
{
    // Reaches only the levels listed so far; one added afterwards follows its own fourth argument.
    Array<MainProcess::LevelDesc>& levels = Self(user)->GetLevels();
    for (int32_t i = 0; i < levels.GetNumElements(); ++i)
        levels[i].opened = true;
    out->Print("Levels opened..");
    return 1;
}

// r_capture <file> [frames]: the next frames of the render server's device into the user folder.
int32_t CaptureCommand(ParseArgs& args, OutputDevice* out, void* user)
{
    MainProcess* self = Self(user);
    RenderServer* renderer = self != nullptr ? self->GetRenderer() : nullptr;
    // Without a renderer the device is passed as null, and the called function's result becomes
    // the command's result.
    return kavrel::RunFrameCaptureCommand(args, out, renderer != nullptr ? renderer->GetDevice() : nullptr,
                                          self != nullptr ? self->GetUserFolder() : "");
}

} // namespace

void MainProcess::RegisterCommand(const char* name, int32_t (*handler)(ParseArgs&, OutputDevice*, void*),
                                  const char* help)
{
    // The list owns the command until UnregisterCommands deletes it. The handler gets this pointer
    // back as void*, and Self casts it straight to MainProcess; since the class has several bases,
    // passing a pointer to one of them could give a wrong address.
    m_Commands.push_back(new ConCommand(name, handler, help, this));
}

// Each command holds a pointer to this object, so UnregisterCommands has to run before the object
// goes.
void MainProcess::RegisterCommands()
{
    m_Commands.reserve(6);
    RegisterCommand("L_LoadLevel", &LoadLevelCommand, nullptr);
    RegisterCommand("AddLevelDesc", &AddLevelDescCommand, nullptr);
    RegisterCommand("PlayAVI", &PlayAviCommand, nullptr);
    RegisterCommand("SetGamma", &SetGammaCommand, nullptr);
    RegisterCommand("SetBrightness", &SetBrightnessCommand, nullptr);
    RegisterCommand("OpenLevels", &OpenLevelsCommand, nullptr);
    RegisterCommand("r_capture", &CaptureCommand, "Capture the next frames: r_capture <file> [frames]");
}

void MainProcess::UnregisterCommands()
{
    for (ConCommand* command : m_Commands)
        delete command;
    // Emptying the list drops the deleted pointers, so a second call does nothing.
    m_Commands.clear();
}

// Does nothing to a missing or hidden console. The result is the global application object, which
// is null when there is none, rather than this.
MainProcess* MainProcess::CloseConsole()
{
    if (m_Console != nullptr && m_Console->IsShown())
        m_Console->Hide();
    return g_sgProcess;
}

// The variable "d_fps" is looked up on each call, so switching it takes effect at the next draw;
// when it is missing or off, nothing is drawn.
void MainProcess::DrawStats()
{
    VESK_ASSERT_TEXT(m_UI, "m_UI");
    const ConVar* fps = ConVar::Find("d_fps");
    if (m_UI == nullptr || fps == nullptr || !fps->GetBool())
        return;
    m_UI->DrawRect(10.0f, 10.0f, 210.0f, 210.0f, 0x80000000u);
    const uint32_t* stats = m_Renderer != nullptr ? m_Renderer->GetFrameStatistics() : nullptr;
    // Without a renderer or its statistics every counter reads 0, so the overlay still shows all
    // its lines.
    auto stat = [stats](RenderServer::FrameStatistic s) { return stats != nullptr ? int32_t(stats[s]) : 0; };
    // Texture memory free at the start minus what is free now: 500000000 at the start and
    // 460000000 now shows 40000000. It turns negative when more is free than at the start.
    const int32_t videoMemory =
        m_Renderer != nullptr && m_Renderer->GetDevice() != nullptr
            ? m_VideoMemoryAtStart - int32_t(m_Renderer->GetDevice()->GetAvailableTextureMem())
            : 0;
    const int32_t sounds[3] = {m_SoundManager != nullptr ? m_SoundManager->GetNumPlayingSounds() : 0,
                               m_SoundManager != nullptr ? m_SoundManager->GetNumKeptSounds() : 0,
                               m_SoundManager != nullptr ? m_SoundManager->GetNumCachedSounds() : 0};
    // The row count must match the loop at the end. snprintf cuts a line that is too long and
    // still ends it with a zero.
    char lines[10][128];
    std::snprintf(lines[0], sizeof(lines[0]), "fps: %6.3f", double(m_Fps));
    std::snprintf(lines[1], sizeof(lines[1]), "Shaders: p(%d) v(%d)", stat(RenderServer::STAT_PIXEL_SHADERS),
                  stat(RenderServer::STAT_VERTEX_SHADERS));
    std::snprintf(lines[2], sizeof(lines[2]), "Buffers: vb(%d), ib(%d)", stat(RenderServer::STAT_VERTEX_BUFFERS),
                  stat(RenderServer::STAT_INDEX_BUFFERS));
    std::snprintf(lines[3], sizeof(lines[3]), "Textures: %d", stat(RenderServer::STAT_TEXTURES));
    std::snprintf(lines[4], sizeof(lines[4]), "VideoMemory: %d bytes", videoMemory);
    // The four UserInt places are constant zeros; the sound numbers after the bar are playing,
    // kept and cached, in that order.
    std::snprintf(lines[5], sizeof(lines[5]), "UserInt: %d %d (%d) %d | Snd %d %d %d", 0, 0, 0, 0, sounds[0],
                  sounds[1], sounds[2]);
    // The AI's counters are the last enabling pass's enabled actors and all actors.
    uint32_t enabledActors = 0;
    // Both counts start at 0, so the line reads "AI: 0(0)" while no AI process is found.
    uint32_t allActors = 0;
    if (const kavrel::IProcessAI* ai = kavrel::FindProcessAI())
        ai->GetActorCounts(&enabledActors, &allActors);
    std::snprintf(lines[6], sizeof(lines[6]), "Batches: %d | AI: %d(%d)", stat(RenderServer::STAT_BATCHES),
                  int32_t(enabledActors), int32_t(allActors));
    // The physics layer hands out no per-step counts for these four places, so they stay 0.
    std::snprintf(lines[7], sizeof(lines[7]), "Physics: b(%d), r(%d), c(%d), s(%d)", 0, 0, 0, 0);
    std::snprintf(lines[8], sizeof(lines[8]), "Vertices: %d", stat(RenderServer::STAT_VERTICES));
    // The second number is faces per second: 50000 faces at 60 frames per second show 3000000.
    std::snprintf(lines[9], sizeof(lines[9]), "Faces: %d  | %d", stat(RenderServer::STAT_FACES),
                  int32_t(float(stat(RenderServer::STAT_FACES)) * m_Fps));
    // Rows are 20 units apart, from 15 for the first to 195 for the tenth; the frame rate's row
    // has its own colour.
    for (int32_t i = 0; i < 10; ++i)
        m_UI->DrawText(0, 18.0f, 15.0f + 20.0f * float(i), i == 0 ? 0xFFFFFF00u : 0xFFFFFFFFu, lines[i]);
}
