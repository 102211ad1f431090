// Messages posted to "@resource" from outside: the first byte picks the
// descriptor (none or reload), the rest is the payload,
// whose first word is the name's offset. Each is dispatched to a factory
// over an empty folder; a name outside the payload must be dropped, never
// read.
#include <stdlib.h>
#include <string.h>
#include <wylib/log.h>
#include <wylib/message.h>
#include "resource/resource.h"
#include "resource/resource.wbx.h"

static wyResource::HFactory factory = 0;

static void DeleteFactoryAtExit()
{
    wyResource::DeleteFactory(factory);
}

// Made once, outside the inputs, so it is no leak of any input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    wyResource::NewFactoryParams params;
    factory = wyResource::NewFactory(&params, "file:/nonexistent-wyresource-fuzz");
    atexit(DeleteFactoryAtExit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 2048)
        return 0;
    uintptr descriptor = 0;
    if (data[0] & 1)
        descriptor = (uintptr)wyResourceWBX::Reload::m_WBXDescriptor;
    wyMessage::URL receiver;
    wyMessage::ResetURL(receiver);
    wyMessage::GetSocket("@resource", &receiver.m_Socket);
    wyMessage::Post(0, &receiver, 0, 0, descriptor, data + 1, (uint32)(size - 1), 0);
    wyResource::UpdateFactory(factory);
    return 0;
}
