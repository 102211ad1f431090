-- The analytics script. It queues the game's events in up to 10 batches of
-- 50, posts them to the analytics service as JSON and keeps them on disk
-- only while the service cannot be reached.
--
-- Called by the engine: start(save_folder, engine_version), update(dt),
-- on_event(event), finalize(). Replies to its requests come back as
-- callbacks (self, id, response).
--
-- Files, in the save folder of start's folder name, base name "t" .. app id:
--   <base>_meta.dat  {version = "1.0", stid = ..., files = {{name, message_id
--                    (0 = none), num_events, order (higher = newer)} x 10},
--                    sequence = the first message number no run has used}
--   <base>_<i>.dat   {events = {{type, time_stamp, attributes = {{key, value}},
--                    metrics = {{key, value}}}}}

-- The chunk's arguments: the configuration endpoint used when "tracking.url"
-- is empty ("" for none), and the time limit of each request in seconds
-- when the project's "network.http_timeout" sets none.
local DEFAULT_CONFIG_URL, BUILT_IN_TIMEOUT = ...
DEFAULT_CONFIG_URL = DEFAULT_CONFIG_URL or ""

local NUM_FILES = 10
local EVENTS_PER_FILE = 50
local FIRST_RETRY_DELAY = 1.0
-- Without a ceiling one long outage would silence analytics for the rest
-- of the run.
local MAX_RETRY_DELAY = 3600.0
local SAVE_INTERVAL = 5.0
-- Every request has a time limit: a service that stalls must not hold the
-- batches back for the rest of the run.
local DEFAULT_REQUEST_TIMEOUT = 30.0
-- A request without a reply this long after its limit is given up even if
-- the HTTP service never answers (a name lookup that hangs, say).
local REPLY_GRACE = 5.0
-- Message numbers are reserved on disk this many at a time before use, so
-- that a restart, even after a crash, never hands one out again.
local SEQUENCE_BLOCK = 100
local META_VERSION = "1.0"
local PROTOCOL_VERSION = "2"

local enabled = false
local time_to_send = 0          -- -1 while a request is in flight
local time_to_save = SAVE_INTERVAL
local retry_delay = FIRST_RETRY_DELAY
local failing = false
local need_save = false
local saved_persisting = false  -- the previous save kept entries on disk
local entries = {}              -- NUM_FILES entries, see new_entry
local highest_order = 0
local start_time = os.time()
local sequence = 0              -- the next message number
local sequence_reserved = 0     -- numbers below this are reserved on disk
-- A usable limit in seconds, or nil.
local function valid_timeout(value)
    value = tonumber(value)
    if value and value > 0 and value < math.huge then
        return value
    end
    return nil
end
local request_timeout = valid_timeout(BUILT_IN_TIMEOUT) or DEFAULT_REQUEST_TIMEOUT
local request_age = 0           -- seconds the request in flight has waited
local request_token = 0         -- replies of dropped requests are ignored
local server_config = nil       -- {stid_url, event_url} once fetched
local stid = nil

local app_id = ""
local config_url = ""
local app_version = "unknown"
local engine_version = ""
local save_folder = ""
local base_name = ""

local PLATFORM_NAMES = {["iPhone OS"] = "ios", ["HTML5"] = "web"}
-- Body field -> sys.get_sys_info field.
local SYSTEM_FIELDS = {
    country = "territory",
    platform = "system_name",
    platform_version = "system_version",
    model = "device_model",
    manufacturer = "manufacturer",
}

-- Files

local function save_path(name)
    return sys.get_save_file(save_folder, name)
end

local function file_name(i)
    return base_name .. "_" .. i .. ".dat"
end

-- The table in the file, {} when there is none, nil when it cannot be read.
local function load_table(name)
    local ok, result = pcall(function() return sys.load(save_path(name)) end)
    if ok and type(result) == "table" then
        return result
    end
    return nil
end

local function save_table(name, t)
    local ok = pcall(function() return sys.save(save_path(name), t) end)
    return ok
end

-- Entries

local function new_entry(i)
    return {
        index = i,
        name = file_name(i),
        message_id = 0,
        num_events = 0,
        order = 0,
        events = {},
        persist = false,
        dirty = false,
    }
end

local function clear_entry(e)
    e.message_id = 0
    e.num_events = 0
    e.order = 0
    e.events = {}
