// Collision object tests: the sprite harness (recorder kind, texture sets)
// over a real 2D or 3D physics context made before the script modules are
// registered (so "@physics" exists), the physics resource kinds and the
// collision object component from the tables. Content is written at test
// time: box objects, game objects with a collision object "co" and a
// recorder "rec", and collections of them.
#ifndef GAMESYS_TEST_COLLISION_OBJECT_FIXTURE_H
#define GAMESYS_TEST_COLLISION_OBJECT_FIXTURE_H

#include <string>
#include <vector>

#include "sprite_fixture.h"

#include <physics/physics.h>

#include "gamesys/components/comp_collision_object.h"
#include "gamesys/physics.wbx.h"

namespace gstest
{
    // Runs collision object tests over a physics context that lives longer than everything using
    // it: set-up makes it before the base harness starts, and tear-down deletes it after the base
    // harness has finished. In between, the registration hooks hand it to the component kind under
    // test. The writing helpers encode objects, bodies and scripts into the test's folder, for
    // collections to load afterwards. The remaining helpers post ray requests, or look at results
    // through recorded messages, the collision world and properties. Settings such as the
    // dimension and gravity are read once during set-up, so a test must choose them earlier.
    class CollisionObjectFixture : public SpriteTest
    {
    public:
        // Picks the kind of context made in SetUp and the matching delete in TearDown, so it must
        // not change between the two.
        bool m_3D = false;
        uint32 m_WorldCount = 4;
        wyPhysics::Vector3 m_Gravity = wyPhysics::Vector3(0.0f, -10.0f, 0.0f);
        // A running total that nothing here resets; a test after the lines of one frame has to
        // clear it or take a difference.
        uint32 m_DebugLines = 0;

    protected:
        // Counts two points as one line, so 8 points add 4. Triangles are drawn through the same
        // callback and are counted by the same rule: 6 points add 3.
        static void CountLines(wyPhysics::Point3*, uint32_t point_count, wyPhysics::Vector4, void* user_data)
        {
            *(uint32*)user_data += point_count / 2;
        }

        void SetUp() override
        {
            wyPhysics::NewContextParams params;
            params.m_WorldCount = m_WorldCount;
            params.m_Gravity = m_Gravity;
            wyPhysics::DebugCallbacks debug;
            debug.m_DrawLines = CountLines;
            debug.m_DrawTriangles = CountLines;
            // The context is given this member's address, which stays good because TearDown
            // deletes the context before the fixture goes away.
            debug.m_UserData = &m_DebugLines;
            if (m_3D)
            {
                wyPhysics::Context3D* c = wyPhysics::NewContext3D(params);
                ASSERT_NE(nullptr, c);
                wyPhysics::SetDebugCallbacks3D(c, debug);
                m_Physics.m_Context = c;
            }
            else
            {
                wyPhysics::Context2D* c = wyPhysics::NewContext2D(params);
                ASSERT_NE(nullptr, c);
                wyPhysics::SetDebugCallbacks2D(c, debug);
                m_Physics.m_Context = c;
            }
            // These fields are filled before the base SetUp, because that is what runs the
            // registration hooks, and they pass on m_Physics.
            m_Physics.m_3D = m_3D;
            m_Physics.m_MaxCollisionCount = 64;
            m_Physics.m_MaxContactPointCount = 128;
            SpriteTest::SetUp();
            // A failed ASSERT returns only from the function it stands in, so a failure in the
            // base SetUp has to be asked for here.
            if (HasFatalFailure())
                return;
            // An empty file is enough for the recorder; WriteBody names it in each game object it
            // writes.
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/rec.recorderc", ""));
        }

        void TearDown() override
        {
            // The base goes first: it releases the collections and the register, whose collision
            // worlds belong to the context deleted below.
            SpriteTest::TearDown();
            if (m_Physics.m_Context)
            {
                // The context is kept without its type, so m_3D has to say which cast and which
                // delete fit. A context that was never made is null and skipped.
                if (m_3D)
                    wyPhysics::DeleteContext3D((wyPhysics::Context3D*)m_Physics.m_Context);
                else
                    wyPhysics::DeleteContext2D((wyPhysics::Context2D*)m_Physics.m_Context);
            }
        }

        void RegisterResourceKinds() override
        {
            SpriteTest::RegisterResourceKinds();
            for (const char* kind : {"tilegridc", "collisionobjectc", "convexshapec"})
                RegisterKind(kind);
        }

