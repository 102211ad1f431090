// Every script context starts the HTTP request service, which opens its disk
// cache in the application-support folder: the script tests keep it in a
// temporary folder of their own instead of the user's data folder.
#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>
#include <wytest/files.h>

namespace
{
    class HttpCacheHome : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            m_Home = wytest::MakeTempDir("scripthome");
            ASSERT_FALSE(m_Home.empty());
            setenv("XDG_DATA_HOME", m_Home.c_str(), 1);
        }
        void TearDown() override { wytest::RemoveTree(m_Home); }

    private:
        std::string m_Home;
    };

    ::testing::Environment* const g_HttpCacheHome = ::testing::AddGlobalTestEnvironment(new HttpCacheHome);
}
