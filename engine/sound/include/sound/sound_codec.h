// wySoundCodec: the stream decoders behind one interface.
//
// Decoders are records of functions registered in one process-wide list
// (newest first) before main runs: "VorbisDecoderTremolo" (Ogg Vorbis, score
// 8), "WavDecoder" (PCM WAV, score 0) and "VorbisDecoderStb" (Ogg Vorbis,
// score 5). A codec context holds a fixed number of decoder slots; each open
// decoder reads one encoded file held in memory by the caller, which must stay
// valid until the decoder is deleted. Decoders hand out 8-bit unsigned or
// 16-bit signed little-endian PCM, interleaved when stereo. It does not mix,
// resample or own the encoded bytes. No locks: one thread per context, and the
// list is changed only at load time (or by tests before they decode).
#ifndef WY_SOUND_CODEC_H
#define WY_SOUND_CODEC_H

#include <wylib/shared_types.h>

namespace wySoundCodec
{
    enum Format
    {
        FORMAT_WAV = 0,
        FORMAT_VORBIS = 1,
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_OUT_OF_RESOURCES = -1, // no free decoder slot
        RESULT_INVALID_FORMAT = -2,   // the data is not a stream of the format
        RESULT_DECODE_ERROR = -3,
        RESULT_UNSUPPORTED = -4,
    };

    // A stream's description.
    struct Info
    {
        uint32 m_Rate;          // frames per second
        uint32 m_Size;          // bytes of PCM data when known, else 0
        uint8 m_Channels;
        uint8 m_BitsPerSample;
    };

    typedef struct CodecContext* HCodecContext;
    typedef struct Decoder* HDecoder;

    // A decoder's record. Static; linked into the list by RegisterDecoder.
    struct DecoderInfo
    {
        const char* m_Name;
        Format m_Format;
        int m_Score; // higher is preferred
        Result (*m_Open)(const void* data, uint32 size, void** stream);
        void (*m_Close)(void* stream);
        Result (*m_Decode)(void* stream, char* buffer, uint32 buffer_size, uint32* decoded);
        Result (*m_Reset)(void* stream);
        Result (*m_Skip)(void* stream, uint32 bytes, uint32* skipped);
        void (*m_GetInfo)(void* stream, Info* info);
        DecoderInfo* m_Next;
    };

    // Puts the record at the head of the list; a record is registered once.
    void RegisterDecoder(DecoderInfo* info);
    // Takes a registered record out of the list (for tests' stand-in decoders).
    void UnregisterDecoder(DecoderInfo* info);
    // The head of the list (newest registration), null when empty.
    const DecoderInfo* GetFirstDecoder();
    // The record of that format with the highest score (the newest on equal
    // scores), or null.
    const DecoderInfo* FindBestDecoder(Format format);

    struct NewCodecContextParams
    {
        NewCodecContextParams() : m_MaxDecoders(32) {}
        uint32 m_MaxDecoders; // decoder slots, below 65535; default 32
    };

    // A context with params.m_MaxDecoders free slots.
    HCodecContext New(const NewCodecContextParams& params);
    // Frees the context; logs ERROR "Dangling decoders in codec context (%d)"
    // when decoders are still open (they are closed).
    void Delete(HCodecContext context);

    // Opens the best decoder of format over size bytes at data.
    // RESULT_OUT_OF_RESOURCES without a free slot, RESULT_UNSUPPORTED without
    // a decoder of the format, else the decoder's Open result.
    Result NewDecoder(HCodecContext context, Format format, const void* data, uint32 size, HDecoder* decoder);
    // The decoder's Close; the slot is free again.
    void DeleteDecoder(HCodecContext context, HDecoder decoder);
    // The stream's description.
    void GetInfo(HCodecContext context, HDecoder decoder, Info* info);
    // Writes up to size bytes of PCM; *decoded 0 at the end of the stream.
    Result Decode(HCodecContext context, HDecoder decoder, char* buffer, uint32 size, uint32* decoded);
    // Moves up to bytes of PCM forward without handing them out.
    Result Skip(HCodecContext context, HDecoder decoder, uint32 bytes, uint32* skipped);
    // Back to the first frame.
    Result Reset(HCodecContext context, HDecoder decoder);
    // The record of the decoder that serves this stream.
    const DecoderInfo* GetDecoderInfo(HCodecContext context, HDecoder decoder);
    // Number of open decoders.
    uint32 GetDecoderCount(HCodecContext context);
}

#endif
