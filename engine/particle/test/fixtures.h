// Build-time encoded particle effect fixtures (test/data/*.txt).
#ifndef PARTICLE_TEST_FIXTURES_H
#define PARTICLE_TEST_FIXTURES_H

#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <particle/particle.h>

namespace particle_test
{
    // The bytes of test_data/<name>.wbx; a missing file fails the test.
    inline std::vector<unsigned char> ReadFixture(const char* name)
    {
        std::string path = std::string(WY_PARTICLE_TEST_DATA) + "/" + name + ".wbx";
        std::vector<unsigned char> bytes;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
        {
            // ADD_FAILURE records the failure without ending the test, so the caller goes on with
            // an empty vector and has to cope with it.
            ADD_FAILURE() << "missing fixture " << path;
            return bytes;
        }
        unsigned char buffer[4096];
        size_t n;
        // Appends only the n bytes read in each round: a file of 10000 bytes arrives as 4096, 4096
        // and 1808.
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(f);
        return bytes;
    }

    // A prototype from a fixture, deleted with the holder.
    struct PrototypeHolder
    {
        explicit PrototypeHolder(const char* name)
        {
            std::vector<unsigned char> bytes = ReadFixture(name);
            // data() of an empty vector may be null, so a missing fixture is passed as a valid
            // pointer with size 0.
            static const unsigned char empty = 0;
            m_Prototype = wyParticle::NewPrototype(bytes.empty() ? &empty : bytes.data(), (uint32)bytes.size());
        }
        ~PrototypeHolder()
        {
            // The constructor does not check what NewPrototype gave, so the pointer can be null
            // here.
            if (m_Prototype)
                wyParticle::DeletePrototype(m_Prototype);
        }
        // Reloads in place: m_Prototype stays the same pointer, so instances made from it still
        // refer to it and can be refitted with ReloadInstance.
        bool Reload(const char* name)
        {
            std::vector<unsigned char> bytes = ReadFixture(name);
            static const unsigned char empty = 0;
            return wyParticle::ReloadPrototype(m_Prototype, bytes.empty() ? &empty : bytes.data(),
                                               (uint32)bytes.size());
        }
        wyParticle::Prototype* m_Prototype;
    };
}

#endif
