// JPEG files through libjpeg: a source manager over the whole file in memory, an error manager
// that logs the codec's messages and leaves a failed decode or encode through longjmp, and the
// mapping between scanlines and the library's layouts.
#include "Internal.h"

#include "resvault/resvault.h"

#include <csetjmp>
#include <cstdlib>

extern "C"
{
#include <jpeglib.h>
#include <jerror.h>
}

using namespace pixkit;

namespace
{
// The codec's error exit jumps back here. The functions that call setjmp hold no C++ object
// with a destructor, so the jump skips nothing.
struct ErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    VFS_Log("[!] JPEG Error: %s", text);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void InitErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
}

// ---- source manager over one memory block ----
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

struct MemorySourceManager
{
    jpeg_source_mgr pub;
    int ranOut; // the decoder asked for more than the file holds
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The data is all there from the start; a request for more means the file is short, and the
// decoder is handed an end-of-image marker so that it stops without reading past the block.
boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    WARNMS(cinfo, JWRN_JPEG_EOF);
    reinterpret_cast<MemorySourceManager*>(cinfo->src)->ranOut = 1;
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long n)
{
    if (n <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<unsigned long>(n) > src->bytes_in_buffer)
    {
        FillInputBuffer(cinfo);
        return;
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= static_cast<size_t>(n);
}

void MemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size)
{
    MemorySourceManager* mgr = static_cast<MemorySourceManager*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySourceManager)));
    mgr->ranOut = 0;
    jpeg_source_mgr* src = &mgr->pub;
    src->init_source = InitSource;
    src->fill_input_buffer = FillInputBuffer;
    src->skip_input_data = SkipInputData;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = TermSource;
    src->next_input_byte = data;
    src->bytes_in_buffer = size;
    cinfo->src = src;
}

int Decode(UI_Surface* s, const uint8_t* data, size_t size)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    InitErrors(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        s->Release();
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    MemorySource(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // Refuse sizes the library would not make, and pictures the data is too short to hold (every
    // 8x8 block of every component takes at least one bit), before the decoder allocates for them.
    {
        uint64_t w = cinfo.image_width, h = cinfo.image_height, comps = uint64_t(cinfo.num_components);
        uint64_t blocks = ((w + 7) / 8) * ((h + 7) / 8) * comps;
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || w * h * comps > kMaxBytes ||
            blocks / 8 > size)
        {
            jpeg_destroy_decompress(&cinfo);
            s->Release();
            return 0;
        }
    }
    bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    uint32_t w = cinfo.output_width, h = cinfo.output_height;
    uint32_t comps = static_cast<uint32_t>(cinfo.output_components);
    bool made = comps == (grey ? 1u : 3u) &&
                (grey ? MakeSurface(*s, 1, 0, 0, 0, 0, 8, w, h, w)
                      : MakeSurface(*s, 16, 0, 0, 0, 0, 24, w, h,
                                    static_cast<uint32_t>(static_cast<uint64_t>(w) * 3)));
    if (!made)
    {
        jpeg_destroy_decompress(&cinfo);
        s->Release();
        return 0;
    }
    if (grey)
        s->m_Format.CreateGrayscalePalette();
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = s->m_Pixels + static_cast<size_t>(cinfo.output_scanline) * s->m_Pitch;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    int truncated = reinterpret_cast<MemorySourceManager*>(cinfo.src)->ranOut;
    jpeg_destroy_decompress(&cinfo);
    if (truncated)
    {
        // a file cut short would leave part of the picture made up: the load fails
        s->Release();
        return 0;
    }
    s->m_ClipView = {0, 0, static_cast<int32_t>(s->m_Width), static_cast<int32_t>(s->m_Height)};
    return 1;
}

int Encode(const UI_Surface* s, FILE* file, int quality, int progressive)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    InitErrors(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump))
    {
        jpeg_destroy_compress(&cinfo);
        return 0;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = s->m_Width;
    cinfo.image_height = s->m_Height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = s->m_Pixels + static_cast<size_t>(cinfo.next_scanline) * s->m_Pitch;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 1;
}
} // namespace

int UI_Surface::LoadJPG(IFileStream* stream)
{
    if (!stream || stream->GetSize() == 0)
        return 0;
    const uint8_t* data = static_cast<const uint8_t*>(stream->GetData());
    if (!data)
        return 0;
    return Decode(this, data, stream->GetSize());
}

int UI_Surface::LoadJPG(const char* path)
{
    IFileStream* s = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (!s)
        return 0;
    int r = LoadJPG(s);
    VFS_CloseFile(s);
    return r;
}

int UI_Surface::SaveJPG(const char* path, int quality, int progressive)
{
    if (!m_Width || !m_Pitch || !m_Pixels)
        return 0;
    const UI_PixelFormat& f = m_Format;
    if (!(f.m_BitDepth == 24 && f.m_RedMask == 0xFF && f.m_GreenMask == 0xFF00 && f.m_BlueMask == 0xFF0000))
    {
        UI_Surface temp;
        if (!temp.Create(16, m_Width, m_Height))
            return 0;
        m_Format.m_Owner = this;
        PXL_CONVERTOR conv = PXL_FindConvertor(&m_Format, &temp.m_Format);
        if (!conv)
            return 0;
        conv(&temp.m_Format, &m_Format);
        return temp.SaveJPG(path, quality, progressive);
    }
    SafeFile out;
    if (!out.Open(path))
        return 0;
    if (!Encode(this, out.Handle(), quality, progressive))
        out.Fail();
    return out.Commit() ? 1 : 0;
}
