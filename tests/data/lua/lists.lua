-- Debugger expressions, the system-variable switch, the recent-file lists (empty in a run without
-- the configuration), controller profiles, and dir over a tree made here with a link to a folder
-- and a folder whose listing is refused.

local function raises(f, ...)
    local ok, message = pcall(f, ...)
    if ok then
        return "no error"
    end
    return (tostring(message):gsub("^[^:]*:%d+: ", ""))
end

ttest.begin("eval")
ttest.add("hex", "$0100", tostring(tolq.eval("256", 16)))
ttest.add("decimal", "256", tostring(tolq.eval("256", 10)))
ttest.add("math type", "integer", math.type(tolq.eval("$100", 10)))
ttest.add("one byte", "$FF", tostring(tolq.eval("255", 16)))
ttest.add("wide", "$00010000", tostring(tolq.eval("65536", 16)))
ttest.add("bad expression", "nil", tostring(tolq.eval("1+", 10)))
ttest.add("another base as none", tostring(tolq.eval("256")), tostring(tolq.eval("256", 8)))
ttest.ende()

ttest.begin("system variables as symbols")
local first = tolq.enable_sysvar_symbols(false)
ttest.add("back to on", "false", tostring(tolq.enable_sysvar_symbols()))
ttest.add("then on", "true", tostring(tolq.enable_sysvar_symbols(first)))
ttest.ende()

ttest.begin("recent lists")
ttest.add("snapshot count", "0", tostring(tolq.get_recent_count()))
ttest.add("tape count", "0", tostring(tolq.get_recent_count("tape")))
ttest.add("a number is the snapshot list", "0", tostring(tolq.get_recent_count(5)))
ttest.add("most recent of none", "nil", tostring(tolq.get_recent(0)))
ttest.add("index 10", "nil", tostring(tolq.get_recent(10, "tape")))
ttest.add("index -1", "nil", tostring(tolq.get_recent(-1, "tape")))
ttest.add("letter case counts", "Don't recognise recent list type of: Tape",
          raises(tolq.get_recent_count, "Tape"))
ttest.add("get_recent too", "Don't recognise recent list type of: disks",
          raises(tolq.get_recent, 0, "disks"))
for _, name in ipairs({"snapshot", "tape", "script", "mdrv", "poke", "roll", "disk", "source",
                       "archive"}) do
    ttest.add("list " .. name, "0", tostring(tolq.get_recent_count(name)))
end
ttest.ende()

ttest.begin("archive without a database")
ttest.add("counts", "0 0 0", table.concat({tolq.files_in_archive()}, " "))
ttest.add("path", "", tolq.path_from_archive())
ttest.add("load", tostring(tolq.status.not_found), tostring(tolq.load_from_archive(false, 0)))
ttest.add("find", "nil", tostring(tolq.find_in_archive("x")))
ttest.ende()

ttest.begin("profiles")
ttest.add("default name", "Default", tolq.default_profile_name())
ttest.add("joystick 0", "string", type(tolq.joystick_name(0)))
ttest.add("joystick 10", "joystick_name: invalid joystick number", raises(tolq.joystick_name, 10))
ttest.add("controller 3", tostring(tolq.status.bad_param),
          tostring(tolq.set_profile_joystick(3, 1)))
ttest.add("joystick -1", tostring(tolq.status.bad_param),
          tostring(tolq.set_profile_joystick(0, -1)))
ttest.add("no such profile", tostring(tolq.status.not_found),
          tostring(tolq.set_profile_joystick(0, 1, "no such profile")))
ttest.add("set_profile gives nothing", "0", tostring(select("#", tolq.set_profile(0, "Other"))))
ttest.add("set_profile of controller 7", "0", tostring(select("#", tolq.set_profile(7))))
ttest.ende()

ttest.begin("dir")
local root = "dirtree"
local function sh(command)
    return os.execute(command)
end
sh("rm -rf " .. root .. " && mkdir -p " .. root .. "/only/sub " .. root .. "/empty " .. root ..
   "/closed " .. root .. "/outside")
for _, name in ipairs({"only/sub/a.txt", "only/b.txt", "closed/c.txt", "outside/d.txt"}) do
    local file = io.open(root .. "/" .. name, "w")
    file:write(name)
    file:close()
end
sh("ln -s outside " .. root .. "/only/link && ln -s b.txt " .. root .. "/only/filelink")
sh("chmod 000 " .. root .. "/closed")
-- A process that may read any folder (root) still lists the closed one.
local closed_readable = io.open(root .. "/closed/c.txt") ~= nil

local function walk(path)
    local found = {}
    for file in dir(path) do
        found[#found + 1] = file
    end
    table.sort(found)
    return table.concat(found, " ")
end
local expected = {root .. "/only/b.txt", root .. "/only/sub/a.txt", root .. "/outside/d.txt"}
if closed_readable then
    expected[#expected + 1] = root .. "/closed/c.txt"
    tolq.log("lists.lua: folder permissions do not stop this process; the refused folder is read")
end
table.sort(expected)
ttest.add("files below, no links", table.concat(expected, " "), walk(root))
ttest.add("subfolders only", root .. "/only/b.txt " .. root .. "/only/sub/a.txt",
          walk(root .. "/only"))
ttest.add("empty folder", "", walk(root .. "/empty"))
ttest.add("refused folder itself", closed_readable and root .. "/closed/c.txt" or "",
          walk(root .. "/closed"))
ttest.add("a file", "cannot open " .. root .. "/only/b.txt (Not a directory)",
          raises(dir, root .. "/only/b.txt"))
ttest.add("missing", "cannot open nothing (No such file or directory)", raises(dir, "nothing"))
ttest.add("empty path", "true", tostring(raises(dir, ""):match("^cannot open  %(") ~= nil))
ttest.add("no text", "bad argument #1 to 'dir' (string expected, got no value)", raises(dir))
local next_file = dir(root .. "/only/sub")
ttest.add("one file", root .. "/only/sub/a.txt", tostring(next_file()))
ttest.add("then nothing", "0", tostring(select("#", next_file())))
ttest.add("and nothing again", "0", tostring(select("#", next_file())))
-- Iterations left unfinished go with the garbage collector.
for _ = 1, 50 do
    local f = dir(root)
    f()
end
collectgarbage()
ttest.add("collected", "true", tostring(walk(root) == table.concat(expected, " ")))
sh("chmod 755 " .. root .. "/closed && rm -rf " .. root)
ttest.ende()