end

-- The entries, highest order first (file order among equals).
local function sorted_entries()
    local list = {}
    for i = 1, NUM_FILES do
        list[i] = entries[i]
    end
    table.sort(list, function(a, b)
        if a.order ~= b.order then
            return a.order > b.order
        end
        return a.index < b.index
    end)
    return list
end

-- Saving: the event files of the entries kept on disk, then the meta file
-- when forced or when this save or the previous one kept entries.
local function save(force)
    local meta = {version = META_VERSION, stid = stid, files = {}, sequence = sequence_reserved}
    local persisting = false
    for i = 1, NUM_FILES do
        local e = entries[i]
        if e.persist then
            persisting = true
            if e.dirty and e.num_events > 0 then
                if not save_table(e.name, {events = e.events}) then
                    return false
                end
            end
            e.dirty = false
            meta.files[i] = {name = e.name, message_id = e.message_id, num_events = e.num_events, order = e.order}
        else
            meta.files[i] = {name = e.name, message_id = 0, num_events = 0, order = 0}
        end
    end
    if force or persisting or saved_persisting then
        if not save_table(base_name .. "_meta.dat", meta) then
            enabled = false
            return false
        end
        need_save = false
    end
    saved_persisting = persisting
    return true
end

local function insert_event(event)
    local list = sorted_entries()
    if list[1].order > highest_order then
        highest_order = list[1].order
    end
    for _, e in ipairs(list) do
        if e.message_id == 0 and e.num_events < EVENTS_PER_FILE then
            if e.num_events == 0 then
                highest_order = highest_order + 1
                e.order = highest_order
                e.events = {}
                e.persist = failing
            end
            e.events[#e.events + 1] = event
            e.num_events = e.num_events + 1
            e.dirty = true
            if e.persist then
                need_save = true
            end
            return true
        end
    end
    return false
end

local function simple_event(type_name, attributes)
    return {type = type_name, time_stamp = os.time(), attributes = attributes or {}, metrics = {}}
end

-- JSON

local ESCAPES = {
    ['"'] = '\\"', ['\\'] = '\\\\', ['/'] = '\\/',
    ['\b'] = '\\b', ['\f'] = '\\f', ['\n'] = '\\n', ['\r'] = '\\r', ['\t'] = '\\t',
}

local function escape_char(c)
    return ESCAPES[c] or string.format("\\u%04x", string.byte(c))
end

-- Every control character is escaped: raw ones are not valid JSON.
local function json_string(value)
    local text = tostring(value)
    return '"' .. (text:gsub('[%c"\\/]', escape_char)) .. '"'
end

-- Numbers JSON cannot hold (not-a-number, infinities) are written as null.
local function json_number(value)
    local n = tonumber(value)
    if n == nil or n ~= n or n == math.huge or n == -math.huge then
        return "null"
    end
    return string.format("%.17g", n)
end

-- The pairs {key, value} of list as a JSON object of key to encode(value).
local function json_pairs(list, encode)
    local map = {}
    if type(list) == "table" then
        for _, pair in ipairs(list) do
            if type(pair) == "table" and pair.key ~= nil then
                map[tostring(pair.key)] = pair.value
            end
        end
    end
    local parts = {}
    for key, value in pairs(map) do
        parts[#parts + 1] = json_string(key) .. ":" .. encode(value)
    end
    return "{" .. table.concat(parts, ",") .. "}"
end

local function json_event(event)
    return "{" ..
        '"type":' .. json_string(event.type) .. "," ..
        '"time_stamp":' .. json_number(event.time_stamp) .. "," ..
        '"attributes":' .. json_pairs(event.attributes, json_string) .. "," ..
        '"metrics":' .. json_pairs(event.metrics, json_number) ..
        "}"
end

local function batch_body(events)
    local info = sys.get_sys_info()
    local parts = {}
    for key, field in pairs(SYSTEM_FIELDS) do
        local value = info[field]
        if type(value) == "string" and value ~= "" then
            if key == "platform" then
                value = PLATFORM_NAMES[value] or value
            end
            parts[#parts + 1] = json_string(key) .. ":" .. json_string(value)
        end
    end
    parts[#parts + 1] = '"app_version":' .. json_string(app_version)
    parts[#parts + 1] = '"torvex_version":' .. json_string(engine_version)
    local list = {}
    for _, event in ipairs(events) do
        if type(event) == "table" then
            list[#list + 1] = json_event(event)
        end
    end
    parts[#parts + 1] = '"events":[' .. table.concat(list, ",") .. "]"
    return "{" .. table.concat(parts, ",") .. "}"
end

-- Sending

local function protocol_headers()
    return {["x-plovir-version"] = PROTOCOL_VERSION, ["x-app"] = app_id}
end

local function succeeded()
    time_to_send = 0
    retry_delay = FIRST_RETRY_DELAY
    failing = false
end

local function failed()
    time_to_send = (1 + 0.5 * math.random()) * retry_delay
    retry_delay = math.min(retry_delay * 2, MAX_RETRY_DELAY)
    for i = 1, NUM_FILES do
        entries[i].persist = true
    end
    if not failing then
        save(true)
    end
    failing = true
end

-- An identifier the service gave, used in a header: printable text only, so
-- that it cannot add lines to the request.
local function valid_stid(text)
    if type(text) ~= "string" then
        return nil
    end
    text = text:match("^%s*(.-)%s*$")
    if text == "" or text:find("%c") then
        return nil
    end
    return text
end

-- Makes the request with the time limit; false when it could not be made
-- (then counted as a failure). The callback gets only the reply of the
-- request in flight: one dropped by the time limit has had its failure.
local function request(url, method, callback, headers, body)
    request_token = request_token + 1
    local token = request_token
    local function on_reply(self, id, response)
        if token == request_token then
            callback(self, id, response)
        end
    end
    request_age = 0
    local ok, err = pcall(http.request, url, method, on_reply, headers, body, {timeout = request_timeout})
    if not ok then
        print("Analytics request failed: " .. tostring(err))
        failed()
    end
    return ok
end

local function on_config(self, id, response)
    if response.status == 200 then
        local ok, config = pcall(json.decode, response.response)
        if ok and type(config) == "table" and type(config.stid_url) == "string" and
                type(config.event_url) == "string" then
            server_config = {stid_url = config.stid_url, event_url = config.event_url}
            succeeded()
            return
        end
    end
    failed()
end

local function on_stid(self, id, response)
    local text = response.status == 200 and valid_stid(response.response)
    if text then
        stid = text
        succeeded()
        save(true)
        return
    end
    failed()
end

local function send_entry(e)
    if e.message_id == 0 then
        local reserve = sequence >= sequence_reserved
        if reserve then
            sequence_reserved = sequence + SEQUENCE_BLOCK
        end
        e.message_id = tostring(start_time) .. "-" .. sequence
        sequence = sequence + 1
        if e.persist then
            need_save = true
        end
        if not save(reserve) then
            e.message_id = 0
            enabled = false
            return false
        end
    end
    local headers = protocol_headers()
    headers["Content-Type"] = "application/json"
    headers["x-message-id"] = e.message_id
    headers["x-stid"] = stid
    local function on_sent(self, id, response)
        -- Any status means the service has the batch; only no reply keeps it.
        if response.status ~= 0 then
            e.dirty = false
            e.persist = false
            e.message_id = 0
            e.num_events = 0
            e.events = {}
            need_save = true
            succeeded()
        else
            failed()
        end
    end
    return request(server_config.event_url, "POST", on_sent, headers, batch_body(e.events))
end

-- Makes the next request that is needed; true when one is in flight.
local function send()
    if not server_config then
        return request(config_url, "GET", on_config, protocol_headers())
    end
    if not stid then
        return request(server_config.stid_url, "GET", on_stid, protocol_headers())
    end
    local list = sorted_entries()
    for _, e in ipairs(list) do
        if e.message_id ~= 0 then
            return send_entry(e)
        end
    end
    for _, e in ipairs(list) do
        if e.num_events > 0 then
            return send_entry(e)
        end
    end
    return false
end

-- Start-up

local function new_meta()
    local meta = {version = META_VERSION, files = {}}
    for i = 1, NUM_FILES do
        meta.files[i] = {name = file_name(i), message_id = 0, num_events = 0, order = 0}
    end
    return meta
end

-- A count read from a file: a whole number from 0 up, or nil.
local function valid_count(value)
    if type(value) ~= "number" or value ~= value or value < 0 or value >= 2^52 or value ~= math.floor(value) then
        return nil
    end
    return value
end

-- The entries as the meta file lists them, with their events. An entry
-- whose event file is missing or holds another number of events is cleared.
local function load_entries(meta)
    local files = type(meta.files) == "table" and meta.files or {}
    for i = 1, NUM_FILES do
        local e = new_entry(i)
        local f = files[i]
        if type(f) == "table" then
            e.message_id = type(f.message_id) == "string" and f.message_id or 0
            e.num_events = tonumber(f.num_events) or 0
            e.order = tonumber(f.order) or 0
        end
        if e.num_events > 0 and e.num_events <= EVENTS_PER_FILE then
            local data = load_table(e.name)
            local events = data and data.events
            if type(events) == "table" and #events == e.num_events then
                e.events = events
                -- Loaded batches stay on disk until the service has them.
                e.persist = true
            else
                clear_entry(e)
            end
        else
            clear_entry(e)
        end
        if e.order > highest_order then
            highest_order = e.order
        end
        entries[i] = e
    end
end

local function insert_device_ids()
    local info = sys.get_sys_info()
    if info.system_name == "Android" then
        insert_event(simple_event("@AndroidDeviceIds", {
            {key = "android_id", value = info.device_ident or ""},
            {key = "aaid", value = info.ad_ident or ""},
            {key = "tracking_limited", value = tostring(not info.ad_tracking_enabled)},
        }))
    elseif info.system_name == "iPhone OS" then
        insert_event(simple_event("@IosDeviceIds", {
            {key = "idfv", value = info.device_ident or ""},
            {key = "idfa", value = info.ad_ident or ""},
            {key = "tracking_enabled", value = tostring(info.ad_tracking_enabled and true or false)},
        }))
    end
end

function start(folder, version)
    enabled = false
    math.randomseed(os.time())
    save_folder = tostring(folder or "")
    engine_version = tostring(version or "")
    app_id = sys.get_config("tracking.app_id") or ""
    config_url = sys.get_config("tracking.url") or ""
    if config_url == "" then
        config_url = DEFAULT_CONFIG_URL
    end
    app_version = sys.get_config("project.version") or "unknown"
    request_timeout = valid_timeout(sys.get_config("network.http_timeout")) or
        valid_timeout(BUILT_IN_TIMEOUT) or DEFAULT_REQUEST_TIMEOUT
    -- Without an app id, or nowhere to send, nothing is loaded, saved or sent.
    if app_id == "" or config_url == "" then
        return
    end
    base_name = "t" .. app_id
    local meta_name = base_name .. "_meta.dat"

    local meta = load_table(meta_name) or {}
    local new_install = false
    if meta.version == nil or meta.files == nil then
        local fresh = new_meta()
        save_table(meta_name, fresh)
        meta = load_table(meta_name)
        if not meta or meta.version ~= fresh.version then
            return
        end
        new_install = true
    end
    if meta.version ~= META_VERSION then
        return
    end
    stid = valid_stid(meta.stid)
    sequence = valid_count(meta.sequence) or 0
    sequence_reserved = sequence
    load_entries(meta)
    if new_install then
        insert_event(simple_event("@Install"))
    end
    insert_device_ids()
    enabled = true
end

function on_event(event)
    if not enabled or type(event) ~= "table" then
        return
    end
    insert_event({
        type = tostring(event.type),
        time_stamp = os.time(),
        attributes = event.attributes or {},
        metrics = event.metrics or {},
    })
end

function update(dt)
    if not enabled then
        return
    end
    if time_to_send < 0 then
        request_age = request_age + dt
        if request_age > request_timeout + REPLY_GRACE then
            -- Dropped: its reply, should one come, is ignored, and the
            -- retry waits out its delay from now.
            request_token = request_token + 1
            failed()
        end
    else
        time_to_send = time_to_send - dt
        if time_to_send <= 0 then
            if send() then
                time_to_send = -1
            elseif time_to_send <= 0 then
                time_to_send = 0
            end
        end
    end
    time_to_save = time_to_save - dt
    if time_to_save <= 0 then
        time_to_save = SAVE_INTERVAL
        if need_save then
            save(false)
        end
    end
end

function finalize()
    if enabled then
        save(true)
    end
end
