// The built-in decoder records; sound_codec.cpp registers them at load time,
// so that any program using the codec layer carries all three.
#ifndef WY_SOUND_DECODERS_H
#define WY_SOUND_DECODERS_H

#include <sound/sound_codec.h>

namespace wySoundCodec
{
    extern DecoderInfo g_WavDecoderInfo;
    extern DecoderInfo g_TremorDecoderInfo;
    extern DecoderInfo g_StbVorbisDecoderInfo;
}

#endif
