// Rich-text layout: Format of a page of 2,000 words (lines of 12 words, as a page file holds
// them) at 400 pixels, against a plain greedy word wrap of the same text with the same measure
// (the UI server's pixel extent of each word, the space's width between words), left-aligned and
// justified (the wrap then shares each line's room among its gaps). Both sides are checked: every
// word in the same line at the same place. Counters: words a second of each, and ratio = Format's
// time / the greedy wrap's (the goal is at most 1.5).
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "ImageWriter.h"
#include "Input/InputServer.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "UI/RichText.h"
#include "UI/UIServer.h"
#include "resvault/resvault.h"
#include "ui/UIWriters.h"

#include "../BenchTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace Vesk;

constexpr int kWords = 2000;
constexpr int kWordsPerLine = 12;
constexpr uint32_t kWidth = 400;

// Words of 2 to 10 letters from a fixed sequence.
std::vector<std::string> PageLines()
{
    uint32_t seed = 777;
    auto next = [&seed](uint32_t n)
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<std::string> lines;
    std::string line;
    for (int i = 0; i < kWords; ++i)
    {
        const uint32_t len = 2 + next(9);
        for (uint32_t k = 0; k < len; ++k)
            line += char('a' + next(26));
        if ((i + 1) % kWordsPerLine == 0 || i + 1 == kWords)
        {
            lines.push_back(line);
            line.clear();
        }
        else
            line += ' ';
    }
    return lines;
}

// The UI server with one font: letters advance 5 to 11 pixels, the space 4.
struct PageWorld
{
    PageWorld()
    {
        const std::filesystem::path dir = std::filesystem::path(VESK_BENCH_TMP_DIR) / "richtext";
        std::filesystem::create_directories(dir);
        uiwriters::FontDesc f;
        f.lineHeight = 16;
        f.baseline = 4;
        for (size_t i = 0; i < f.glyphs.size(); ++i)
            f.glyphs[i] = {8, 10, 1, 12, int16_t(5 + i % 7), 0, 0, 1, 1};
        f.glyphs[0] = {0, 0, 0, 0, 4, 0, 0, 0, 0};
        std::ofstream(dir / "bench.vfnt", std::ios::binary) << uiwriters::FontFile(f);
        std::ofstream(dir / "bench.tga", std::ios::binary)
            << imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t, uint32_t) { return ~0u; });
        root = new RootServer();
        VFS_AddRootPath((dir.string() + "/").c_str());
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1u << 22);
        window::RegisterClassEx("RichTextBench", window::DefWindowProc);
        hwnd = window::CreateWindow("RichTextBench", "rich text bench", window::WS_CAPTION, window::CW_USEDEFAULT,
                                    window::CW_USEDEFAULT, 64, 64);
        server = new RenderServer(hwnd);
        const DisplayModeRequest mode = {64, 64, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        ok = server->Initialize(nullptr, -1) && server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED);
        if (!ok)
            return;
        input = new InputServer();
        ui = new ui::Server();
        ok = ui->LoadFont("bench.vfnt", "bench.tga");
    }
    ~PageWorld()
    {
        delete ui;
        delete input;
        if (server != nullptr)
            server->Release();
        window::DestroyWindow(hwnd);
        delete root;
    }

    RootServer* root = nullptr;
    window::HWND hwnd = nullptr;
    RenderServer* server = nullptr;
    InputServer* input = nullptr;
    ui::Server* ui = nullptr;
    bool ok = false;
};

// Where a word of the page was put: its line and its left edge in the line.
struct Placed
{
    int32_t line = 0, x = 0;
    bool operator==(const Placed&) const = default;
};

// The greedy wrap: each word measured once, a line broken before the word that passes the width,
// every word placed in its line. Justified, the room left on each line is shared out among its
// gaps as Format shares it (the same amount for each, what is left over going to the last gap).
int32_t GreedyWrap(ui::Server* ui, std::string& text, uint32_t width, bool justify, std::vector<int32_t>& widths,
                   std::vector<int32_t>& firsts, std::vector<Placed>& placed)
{
    int32_t space = 0, h = 0;
    ui->GetTextExtentPixels(0, " ", space, h);
    widths.clear();
    firsts.clear();
    placed.clear();
    int32_t x = 0;
    char* p = text.data();
    while (*p != '\0')
    {
        while (*p == ' ')
            ++p;
        if (*p == '\0')
            break;
        char* q = p;
        while (*q != '\0' && *q != ' ')
            ++q;
        const char keep = *q;
        *q = '\0';
        int32_t w = 0;
        ui->GetTextExtentPixels(0, p, w, h);
        *q = keep;
        if (firsts.empty() || (x > 0 && x + space + w > int32_t(width)))
        {
            firsts.push_back(int32_t(placed.size()));
            x = 0;
        }
        else
            x += space;
        placed.push_back({int32_t(firsts.size()) - 1, x});
        widths.push_back(w);
        x += w;
        p = q;
    }
    if (justify)
    {
        const int32_t words = int32_t(placed.size()), lines = int32_t(firsts.size());
        for (int32_t l = 0; l < lines; ++l)
        {
            const int32_t first = firsts[size_t(l)], end = l + 1 < lines ? firsts[size_t(l) + 1] : words;
            const int32_t gaps = end - first - 1;
            const int32_t room = int32_t(width) - (placed[size_t(end) - 1].x + widths[size_t(end) - 1]);
            if (gaps <= 0 || room <= 0)
                continue;
            const int32_t per = room / gaps;
            for (int32_t k = 1; k <= gaps; ++k)
                placed[size_t(first + k)].x += k == gaps ? room : per * k;
        }
    }
    return int32_t(firsts.size());
}

