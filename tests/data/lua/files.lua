-- Path texts, file-system queries, file types, reading with damage, and loading and saving through
-- the host, against sha1sum, listbasic and snapdump's page digests where the shared material is
-- there (TESTDATA, set by the test that runs the script; without it those sets say they skip).

local function raises(f, ...)
    local ok, message = pcall(f, ...)
    if ok then
        return "no error"
    end
    return (tostring(message):gsub("^[^:]*:%d+: ", ""))
end

local function write_file(name, bytes)
    local file = assert(io.open(name, "wb"))
    file:write(bytes)
    file:close()
end

local function read_file(name)
    local file = io.open(name, "rb")
    if not file then
        return nil
    end
    local bytes = file:read("a")
    file:close()
    return bytes
end

local function command_output(command)
    local pipe = io.popen(command)
    local text = pipe:read("a")
    pipe:close()
    return text
end

local function quoted(path)
    return "'" .. path:gsub("'", "'\\''") .. "'"
end

ttest.begin("path texts")
for _, c in ipairs({
    {"file_extension", {"a:\\dir\\name.txt"}, ".txt"},
    {"file_extension", {"dir/name"}, ""},
    {"file_extension", {".profile"}, ""},
    {"file_extension", {"a.b/.x.tar.gz"}, ".gz"},
    {"file_extension", {".."}, ""},
    {"file_stem", {".profile"}, ".profile"},
    {"file_stem", {"c:\\games\\manic.z80"}, "manic"},
    {"file_name", {"a/b\\c.z80"}, "c.z80"},
    {"file_name", {"folder/"}, ""},
    {"replace_extension", {"name.txt", "bak"}, "name.bak"},
    {"replace_extension", {"name.txt", ".bak"}, "name.bak"},
    {"replace_extension", {"name.txt", ""}, "name"},
    {"replace_extension", {"d.x\\name", "z80"}, "d.x\\name.z80"},
}) do
    ttest.add(c[1] .. "(" .. table.concat(c[2], ", ") .. ")", c[3], tolq[c[1]](table.unpack(c[2])))
