// Program tests run side by side, each in a process of its own: every test
// process gives the programs it starts a data folder of its own, so that
// their HTTP caches, crash dumps and saves never meet (a second engine on a
// shared cache folder rightly reports it in use).
#include <stdlib.h>
#include <string>

#include <wytest/temp.h>

namespace
{
    struct PrivateDataHome
    {
        PrivateDataHome()
        {
            m_Dir = wytest::MakeTempDir("engine_data");
            if (!m_Dir.empty())
                setenv("XDG_DATA_HOME", m_Dir.c_str(), 1);
        }
        ~PrivateDataHome()
        {
            if (!m_Dir.empty())
                wytest::RemoveTree(m_Dir);
        }
        std::string m_Dir;
    };
    PrivateDataHome g_DataHome;
}
