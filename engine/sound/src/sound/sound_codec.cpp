/*
 * Hands out decoders for sound data through a list of registered decoder types. A context owns a
 * fixed array of slots and an index pool; NewDecoder picks the type with the best score for a
 * format, opens a stream on the data and ties both to a slot. Decode, Skip, Reset and GetInfo then
 * pass straight on to that type's functions. The list is shared between contexts, the slots are
 * not.
 */
#include <sound/sound_codec.h>

#include <stdlib.h>
#include <string.h>
#include <wylib/index_pool.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "sound/decoders.h"

namespace wySoundCodec
{
    // One slot of a context. A non-null m_DecoderInfo marks it as in use, which Delete and Check
    // rely on.
    struct Decoder
    {
        uint32 m_Index;
        void* m_Stream;
        const DecoderInfo* m_DecoderInfo;
    };

    struct CodecContext
    {
        Decoder* m_Decoders;
        uint32 m_Capacity;
        wyIndexPool16 m_Pool;
    };

    // Zero-initialised before any constructor runs, so registration order
    // across translation units does not matter.
    static DecoderInfo* g_FirstDecoder = 0;

    namespace
    {
        // The built-in decoders live here rather than beside their code: this
        // unit is linked whenever the codec is used, so a static link cannot
        // drop them. Order: stb_vorbis, WAV, Tremor (the list reads newest first).
        struct BuiltinDecoders
        {
            BuiltinDecoders()
            {
                RegisterDecoder(&g_StbVorbisDecoderInfo);
                RegisterDecoder(&g_WavDecoderInfo);
                RegisterDecoder(&g_TremorDecoderInfo);
            }
        };
        BuiltinDecoders g_BuiltinDecoders;
    }

    // Links info itself into the list; adding it twice would close the list into a ring, which the
    // assert in the loop rules out.
    void RegisterDecoder(DecoderInfo* info)
    {
        WY_ASSERT(info != 0);
        for (DecoderInfo* d = g_FirstDecoder; d; d = d->m_Next)
            WY_ASSERT(d != info);
        info->m_Next = g_FirstDecoder;
        g_FirstDecoder = info;
    }

    void UnregisterDecoder(DecoderInfo* info)
    {
        // Points at the pointer that leads to the entry, so removing the head needs no case of its
        // own.
        DecoderInfo** link = &g_FirstDecoder;
        while (*link && *link != info)
            link = &(*link)->m_Next;
        WY_ASSERT(*link == info);
        *link = info->m_Next;
        info->m_Next = 0;
    }

    const DecoderInfo* GetFirstDecoder()
    {
        return g_FirstDecoder;
    }

    // With scores 5, 9, 9 from newest to oldest the first 9 is returned; null when the format has
    // no decoder.
    const DecoderInfo* FindBestDecoder(Format format)
    {
        const DecoderInfo* best = 0;
        for (const DecoderInfo* d = g_FirstDecoder; d; d = d->m_Next)
        {
            // Strictly greater: on equal scores the newer registration wins.
            if (d->m_Format == format && (!best || d->m_Score > best->m_Score))
                best = d;
        }
        return best;
    }

    HCodecContext New(const NewCodecContextParams& params)
    {
        // Pool indices are 16 bits wide; the sound system's cap of 0xfffe just fits.
        WY_ASSERT(params.m_MaxDecoders < 0xffff);
        CodecContext* c = new CodecContext;
        c->m_Capacity = params.m_MaxDecoders;
        c->m_Decoders = (Decoder*)calloc(c->m_Capacity ? c->m_Capacity : 1, sizeof(Decoder));
        WY_ASSERT(c->m_Decoders != 0);
        c->m_Pool.SetCapacity((uint16)c->m_Capacity);
        return c;
    }

    // Closes decoders left open so that their streams are not leaked; handles from this context
    // are invalid afterwards.
    void Delete(HCodecContext context)
    {
        WY_ASSERT(context != 0);
        uint32 open = context->m_Pool.Size();
        if (open > 0)
        {
            wyLogError("Dangling decoders in codec context (%d)", (int)open);
            for (uint32 i = 0; i < context->m_Capacity; ++i)
            {
                Decoder* d = &context->m_Decoders[i];
                if (d->m_DecoderInfo)
                    d->m_DecoderInfo->m_Close(d->m_Stream);
            }
        }
        free(context->m_Decoders);
        delete context;
    }

    static Decoder* Check(HCodecContext context, HDecoder decoder)
    {
        WY_ASSERT(context != 0);
        WY_ASSERT(decoder >= context->m_Decoders && decoder < context->m_Decoders + context->m_Capacity);
        WY_ASSERT(decoder->m_DecoderInfo != 0);
        return decoder;
    }

    // The data is passed on without a copy at this level, so the caller should keep it until
    // DeleteDecoder, as a sound instance does by its hold on the bytes.
    Result NewDecoder(HCodecContext context, Format format, const void* data, uint32 size, HDecoder* decoder)
    {
        WY_ASSERT(context != 0 && decoder != 0);
        *decoder = 0;
        if (context->m_Pool.Remaining() == 0)
            return RESULT_OUT_OF_RESOURCES;
        const DecoderInfo* info = FindBestDecoder(format);
        if (!info)
            return RESULT_UNSUPPORTED;
        uint16 index = context->m_Pool.Pop();
        Decoder* d = &context->m_Decoders[index];
        void* stream = 0;
        Result r = info->m_Open(data, size, &stream);
        if (r != RESULT_OK)
        {
            // Nothing but the index was taken so far and the slot's m_DecoderInfo is still null,
            // so giving the index back is enough.
            context->m_Pool.Push(index);
            return r;
        }
        d->m_Index = index;
        d->m_Stream = stream;
        d->m_DecoderInfo = info;
        *decoder = d;
        return RESULT_OK;
    }

    void DeleteDecoder(HCodecContext context, HDecoder decoder)
    {
        Decoder* d = Check(context, decoder);
        d->m_DecoderInfo->m_Close(d->m_Stream);
        // Saved before memset wipes the slot, which also marks it as free.
        uint16 index = (uint16)d->m_Index;
        memset(d, 0, sizeof(*d));
        context->m_Pool.Push(index);
    }

    void GetInfo(HCodecContext context, HDecoder decoder, Info* info)
    {
        Decoder* d = Check(context, decoder);
        d->m_DecoderInfo->m_GetInfo(d->m_Stream, info);
    }

    // The mixer takes a short count with RESULT_OK as the end of the stream.
    Result Decode(HCodecContext context, HDecoder decoder, char* buffer, uint32 size, uint32* decoded)
    {
        Decoder* d = Check(context, decoder);
        return d->m_DecoderInfo->m_Decode(d->m_Stream, buffer, size, decoded);
    }

    // Moves on without output, which lets the mixer keep silent sounds in step.
    Result Skip(HCodecContext context, HDecoder decoder, uint32 bytes, uint32* skipped)
    {
        Decoder* d = Check(context, decoder);
        return d->m_DecoderInfo->m_Skip(d->m_Stream, bytes, skipped);
    }

    Result Reset(HCodecContext context, HDecoder decoder)
    {
        Decoder* d = Check(context, decoder);
        return d->m_DecoderInfo->m_Reset(d->m_Stream);
    }

    const DecoderInfo* GetDecoderInfo(HCodecContext context, HDecoder decoder)
    {
        return Check(context, decoder)->m_DecoderInfo;
    }

    uint32 GetDecoderCount(HCodecContext context)
    {
        WY_ASSERT(context != 0);
        return context->m_Pool.Size();
    }
}
