// wyRecord: the screen recorder, VP8 video in an IVF file.
//
// A recorder is made for one picture size and frame rate and one output
// file. Each RecordFrame converts a captured frame (bottom-up BGRA, as the
// graphics device reads the window back) to YV12 with the BT.601
// studio-range coefficients, encodes it with libvpx's VP8 encoder in
// real-time mode and appends the compressed frames to the file. Delete
// writes the 32-byte IVF header last, with the final frame count, so a file
// is only complete once its recorder is deleted.
//
// It does not: capture pixels itself, scale or crop, encode audio, or write
// any container but IVF or any codec but VP8.
//
// Threads: a recorder is used by one thread at a time; nothing is shared
// between recorders. Limits: width and height are multiples of 8, from 8 to
// 16383 pixels (VP8's 14-bit frame size). RecordFrame allocates nothing.
#ifndef WY_RECORD_H
#define WY_RECORD_H

#include <wylib/shared_types.h>

namespace wyRecord
{
    struct Recorder;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_FILE_ERROR = -1,
        RESULT_INVALID_PARAMETER = -2,
        RESULT_UNKNOWN_ERROR = -1000,
    };

    enum ContainerFormat
    {
        CONTAINER_FORMAT_IVF = 0,
    };

    enum VideoCodec
    {
        VIDEO_CODEC_VP8 = 0,
    };

    enum BufferFormat
    {
        // 8-bit B, G, R, A per pixel, rows from the bottom of the picture up.
        BUFFER_FORMAT_BGRA = 0,
    };

    struct NewParams
    {
        NewParams();
        uint32 m_Width;           // 0: picture width in pixels, a multiple of 8
        uint32 m_Height;          // 0: picture height in pixels, a multiple of 8
        uint32 m_ContainerFormat; // 0: CONTAINER_FORMAT_IVF, the only one
        uint32 m_VideoCodec;      // 0: VIDEO_CODEC_VP8, the only one
        const char* m_Filename;   // null: file to create (truncated); copied
        uint32 m_Fps;             // 30: frames per second, the video's time base
    };

    // Creates the file and the encoder; *out is null unless the result is
    // RESULT_OK. RESULT_INVALID_PARAMETER for an unknown container or codec,
    // no (or an empty) file name, a zero size or one that is not a multiple of 8 (or above
    // 16383); RESULT_UNKNOWN_ERROR when the encoder refuses the settings (an
    // fps of 0, for one); RESULT_FILE_ERROR when the file cannot be created.
    Result New(const NewParams* params, Recorder** out);

    // Encodes one frame of width x height x 4 bytes. RESULT_INVALID_PARAMETER
    // (nothing written) for another size or format, RESULT_FILE_ERROR for a
    // short write, RESULT_UNKNOWN_ERROR when the encoder fails.
    Result RecordFrame(Recorder* recorder, const void* buffer, uint32 size, BufferFormat format);

    // Writes the file header, closes the file and frees the recorder;
    // RESULT_FILE_ERROR when the header could not be written.
    Result Delete(Recorder* recorder);

    // Frames recorded so far.
    uint32 GetFrameCount(Recorder* recorder);
}

#endif