// The words of Format's layout where its drawing puts them, measured here.
std::vector<Placed> FormatPlaces(const ui::RichText& page, ui::Server* ui)
{
    int32_t space = 0, h = 0;
    ui->GetTextExtentPixels(0, " ", space, h);
    std::vector<Placed> placed;
    for (int32_t l = 0; l < page.GetNumLines(); ++l)
    {
        int32_t x = 0;
        for (const ui::RichText::TextCommand* n = page.GetLine(l); n != nullptr; n = ui::RichText::Next(n))
        {
            if (n->Command == ui::RTCMD_SPACE || n->Command == ui::RTCMD_TAB)
                x += n->Arg;
            if (n->Text == nullptr || n->Text[0] == '\0')
                continue;
            int32_t at = x;
            for (const char* c = n->Text; *c != '\0';)
            {
                if (*c == ' ')
                {
                    at += space;
                    ++c;
                    continue;
                }
                std::string word;
                while (*c != '\0' && *c != ' ')
                    word += *c++;
                int32_t w = 0;
                ui->GetTextExtentPixels(0, word.c_str(), w, h);
                placed.push_back({l, at});
                at += w;
            }
            x += n->Width;
        }
    }
    return placed;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_FormatAgainstGreedyWrap(benchmark::State& state, int32_t alignment)
{
    PageWorld world;
    if (!world.ok)
    {
        state.SkipWithError("the UI server did not start");
        return;
    }
    const std::vector<std::string> lines = PageLines();
    std::vector<const char*> ptrs;
    std::string joined;
    for (const std::string& l : lines)
    {
        ptrs.push_back(l.c_str());
        joined += l + ' ';
    }
    auto* page = new ui::RichText();
    page->CreateText(ptrs.data(), int32_t(ptrs.size()));
    std::vector<int32_t> widths, firsts;
    std::vector<Placed> placed;
    std::string work = joined;
    int32_t greedyLines = 0;
    const bool justify = alignment == ui::RTALIGN_JUSTIFY;
    auto format = [&] { benchmark::DoNotOptimize(page->Format(kWidth, alignment, 0)); };
    auto greedy = [&]
    {
        work = joined;
        greedyLines = GreedyWrap(world.ui, work, kWidth, justify, widths, firsts, placed);
        benchmark::DoNotOptimize(placed.data());
    };
    // One pass of each warms it up and is checked: the same words in the same places.
    format();
    greedy();
    if (page->GetNumLines() != greedyLines || FormatPlaces(*page, world.ui) != placed)
        state.SkipWithError("Format and the greedy wrap put the words in different places");

    double tFormat = 0, tGreedy = 0;
    for (auto _ : state)
    {
        const bool formatFirst = (state.iterations() & 1) == 0;
        const auto t0 = std::chrono::steady_clock::now();
        formatFirst ? format() : greedy();
        const auto t1 = std::chrono::steady_clock::now();
        formatFirst ? greedy() : format();
        const auto t2 = std::chrono::steady_clock::now();
        tFormat += Seconds(formatFirst ? t1 - t0 : t2 - t1);
        tGreedy += Seconds(formatFirst ? t2 - t1 : t1 - t0);
    }
    const double n = double(kWords) * double(state.iterations());
    state.counters["lines"] = double(greedyLines);
    state.counters["format_words_per_s"] = n / tFormat;
    state.counters["greedy_words_per_s"] = n / tGreedy;
    vbench::ReportGoal(state, "ratio", tFormat / tGreedy, vbench::Goal::AtMost, 1.5);
    page->Release();
}

void BM_FormatLeft(benchmark::State& state)
{
    BM_FormatAgainstGreedyWrap(state, ui::RTALIGN_LEFT);
}
void BM_FormatJustified(benchmark::State& state)
{
    BM_FormatAgainstGreedyWrap(state, ui::RTALIGN_JUSTIFY);
}

} // namespace

BENCHMARK(BM_FormatLeft)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FormatJustified)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    setenv("VESK_HEADLESS", "1", 0);
    GlobalObjectManager::Build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
