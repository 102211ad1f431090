// Ports for a program under test that nothing else has bound.
#ifndef WY_ENGINE_TEST_FREE_PORTS_H
#define WY_ENGINE_TEST_FREE_PORTS_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace wyEngineTest
{
    // A base for PORT_SPAN ports in a row that nothing has bound now: the
    // first is the kernel's pick, which never hands one port to two tests
    // side by side, and the rest are tried in turn. Ports made from the
    // process id met often, since tests started together have near ids.
    static const int PORT_SPAN = 16;
    inline int FreePorts()
    {
        for (int attempt = 0; attempt < 64; ++attempt)
        {
            std::vector<int> held;
            int first = 0;
            bool free = true;
            for (int k = 0; k < PORT_SPAN && free; ++k)
            {
                const int s = socket(AF_INET, SOCK_STREAM, 0);
                if (s < 0)
                    break;
                held.push_back(s);
                sockaddr_in address = {};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_ANY);
                address.sin_port = htons((uint16_t)(k == 0 ? 0 : first + k));
                socklen_t length = sizeof(address);
                free = bind(s, (sockaddr*)&address, sizeof(address)) == 0;
                if (free && k == 0)
                {
                    free = getsockname(s, (sockaddr*)&address, &length) == 0;
                    first = ntohs(address.sin_port);
                    free = free && first + PORT_SPAN <= 65536;
                }
            }
            for (int s : held)
                close(s);
            if (free && (int)held.size() == PORT_SPAN)
                return first;
        }
        return 20000 + (int)(getpid() % 20000);
    }

}

#endif
