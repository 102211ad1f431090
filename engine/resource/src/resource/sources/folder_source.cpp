// The folder content source ("file:<folder>"): files read from the disk by
// their canonical path. It has no state.
#include <wylib/sys.h>

#include "resource/sources/content_source.h"

namespace wyResource
{
    static Result LoadFromFolder(ContentSource*, const char* path, const char*, uint32* size, wyArray<char>* buffer)
    {
        uint32 file_size = 0;
        wySys::Result sr = wySys::ResourceSize(path, &file_size);
        if (sr == wySys::RESULT_NOENT)
            return RESULT_RESOURCE_NOT_FOUND;
        if (sr != wySys::RESULT_OK)
            return RESULT_IO_ERROR;
        // At least one byte, so that an empty file still reads into storage.
        if (buffer->Capacity() < file_size || buffer->Capacity() == 0)
            buffer->SetCapacity(file_size ? file_size : 1);
        buffer->SetSize(0);
        uint32 read = 0;
        sr = wySys::LoadResource(path, buffer->Begin(), buffer->Capacity(), &read);
        if (sr == wySys::RESULT_NOENT)
            return RESULT_RESOURCE_NOT_FOUND;
        if (sr != wySys::RESULT_OK)
            return RESULT_IO_ERROR;
        buffer->SetSize(read);
        *size = read;
        return RESULT_OK;
    }

    static void CloseFolder(ContentSource*)
    {
    }

    bool OpenFolderSource(HFactory, ContentSource* source)
    {
        *source = ContentSource();
        source->m_Load = LoadFromFolder;
        source->m_Close = CloseFolder;
        source->m_NamesCanEscape = true;
        return true;
    }
}
