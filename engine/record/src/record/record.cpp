// The recorder over libvpx's VP8 encoder, writing IVF.
#include <stdlib.h>
#include <string.h>

#include <vpx/vp8cx.h>

#include <wylib/byte_order.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "record/record_private.h"

namespace wyRecord
{
    // The container, codec and frame rate are usable as they are; the sizes and the file name are
    // not, and New refuses them until the caller fills them in.
    NewParams::NewParams()
        : m_Width(0), m_Height(0), m_ContainerFormat(CONTAINER_FORMAT_IVF), m_VideoCodec(VIDEO_CODEC_VP8),
          m_Filename(0), m_Fps(30)
    {
    }

    // Fills all 32 bytes of out, numbers in little-endian order whatever the machine. Written by
    // Delete, because the frame count is known only then.
    void WriteIVFHeader(uint8* out, uint32 width, uint32 height, uint32 fps, uint32 frame_count)
    {
        memcpy(out, "DKIF", 4);
        wyByteOrder::WriteU16LE(out + 4, 0);
        wyByteOrder::WriteU16LE(out + 6, (uint16)IVF_HEADER_SIZE);
        memcpy(out + 8, "VP80", 4);
        wyByteOrder::WriteU16LE(out + 12, (uint16)width);
        wyByteOrder::WriteU16LE(out + 14, (uint16)height);
        // A rate of fps over 1, matching the encoder's time base of 1 / fps, so that a frame's
        // time stamp is simply its number.
        wyByteOrder::WriteU32LE(out + 16, fps);
        wyByteOrder::WriteU32LE(out + 20, 1);
        wyByteOrder::WriteU32LE(out + 24, frame_count);
        wyByteOrder::WriteU32LE(out + 28, 0);
    }

    // The coefficients are exact integers, but the sums are divided in
    // floating point and truncated only at the end, so a rounding shift
    // would not give the same bytes.
    static inline uint8 LumaOf(float r, float g, float b)
    {
        // Black gives 16.5, stored as 16, and white gives 56228 / 256 + 16 = 235.6, stored as 235.
        // The result stays within the studio range, so the cast can't overflow.
        return (uint8)((66.0f * r + 129.0f * g + 25.0f * b + 128.0f) / 256.0f + 16.0f);
    }

    // Turns the picture the right way up while converting. Width and height must be even, and the
    // planes packed with no padding between rows. Chroma isn't averaged: one pixel stands for each
    // 2 x 2 block.
    void ConvertBGRAToYUV420(const uint8* bgra, uint32 width, uint32 height, uint8* y, uint8* u, uint8* v)
    {
        const uint32 stride = width * 4;
        for (uint32 r = 0; r < height; ++r)
        {
            const uint8* src = bgra + (size_t)r * stride;
            // The first source row is the bottom of the picture and goes to the last luma row: for
            // a height of 720, row 0 goes to row 719.
            uint8* dst = y + (size_t)(height - 1 - r) * width;
            for (uint32 c = 0; c < width; ++c, src += 4)
                dst[c] = LumaOf(src[2], src[1], src[0]);
        }
        const uint32 half_width = width / 2;
        const uint32 half_height = height / 2;
        for (uint32 i = 0; i < half_height; ++i)
        {
            // Reads every second source row, and src advances 8 bytes, two pixels, per chroma
            // sample.
            const uint8* src = bgra + (size_t)(2 * i) * stride;
            uint8* du = u + (size_t)(half_height - 1 - i) * half_width;
            uint8* dv = v + (size_t)(half_height - 1 - i) * half_width;
            for (uint32 c = 0; c < half_width; ++c, src += 8)
            {
                float b = src[0], g = src[1], r = src[2];
                // The three weights add up to 0, so any grey gives 128.5, stored as 128. Pure blue
                // gives 240 and pure yellow 16, the ends of the range, so the sum is never
                // negative at the cast.
                du[c] = (uint8)((112.0f * b - 38.0f * r - 74.0f * g + 128.0f) / 256.0f + 128.0f);
                dv[c] = (uint8)((112.0f * r - 94.0f * g - 18.0f * b + 128.0f) / 256.0f + 128.0f);
            }
        }
    }