end
ttest.add("a number as text", "12", tolq.file_stem(12.0 // 1))
ttest.ende()

ttest.begin("file system")
write_file("ten.bin", "0123456789")
ttest.add("size", "10", tostring(tolq.file_size("ten.bin")))
ttest.add("size of nothing", "-1", tostring(tolq.file_size("missing.bin")))
ttest.add("is_file", "true", tostring(tolq.is_file("ten.bin")))
ttest.add("a folder is no file", "false", tostring(tolq.is_file(".")))
ttest.add("is_directory", "true", tostring(tolq.is_directory(".")))
ttest.add("missing folder", "false", tostring(tolq.is_directory("missing")))
local status, digest = tolq.file_sha1("missing.bin")
ttest.add("sha1 of nothing", "1 nil", tostring(status) .. " " .. tostring(digest))
status, digest = tolq.file_sha1("ten.bin")
ttest.add("sha1 against sha1sum", command_output("sha1sum ten.bin"):sub(1, 40), digest)
ttest.add("temp folder", "true", tostring(tolq.is_directory(tolq.temp_folder())))
ttest.add("base folder", os.getenv("TOLQUIN_BASE"), tolq.get_base_folder())
ttest.add("relative to the script", debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") ..
          "/sub/x.txt", tolq.relative_to_script("sub/x.txt"))
ttest.add("absolute stays", "/a/b", tolq.relative_to_script("/a/b"))
ttest.add("path argument", "bad argument #1 to 'tolq.file_size' (string expected, got no value)",
          raises(tolq.file_size))
ttest.ende()

ttest.begin("types and classes")
ttest.add("type of .TZX", tostring(tolq.file_type.tzx), tostring(tolq.get_file_type("A.TZX")))
ttest.add("type unknown", "-1", tostring(tolq.get_file_type("a.txt")))
ttest.add("class of .z80", tostring(tolq.file_class.snapshot),
          tostring(tolq.get_file_class("a.z80")))
ttest.add("class unknown", "0", tostring(tolq.get_file_class("a.txt")))
ttest.add("class 1", "snapshot", tolq.to_file_class_string(1))
ttest.add("class 8", "screenshot", tolq.to_file_class_string(8))
ttest.add("class 9", "nil", tostring(tolq.to_file_class_string(9)))
ttest.add("class -1", "nil", tostring(tolq.to_file_class_string(-1)))
for _, c in ipairs({
    {"game.TZX", {}, true},
    {"game.pok", {}, false},
    {"game.pok", {false, true}, true},
    {"run.lua", {true}, false},
    {"run.lua", {false, true}, true},
    {"all.zip", {}, false},
    {"all.ZIP", {true}, true},
    {".zip", {true}, false},
    {"notes.txt", {true, true}, false},
}) do
    ttest.add("supported " .. c[1] .. " " .. #c[2], tostring(c[3]),
              tostring(tolq.is_supported_filename(c[1], table.unpack(c[2]))))
end
ttest.ende()

ttest.begin("reading with damage")
-- The positions come from the generator every thread starts at 1: nothing before this set damaged.
local x = 1
local function next_random()
    x = (x * 214013 + 2531011) & 0xFFFFFFFF
    return (x >> 16) % 32768
end
local function damaged(bytes, writes)
    local t = {string.byte(bytes, 1, -1)}
    for i = 0, writes - 1 do
        t[(next_random() * 9) % #bytes + 1] = i & 0xFF
    end
    return string.char(table.unpack(t))
end
local plain = string.rep("\xEE", 1000)
write_file("plain.bin", plain)
write_file("short.bin", string.rep("\xEE", 99))
write_file("empty.bin", "")
status, digest = tolq.load_file_data("plain.bin")
ttest.add("undamaged", "true", tostring(status == 0 and digest == plain))
local _, five = tolq.load_file_data("plain.bin", true, 5)
ttest.add("5 writes", "true", tostring(five == damaged(plain, 5)))
local _, fifty = tolq.load_file_data("plain.bin", true, -5)
ttest.add("5 in a hundred writes 50", "true", tostring(fifty == damaged(plain, 50)))
local _, short = tolq.load_file_data("short.bin", true, -5)
ttest.add("none in 99 bytes", "true", tostring(short == string.rep("\xEE", 99)))
local _, clamped = tolq.load_file_data("short.bin", true, -1000)
ttest.add("amount clamped to -100", "true", tostring(clamped == string.rep("\xEE", 99)))
local _, zero = tolq.load_file_data("plain.bin", true, 0)
ttest.add("amount 0", "true", tostring(zero == plain))
ttest.add("empty file", "0 ", table.concat({tolq.load_file_data("empty.bin", true, 5)}, " "))
status, digest = tolq.load_file_data("missing.bin")
ttest.add("missing file", "false nil", tostring(status == 0) .. " " .. tostring(digest))
ttest.ende()

ttest.begin("loading by extension")
ttest.add("load_as of nothing", tostring(tolq.status.not_found),
          tostring(tolq.load_as("missing.bin", "tap")))
ttest.add("read_as of nothing known", "false", tostring(tolq.read_as("xyz", "qqq") == 0))
ttest.ende()

if not TESTDATA then
    tolq.log("files.lua: shared test material not found, the sets that compare with it skip",
             "warning")
    return
end

local function testdata(relative)
    return TESTDATA .. "/" .. relative
end

ttest.begin("digests of real files")
for _, relative in ipairs({"formats/derived-fuse-utils/fuse-tape_48.z80",
                           "formats/scr/fuse-keyboard.scr",
                           "formats/spodula-same-4-files/testtape-tap.tap"}) do
    local path = testdata(relative)
    if tolq.is_file(path) then
        local expected = command_output("sha1sum " .. quoted(path)):sub(1, 40)
        ttest.add(relative, expected, select(2, tolq.file_sha1(path)))
    end
end
ttest.ende()

ttest.begin("snapshot pages against snapdump")
for _, name in ipairs({"fuse-tape_48.z80", "fuse-tape_48.sna"}) do
    local oracle =
        read_file(testdata("oracles/snapdump/formats_derived-fuse-utils_" .. name .. ".txt"))
    local status = tolq.load(testdata("formats/derived-fuse-utils/" .. name))
    ttest.add("load " .. name, "0", tostring(status))
    if name:match("%.sna$") then
        -- Ours reads the popped stack slot as 0, the other program leaves it as the file has it.
        local file = read_file(testdata("formats/derived-fuse-utils/" .. name))
        local sp = string.unpack("<I2", file, 24)
        for _, address in ipairs({sp, sp + 1}) do
            ttest.add(name .. " popped " .. address, "0", tostring(tolq.peek(address)))
            tolq.poke(address, file:byte(28 + address - 0x4000))
        end
    end
    local pages = tolq.get_ram_pages()
    for page, sha1 in oracle:gmatch("ram_page_(%d+) size: 0x4000, sha1: (%x+)") do
        ttest.add(name .. " page " .. page, sha1, pages[tonumber(page)])
    end
end
ttest.ende()

ttest.begin("tape")
local tap = read_file(testdata("formats/spodula-same-4-files/testtape-tap.tap"))
local blocks = {}
local at = 1
while at + 1 <= #tap do
    local length = string.unpack("<I2", tap, at)
    blocks[#blocks + 1] = tap:sub(at + 2, at + 1 + length)
    at = at + 2 + length
end
ttest.add("no tape", "false", tostring(tolq.is_tape_present()))
ttest.add("read_as a tape", "0", tostring(tolq.read_as(tap, "tap")))
ttest.add("tape present", "true", tostring(tolq.is_tape_present()))
ttest.add("BASIC loader", "false", tostring(tolq.tape_is_code_loader()))
ttest.add("block 0", "false", tostring(tolq.tape_play_from_block(0)))
ttest.add("last block", "true", tostring(tolq.tape_play_from_block(#blocks)))
ttest.add("past the last", "false", tostring(tolq.tape_play_from_block(#blocks + 1)))
tolq.eject_tape()
ttest.add("ejected", "false", tostring(tolq.is_tape_present()))
ttest.add("load_as a tape", "0",
          tostring(tolq.load_as(testdata("formats/spodula-same-4-files/testtape-tap.tap"), ".tap")))
ttest.add("present again", "true", tostring(tolq.is_tape_present()))
tolq.eject_tape()
ttest.ende()

ttest.begin("BASIC against listbasic")
-- The tape's program goes into memory with PROG and VARS around it; the machine saved as a .z80
-- is what listbasic reads.
tolq.create_machine("48k")
local header, program = blocks[1], blocks[2]
local program_length = string.unpack("<I2", header, 17)
local prog = 23755
for i = 2, #program - 1 do
    tolq.poke(prog + i - 2, program:byte(i))
end
local vars = prog + program_length
tolq.poke(23635, prog & 0xFF)
tolq.poke(23636, prog >> 8)
tolq.poke(23627, vars & 0xFF)
tolq.poke(23628, vars >> 8)
ttest.add("saved", "0", tostring(tolq.save("program.z80")))
local ours = {}
for _, line in ipairs(tolq.dump_basic()) do
    ours[#ours + 1] = line:gsub("^ *", "")
end
local theirs = {}
for line in command_output("listbasic program.z80"):gmatch("[^\n]+") do
    theirs[#theirs + 1] = line:gsub("^ *", "")
end
ttest.add("line count", tostring(#theirs), tostring(#ours))
for i, line in ipairs(theirs) do
    ttest.add("line " .. i, line, ours[i])
end
local by_number = tolq.dump_basic(true)
ttest.add("keyed by line number", ours[1], (by_number[10]:gsub("^ *", "")))
ttest.add("line 20 by number", ours[2], (by_number[20]:gsub("^ *", "")))
ttest.add("no key 1 by number", "nil", tostring(by_number[1]))
ttest.ende()
