-- A small remote debugger for scripts: connects to a debugger on the local
-- machine and, at each new source line while stepping or at a breakpoint,
-- reports "AT <file> <line>" and waits for a command:
--   "STEP"            run to the next line
--   "RUN"             run to the next breakpoint
--   "SETB <file> <l>" / "DELB <file> <l>"  add or remove a breakpoint
--   "EVAL <expr>"     answers "OK <value>" or "ERROR <text>"
--   "EXIT"            detach and let the script run freely
-- Usage: require("builtins.scripts.mobdebug").start("127.0.0.1", 8172)

local M = {}

local client = nil
local stepping = true
local breakpoints = {}

local function key(file, line)
    return file .. ":" .. tostring(line)
end

local function detach()
    debug.sethook()
    if client then
        client:close()
        client = nil
    end
end

local function evaluate(expr)
    local chunk, err = loadstring("return " .. expr)
    if not chunk then
        return "ERROR " .. err
    end
    local ok, value = pcall(chunk)
    if not ok then
        return "ERROR " .. tostring(value)
    end
    return "OK " .. tostring(value)
end

-- Answers commands until one resumes the script.
local function serve(file, line)
    client:send("AT " .. file .. " " .. line .. "\n")
    while client do
        local command, err = client:receive("*l")
        if not command then
            detach()
            return
        end
        local verb, rest = command:match("^(%u+)%s*(.*)$")
        if verb == "STEP" then
            stepping = true
            return
        elseif verb == "RUN" then
            stepping = false
            return
        elseif verb == "EXIT" then
            detach()
            return
        elseif verb == "SETB" or verb == "DELB" then
            local f, l = rest:match("^(%S+)%s+(%d+)$")
            if f then
                breakpoints[key(f, tonumber(l))] = (verb == "SETB") or nil
                client:send("OK\n")
            else
                client:send("ERROR bad breakpoint\n")
            end
        elseif verb == "EVAL" then
            client:send(evaluate(rest):gsub("\n", " ") .. "\n")
        else
            client:send("ERROR unknown command\n")
        end
    end
end

local function hook(_, line)
    local info = debug.getinfo(2, "S")
    local file = info and info.source or "?"
    if stepping or breakpoints[key(file, line)] then
        serve(file, line)
    end
end

-- Connects and stops at the next line; true, or nil and the error text.
function M.start(host, port)
    if client then
        return true
    end
    local tcp, err = socket.connect(host or "127.0.0.1", port or 8172)
    if not tcp then
        return nil, err
    end
    client = tcp
    stepping = true
    debug.sethook(hook, "l")
    return true
end

-- Detaches from the debugger.
function M.done()
    detach()
end

return M