    // A multiple of 8 is also even, which the halved chroma planes need. Within the 14-bit limit,
    // the largest size that passes is 16376.
    static bool ValidSize(uint32 size)
    {
        return size != 0 && size % 8 == 0 && size <= MAX_SIZE;
    }

    // Acquires the recorder, the image, the encoder and the file in that order; each failure gives
    // back what was acquired before it, and *out stays null.
    Result New(const NewParams* params, Recorder** out)
    {
        WY_ASSERT(params != 0 && out != 0);
        *out = 0;
        // The null test on the file name has to come before the look at its first character.
        if (params->m_ContainerFormat != CONTAINER_FORMAT_IVF || params->m_VideoCodec != VIDEO_CODEC_VP8 ||
            params->m_Filename == 0 || params->m_Filename[0] == 0 || !ValidSize(params->m_Width) || !ValidSize(params->m_Height))
            return RESULT_INVALID_PARAMETER;

        Recorder* recorder = (Recorder*)calloc(1, sizeof(Recorder));
        if (!recorder)
            return RESULT_UNKNOWN_ERROR;
        recorder->m_Width = params->m_Width;
        recorder->m_Height = params->m_Height;
        recorder->m_Fps = params->m_Fps;

        // Planes aligned to one byte: each stride equals its plane's width,
        // which the conversion relies on.
        if (!vpx_img_alloc(&recorder->m_Image, VPX_IMG_FMT_YV12, params->m_Width, params->m_Height, 1))
        {
            free(recorder);
            return RESULT_UNKNOWN_ERROR;
        }

        vpx_codec_iface_t* iface = vpx_codec_vp8_cx();
        vpx_codec_enc_cfg_t cfg;
        vpx_codec_err_t err = vpx_codec_enc_config_default(iface, &cfg, 0);
        if (err != VPX_CODEC_OK)
        {
            wyLogError("Faild to get default configuration (%s)", vpx_codec_err_to_string(err));
            vpx_img_free(&recorder->m_Image);
            free(recorder);
            return RESULT_UNKNOWN_ERROR;
        }
        // The default bit rate is meant for the default size: scale it by area.
        cfg.rc_target_bitrate =
            (unsigned int)((uint64)cfg.rc_target_bitrate * params->m_Width * params->m_Height / cfg.g_w / cfg.g_h);
        // Only after the bit rate has been scaled, since that calculation reads the default size
        // from these two fields.
        cfg.g_w = params->m_Width;
        cfg.g_h = params->m_Height;
        // One tick is one frame, which lets RecordFrame pass the frame number as the time stamp
        // with a duration of 1.
        cfg.g_timebase.num = 1;
        cfg.g_timebase.den = (int)params->m_Fps;

        if (vpx_codec_enc_init(&recorder->m_Codec, iface, &cfg, 0) != VPX_CODEC_OK)
        {
            wyLogError("Unable to init codec (%s)", vpx_codec_error(&recorder->m_Codec));
            vpx_img_free(&recorder->m_Image);
            free(recorder);
            return RESULT_UNKNOWN_ERROR;
        }

        // Opened last, because "wb" truncates: parameters or settings that are refused leave an
        // existing file untouched.
        recorder->m_File = fopen(params->m_Filename, "wb");
        // Leaves room for the header, which Delete fills in; the frames follow directly after it.
        if (!recorder->m_File || fseek(recorder->m_File, IVF_HEADER_SIZE, SEEK_SET) != 0)
        {
            if (recorder->m_File)
                fclose(recorder->m_File);
            vpx_codec_destroy(&recorder->m_Codec);
            vpx_img_free(&recorder->m_Image);
            free(recorder);
            return RESULT_FILE_ERROR;
        }
        // The recorder owns this copy and Delete frees it, so the caller's string need not outlive
        // New.
        recorder->m_Filename = strdup(params->m_Filename);
        recorder->m_FrameCount = 0;
        *out = recorder;
        return RESULT_OK;
    }

