#include <wylib/log.h>

#include "resource/resource_http.h"

namespace wyResource
{
    bool OpenHttpRoot(HFactory, const char* uri)
    {
        wyLogError("Invalid URI: %s", uri);
        return false;
    }

    void CloseHttpRoot(HFactory)
    {
    }

    void SetHttpCachePolicyVerify(HFactory, bool)
    {
    }

    Result LoadFromHttp(HFactory, const char*, uint32*, wyArray<char>*)
    {
        return RESULT_IO_ERROR;
    }
}
