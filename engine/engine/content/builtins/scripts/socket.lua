-- Small helpers over the "socket" module for scripts that talk to a
-- development tool on the local machine: a TCP line client with timeouts
-- and a wall-clock timer.
--   local net = require "builtins.scripts.socket"
--   local c, err = net.connect("127.0.0.1", 8172, 1.0)
--   c:send_line("HELLO"); local reply = c:receive_line()

local M = {}

local Client = {}
Client.__index = Client

-- Connects to host:port within timeout seconds (default 2); the client,
-- or nil and the error text.
function M.connect(host, port, timeout)
    local tcp, err = socket.tcp()
    if not tcp then
        return nil, err
    end
    tcp:settimeout(timeout or 2)
    local ok, cerr = tcp:connect(host, port)
    if not ok then
        tcp:close()
        return nil, cerr
    end
    tcp:setoption("tcp-nodelay", true)
    return setmetatable({ tcp = tcp }, Client)
end

-- Sends text followed by a newline; true, or nil and the error text.
function Client:send_line(text)
    local sent, err = self.tcp:send(text .. "\n")
    if not sent then
        return nil, err
    end
    return true
end

-- One line without its end, waiting at most timeout seconds (nil: the
-- connection's timeout); nil and "timeout" or "closed" otherwise.
function Client:receive_line(timeout)
    if timeout then
        self.tcp:settimeout(timeout)
    end
    return self.tcp:receive("*l")
end

-- True when a line can be read without waiting.
function Client:readable()
    local ready = socket.select({ self.tcp }, nil, 0)
    return ready ~= nil and #ready > 0
end

function Client:close()
    if self.tcp then
        self.tcp:close()
        self.tcp = nil
    end
end

-- Seconds of the wall clock, with sub-second precision.
function M.time()
    return socket.gettime()
end

-- Calls fn every interval seconds from update (pass dt); returns the
-- ticker's update function.
function M.ticker(interval, fn)
    local elapsed = 0
    return function(dt)
        elapsed = elapsed + dt
        while elapsed >= interval do
            elapsed = elapsed - interval
            fn()
        end
    end
end

return M