    // Converts, encodes, and writes out whatever packets the encoder has ready. The image is
    // reused from call to call.
    Result RecordFrame(Recorder* recorder, const void* buffer, uint32 size, BufferFormat format)
    {
        WY_ASSERT(recorder != 0);
        // Compared in 64 bits so that the product can't wrap. A 1280 x 720 recorder accepts
        // exactly 3686400 bytes.
        if (format != BUFFER_FORMAT_BGRA || buffer == 0 || (uint64)size != (uint64)recorder->m_Width * recorder->m_Height * 4)
            return RESULT_INVALID_PARAMETER;

        vpx_image_t* image = &recorder->m_Image;
        // The planes are picked by name, since YV12 keeps V before U in memory.
        ConvertBGRAToYUV420((const uint8*)buffer, recorder->m_Width, recorder->m_Height, image->planes[VPX_PLANE_Y],
                            image->planes[VPX_PLANE_U], image->planes[VPX_PLANE_V]);

        if (vpx_codec_encode(&recorder->m_Codec, image, recorder->m_FrameCount, 1, 0, VPX_DL_REALTIME) != VPX_CODEC_OK)
        {
            wyLogError("Failed to encode frame (%s)", vpx_codec_error(&recorder->m_Codec));
            return RESULT_UNKNOWN_ERROR;
        }

        // A null iterator starts at the first packet. The loop must go on until null is returned,
        // as one encode call need not yield exactly one packet.
        vpx_codec_iter_t iter = 0;
        const vpx_codec_cx_pkt_t* packet;
        while ((packet = vpx_codec_get_cx_data(&recorder->m_Codec, &iter)) != 0)
        {
            // The encoder can also return packets that aren't compressed frames; those don't
            // belong in the file.
            if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            // Each frame is preceded by its size in 4 bytes and its time stamp in 8.
            uint8 header[IVF_FRAME_HEADER_SIZE];
            wyByteOrder::WriteU32LE(header, (uint32)packet->data.frame.sz);
            wyByteOrder::WriteU64LE(header + 4, (uint64)packet->data.frame.pts);
            if (fwrite(header, 1, sizeof(header), recorder->m_File) != sizeof(header) ||
                fwrite(packet->data.frame.buf, 1, packet->data.frame.sz, recorder->m_File) != packet->data.frame.sz)
                return RESULT_FILE_ERROR;
        }
        // Raised once per successful call, not per packet, because it is also the next frame's
        // time stamp.
        ++recorder->m_FrameCount;
        return RESULT_OK;
    }

    // Frees everything whatever the result, so the recorder must not be used again even after
    // RESULT_FILE_ERROR.
    Result Delete(Recorder* recorder)
    {
        WY_ASSERT(recorder != 0);
        uint8 header[IVF_HEADER_SIZE];
        WriteIVFHeader(header, recorder->m_Width, recorder->m_Height, recorder->m_Fps, recorder->m_FrameCount);
        // Goes back to the space New left at the start; if the seek fails, nothing is written, so
        // no frame data is overwritten.
        bool ok = fseek(recorder->m_File, 0, SEEK_SET) == 0 &&
                  fwrite(header, 1, sizeof(header), recorder->m_File) == sizeof(header);
        // Buffered bytes reach the file only here, so a full disk shows at close.
        ok = fclose(recorder->m_File) == 0 && ok;
        vpx_img_free(&recorder->m_Image);
        vpx_codec_destroy(&recorder->m_Codec);
        free(recorder->m_Filename);
        free(recorder);
        return ok ? RESULT_OK : RESULT_FILE_ERROR;
    }

    uint32 GetFrameCount(Recorder* recorder)
    {
        WY_ASSERT(recorder != 0);
        return recorder->m_FrameCount;
    }
}
