// The "socket" module: the LuaSocket core, its registration and loopback
// round trips (servers on port 0).
#include <string>
#include <vector>

#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

namespace
{
    typedef std::vector<std::string> Lines;
}

TEST_F(ScriptTest, SocketIsTheCoreAsGlobalAndForRequire)
{
    EXPECT_EQ((Lines{"table", "true", "LuaSocket 3.0.0"}),
              Results("return type(socket), require('socket') == socket, socket._VERSION"));
    // Only the core: the Lua half of LuaSocket is not there.
    EXPECT_EQ((Lines{"function", "function", "function", "table", "nil", "nil"}),
              Results("return type(socket.tcp), type(socket.udp), type(socket.select), type(socket.dns),"
                      " socket.bind, socket.try"));
    // os.time counts whole seconds while gettime carries a fraction, so the two are compared with
    // a slack of five seconds, not for equality.
    EXPECT_EQ("true", Result("local t = socket.gettime() return type(t) == 'number' and math.abs(t - os.time()) < 5"));
    // toip also returns a table of resolver details; the inner parentheses cut the list to its
    // first value, the address.
    EXPECT_EQ("127.0.0.1", Result("return (socket.dns.toip('127.0.0.1'))"));
}

// One thread plays both ends. Connecting before accept does not block, because the kernel finishes
// the handshake into the listen backlog, and the two-second timeouts turn lost data into a failed
// assert instead of a hang. The last receive runs after the peer has closed, so it yields nil and
// 'closed'.
TEST_F(ScriptTest, SocketTcpRoundTrip)
{
    EXPECT_EQ((Lines{"pong:ping", "true", "closed"}), Results(R"(
        local server = assert(socket.tcp())
        assert(server:bind('127.0.0.1', 0))
        assert(server:listen(1))
        server:settimeout(2)
        local ip, port = server:getsockname()
        local client = assert(socket.tcp())
        client:settimeout(2)
        assert(client:connect(ip, port))
        local peer = assert(server:accept())
        peer:settimeout(2)
        assert(client:send('ping\n'))
        local readable = socket.select({peer}, nil, 2)
        local line = assert(peer:receive('*l'))
        assert(peer:send('pong:' .. line .. '\n'))
        local reply = assert(client:receive('*l'))
        peer:close()
        local _, err = client:receive('*l')
        client:close()
        server:close()
        return reply, readable[1] == peer, err
    )"));
}

// The raw string hands \0 to Lua as an escape, so the datagram is ten bytes with a zero as the
// ninth: a payload cut at the zero would not compare equal. Both sockets are bound first so that
// each has a port to ask for, and the ports are compared through tonumber so that a string and a
// number can match.
TEST_F(ScriptTest, SocketUdpRoundTripAndRefusedConnect)
{
    EXPECT_EQ((Lines{"true", "true"}), Results(R"(
        local a = assert(socket.udp())
        local b = assert(socket.udp())
        assert(a:setsockname('127.0.0.1', 0))
        assert(b:setsockname('127.0.0.1', 0))
        a:settimeout(2)
        local ip, port = a:getsockname()
        assert(b:sendto('datagram\0x', ip, port))
        local data, from_ip, from_port = a:receivefrom()
        local _, b_port = b:getsockname()
        a:close() b:close()
        return data == 'datagram\0x', from_ip == '127.0.0.1' and tonumber(from_port) == tonumber(b_port)
    )"));
    // A port that was just closed refuses the connection.
    EXPECT_EQ((Lines{"nil", "connection refused"}), Results(R"(
        local server = assert(socket.tcp())
        assert(server:bind('127.0.0.1', 0))
        local ip, port = server:getsockname()
        server:close()
        local client = socket.tcp()
        client:settimeout(2)
        local ok, err = client:connect(ip, port)
        client:close()
        return ok, err
    )"));
}
