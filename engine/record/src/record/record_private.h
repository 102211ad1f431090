// Internals of the recorder, seen by its tests and benchmark.
#ifndef WY_RECORD_PRIVATE_H
#define WY_RECORD_PRIVATE_H

#include <stdio.h>
#include <vpx/vpx_encoder.h>
#include <vpx/vpx_image.h>

#include "record/record.h"

namespace wyRecord
{
    const uint32 IVF_HEADER_SIZE = 32;
    const uint32 IVF_FRAME_HEADER_SIZE = 12;
    const uint32 MAX_SIZE = 16383;

    struct Recorder
    {
        uint32 m_Width;
        uint32 m_Height;
        uint32 m_Fps;
        char* m_Filename;
        vpx_codec_ctx_t m_Codec;
        vpx_image_t m_Image;
        FILE* m_File;
        uint32 m_FrameCount;
    };

    // Bottom-up BGRA of width x height (both even) into upright planes whose
    // strides equal their widths: y is width x height, u and v half that in
    // each direction, sampled from the first pixel of each 2 x 2 block.
    void ConvertBGRAToYUV420(const uint8* bgra, uint32 width, uint32 height, uint8* y, uint8* u, uint8* v);

    // The 32-byte IVF file header, little-endian.
    void WriteIVFHeader(uint8* out, uint32 width, uint32 height, uint32 fps, uint32 frame_count);
}

#endif
