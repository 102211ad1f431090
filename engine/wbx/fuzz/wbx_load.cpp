// Fuzz target of the WBX decoder. The first byte picks the schema and the
// load options, the rest is the message. The load must agree with the
// three-walk reference decoder (result, size, and the block itself under the
// offset option), and a successful load must encode and decode again to the
// same encoding.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "../test/reference_decoder.h"
#include "wbx/math.wbx.h"
#include "wbx/wbx_codec.h"
#include <wylib/log.h>
#include "wbx_test/codec.wbx.h"

static const wyWBX::Descriptor* const SCHEMAS[] = {
    wyCodecTest::Supported::m_WBXDescriptor,
    wyCodecTest::Simple::m_WBXDescriptor,
    wyCodecTest::Node::m_WBXDescriptor,
    wyCodecTest::HoldsRequired::m_WBXDescriptor,
    wyCodecTest::Unsupported::m_WBXDescriptor,
    wyCodecTest::BytesDefault::m_WBXDescriptor,
    wyCodecTest::Empty::m_WBXDescriptor,
    wyMath::Matrix4::m_WBXDescriptor,
};

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Warnings of damaged input would only slow the run down.
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    return 0;
}

static void Check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0xffffffffu)
        return 0;
    const uint32 count = sizeof(SCHEMAS) / sizeof(SCHEMAS[0]);
    const wyWBX::Descriptor* descriptor = SCHEMAS[(data[0] & 0x7f) % count];
    uint32 options = (data[0] & 0x80) ? wyWBX::OPTION_OFFSET_STRINGS : 0;
    // An exact-size heap copy, so that an overread is caught.
    uint32 length = (uint32)(size - 1);
    uint8* input = (uint8*)malloc(length ? length : 1);
    memcpy(input, data + 1, length);

    void* message = 0;
    uint32 block_size = 0;
    wyWBX::Result r = wyWBX::LoadMessage(input, length, descriptor, &message, options, &block_size);
    void* reference = 0;
    uint32 reference_size = 0;
    wyWBX::Result rr = wyWBXReference::LoadMessage(input, length, descriptor, &reference, options, &reference_size);
    free(input);
    Check(r == rr && block_size == reference_size);
    if (rr == wyWBX::RESULT_OK)
    {
        Check(!(options & wyWBX::OPTION_OFFSET_STRINGS) || memcmp(message, reference, block_size) == 0);
        wyWBX::FreeMessage(reference);
    }
    if (r != wyWBX::RESULT_OK)
    {
        Check(block_size == 0);
        return 0;
    }
    Check(message != 0 && block_size >= descriptor->m_Size);
    if (options == 0 && descriptor != wyCodecTest::Unsupported::m_WBXDescriptor)
    {
        wyArray<uint8> first;
        Check(wyWBX::SaveMessageToArray(message, descriptor, first) == wyWBX::RESULT_OK);
        void* again = 0;
        // An empty encoding leaves the array without storage; the buffer
        // must still be given.
        const uint8* bytes = first.Size() ? first.Begin() : data;
        Check(wyWBX::LoadMessage(bytes, first.Size(), descriptor, &again) == wyWBX::RESULT_OK);
        wyArray<uint8> second;
        Check(wyWBX::SaveMessageToArray(again, descriptor, second) == wyWBX::RESULT_OK);
        // Empty encodings leave both arrays without storage: memcmp must not
        // be handed their null pointers.
        Check(first.Size() == second.Size() &&
              (first.Size() == 0 || memcmp(first.Begin(), second.Begin(), first.Size()) == 0));
        wyWBX::FreeMessage(again);
    }
    wyWBX::FreeMessage(message);
    return 0;
}