        void RegisterComponentKinds() override
        {
            SpriteTest::RegisterComponentKinds();
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_Physics = &m_Physics;
            // The table has no count; a row without an extension ends it.
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "collisionobjectc") == 0)
                {
                    // Registration reads rows up to a blank one, so the matching row is copied in
                    // front of an empty one. That registers this kind alone and not the rows that
                    // follow it in the table.
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    ASSERT_EQ(wyGameObject::RESULT_OK,
                              wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts));
                }
        }

    public:
        // A collision object of one box of half extents (hx, hy, hz).
        void WriteBox(const std::string& path, const char* type, float mass, const char* group,
                      std::vector<const char*> mask, float hx = 1.0f, float hy = 1.0f, float hz = 1.0f)
        {
            // Holds everything but the masks; type and group names must leave the text under 512
            // characters, or snprintf cuts it short. The masks are appended to the string
            // afterwards and have no such limit.
            char buf[512];
            // The shape takes 3 values from index 0, which are the three half extents: the default
            // 1, 1, 1 makes a box 2 units wide each way.
            snprintf(buf, sizeof(buf),
                     "type: %s mass: %g friction: 0.5 restitution: 0 group: \"%s\"\n"
                     "embedded_collision_shape { shapes { shape_type: TYPE_BOX position { } rotation { } index: 0 "
                     "count: 3 } data: %g data: %g data: %g }\n",
                     type, mass, group, hx, hy, hz);
            std::string text = buf;
            for (const char* m : mask)
                text += std::string("mask: \"") + m + "\"\n";
            Encode(path, "gamesys/physics.proto", "wyPhysicsWBX.CollisionObjectDesc", text);
        }

        // A game object with the collision object "co", the recorder "rec"
        // and, when given, the script "script".
        void WriteBody(const std::string& path, const std::string& object, const std::string& script = "")
        {
            // The ids are fixed because other helpers and tests address them: Property looks up
            // "co" by name.
            std::string text = "components { id: \"co\" component: \"" + object + "\" }\n"
                               "components { id: \"rec\" component: \"/rec.recorderc\" }\n";
            if (!script.empty())
                text += "components { id: \"script\" component: \"" + script + "\" }\n";
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        }

        // A script whose init runs init (and whose final runs final).
        void WriteScript(const std::string& path, std::string init, std::string final_code = "",
                         std::string on_message = "")
        {
            // The code ends up inside a quoted protobuf string, which cannot hold a raw line
            // break, so each one becomes a backslash and an n that protoc turns back. The search
            // resumes at i + 2, just past the two characters put in. Double quotes are not escaped
            // and would end the string, so Lua code passed in should use single quotes.
            auto escape = [](std::string s) {
                for (size_t i = s.find('\n'); i != std::string::npos; i = s.find('\n', i + 2))
                    s.replace(i, 1, "\\n");
                return s;
            };
            std::string source = "function init(self)\\n" + escape(init) + "\\nend\\n";
            // With no code given the function is left out altogether, so the script has no final
            // at all instead of an empty one.
            if (!final_code.empty())
                source += "function final(self)\\n" + escape(final_code) + "\\nend\\n";
            if (!on_message.empty())
                source += "function on_message(self, message_id, message, sender)\\n" + escape(on_message) + "\\nend\\n";
            Encode(path, "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                   "source { script: \"" + source + "\" filename: \"" + path + "\" }\n");
        }

        // The messages of schema T the recorder heard, with their receivers.
        template <typename T>
        std::vector<std::pair<uint64, T>> Heard()
        {
            std::vector<std::pair<uint64, T>> out;
            // Messages with other ids are passed over, and those kept stay in the order they were
            // recorded.
            for (const Captured& c : recorder::Heard())
                if (c.m_Id == T::m_WBXDescriptor->m_NameHash)
                {
                    EXPECT_EQ(sizeof(T), c.m_Data.size());
                    T t;
                    // Copied out because the payload is a plain byte string, with no promise of
                    // the alignment T needs.
                    memcpy(&t, c.m_Data.data(), sizeof(T));
                    out.push_back(std::make_pair(c.m_Receiver.m_Path, t));
                }
            return out;
        }

        // Goes from the file extension to the resource type, then to the component's index in the
        // register, which is what selects the world within a collection. Null means that the kind
        // is not registered.
        wyGameSystem::CollisionWorld* WorldOf(wyGameObject::Collection* c)
        {
            wyResource::ResourceType type = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "collisionobjectc", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::CollisionWorld*)wyGameObject::GetWorld(c, index);
        }

        // A property of the game object id's collision object.
        wyGameObject::PropertyResult Property(wyGameObject::Collection* c, const char* id, const char* property,
                                              wyGameObject::PropertyDesc& out)
        {
            wyGameObject::Instance* instance = Find(c, id);
            // A missing game object is reported with its own result, so a mistyped id is not
            // confused with a missing property.
            if (!instance)
                return wyGameObject::PROPERTY_RESULT_INVALID_INSTANCE;
            return wyGameObject::GetProperty(instance, wyHashString64("co"), wyHashString64(property), out);
        }

        // Posts a ray request to "@physics" from sender.
        void PostRay(const wyMessage::URL* sender, const wyPhysics::Point3& from, const wyPhysics::Point3& to,
                     uint32 mask, uint32 request_id, uintptr user_data = 0)
        {
            wyPhysicsWBX::RequestRayCast r;
            // Clears the whole struct, since it is posted as raw bytes and any field not set below
            // would otherwise carry stack contents.
            memset(&r, 0, sizeof(r));
            r.m_From.m_X = from.getX();
            r.m_From.m_Y = from.getY();
            r.m_From.m_Z = from.getZ();
            r.m_To.m_X = to.getX();
            r.m_To.m_Y = to.getY();
            r.m_To.m_Z = to.getZ();
            r.m_Mask = mask;
            r.m_RequestId = request_id;
            wyMessage::URL receiver = {};
            // The socket is found by name and exists only once a physics context has been made, so
            // this needs SetUp to have run.
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket(wyPhysics::PHYSICS_SOCKET_NAME, &receiver.m_Socket));
            const wyWBX::Descriptor* d = wyPhysicsWBX::RequestRayCast::m_WBXDescriptor;
            // The descriptor travels beside the bytes to tell the receiver their layout, and the
            // id is the hash of the same schema's name. A null sender is passed on as it is.
            ASSERT_EQ(wyMessage::RESULT_OK,
                      wyMessage::Post(sender, &receiver, d->m_NameHash, user_data, (uintptr)d, &r, sizeof(r), 0));
        }
    };
}

#endif
