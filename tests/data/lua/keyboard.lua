-- Spooling and keyboard assist arguments, the debugger's display, GIF recording and the input
-- recorder, on the 48K the run starts with (a made-up ROM: DI, then HALT for ever).

local function raises(f, ...)
    local ok, message = pcall(f, ...)
    if ok then
        return "no error"
    end
    return (tostring(message):gsub("^[^:]*:%d+: ", ""))
end

ttest.begin("spool arguments")
ttest.add("number in the table", "tolq.spool: expected string in table",
          raises(tolq.spool, {"10 PRINT 1", 10}))
ttest.add("number", "tolq.spool: expected a string or table", raises(tolq.spool, 10))
ttest.add("nothing", "tolq.spool: expected a string or table", raises(tolq.spool))
ttest.add("missing file", tostring(tolq.status.error_opening_file),
          tostring(tolq.spool("/nonexistent/folder/lines.txt")))
ttest.add("may spool", "true", tostring(tolq.may_spool()))
ttest.add("an empty table", "number", type(tolq.spool({})))
tolq.stop_spooling()
ttest.add("not spooling", "false", tostring(tolq.is_spooling()))
ttest.add("last result", "number", type(tolq.get_last_spool_result()))
ttest.ende()

ttest.begin("keyboard assist")
ttest.add("tokenise", "0", tostring((tolq.tokenise_into_basic("10 PRINT 1"))))
local status, bytes = tolq.tokenise_into_basic("10 PRINT 1")
ttest.add("PRINT token", "true", tostring(bytes:find("\xF5", 1, true) ~= nil))
ttest.add("menu without one", "number", type(tolq.keyboard_assist_select_system_menu(-3)))
ttest.add("not typing", "false", tostring(tolq.is_keyboard_assist_active()))
ttest.ende()

ttest.begin("number display")
tolq.display_hex_numbers(0)
ttest.add("0 is true", "true", tostring(tolq.dbg_get_show_hex()))
tolq.display_hex_numbers(nil)
ttest.add("nil is false", "false", tostring(tolq.dbg_get_show_hex()))
tolq.display_hex_numbers(1)
ttest.add("show_hex gives the setting before", "true", tostring(tolq.dbg_show_hex(false)))
ttest.add("and switches it", "false", tostring(tolq.dbg_get_show_hex()))
ttest.add("default on", "false", tostring(tolq.dbg_show_hex()))
ttest.add("now on", "true", tostring(tolq.dbg_get_show_hex()))
tolq.dbg_show_hex(false)
ttest.ende()

ttest.begin("debugger")
tolq.set_z80_register("pc", 0x1234)
ttest.add("expand", "x = 4660 .. \"@pc\"", tolq.dbg_expand("x = @pc .. \"@pc\""))
ttest.add("address", "Address out of range", raises(tolq.dbg_set_last_access, 65536, 0))
ttest.add("value", "RW value out of range", raises(tolq.dbg_set_last_access, 0, 256))
ttest.add("negative", "Address out of range", raises(tolq.dbg_set_last_access, -1, 0))
ttest.add("in range", "no error", raises(tolq.dbg_set_last_access, 0x4000, 0xFF))
ttest.add("suppress", "no error", raises(tolq.dbg_suppress, false))
ttest.ende()

ttest.begin("gif recording")
local function unused_name(extension)
    local name = os.tmpname()
    os.remove(name)
    return name .. extension
end
local gif = unused_name(".gif")
ttest.add("not yet", "false", tostring(tolq.is_recording_gif()))
ttest.add("start", "0", tostring(tolq.start_recording_gif(gif, 2.5)))
ttest.add("recording", "true", tostring(tolq.is_recording_gif()))
tolq.sleep(100)
tolq.stop_recording_gif()
ttest.add("stopped", "false", tostring(tolq.is_recording_gif()))
ttest.add("file written", "true", tostring(tolq.file_size(gif) > 0))
tolq.stop_recording_gif()
os.remove(gif)
ttest.ende()

ttest.begin("input recorder")
local s = tolq.status
ttest.add("idle", "false", tostring(tolq.is_recording_rzx()))
ttest.add("no rollback point while idle", tostring(s.not_recording),
          tostring(tolq.add_rzx_rollback()))
ttest.add("nothing to roll back", tostring(s.not_recording), tostring(tolq.rollback_rzx()))
ttest.add("from a recording", tostring(s.nested_rzx), tostring(tolq.start_rzx_recording("x.rzx")))
ttest.add("from an unknown type", tostring(s.unknown_snapshot),
          tostring(tolq.start_rzx_recording("x.what")))
ttest.add("start", "0", tostring(tolq.start_rzx_recording()))
ttest.add("recording", "true", tostring(tolq.is_recording_rzx()))
ttest.add("resume while recording", tostring(s.recording_in_progress),
          tostring(tolq.resume_rzx_recording()))
tolq.sleep(100)
ttest.add("rollback point", "0", tostring(tolq.add_rzx_rollback()))
ttest.add("no frame since", tostring(s.prohibited), tostring(tolq.add_rzx_rollback()))
ttest.add("snapshot parts", "2", tostring(tolq.get_num_rzx_rollbacks()))
ttest.add("rollback 1", tostring(s.bad_param), tostring(tolq.rollback_rzx(1)))
ttest.add("rollback 3", tostring(s.not_found), tostring(tolq.rollback_rzx(3)))
tolq.sleep(100)
ttest.add("back to the last", "0", tostring(tolq.rollback_rzx()))
ttest.add("the later frames gone", "2", tostring(tolq.get_num_rzx_rollbacks()))
tolq.sleep(100)
local rzx = unused_name(".rzx")
ttest.add("save", "0", tostring(tolq.save_rzx_recording(rzx)))
ttest.add("stopped by the save", "false", tostring(tolq.is_recording_rzx()))
ttest.add("with its final snapshot", "3", tostring(tolq.get_num_rzx_rollbacks()))
ttest.add("file written", "true", tostring(tolq.file_size(rzx) > 0))
os.remove(rzx)
ttest.add("stop when stopped", "no error", raises(tolq.stop_rzx_recording))
tolq.delete_rzx_recording()
ttest.add("deleted", "0", tostring(tolq.get_num_rzx_rollbacks()))
ttest.add("nothing to save", tostring(s.not_recording), tostring(tolq.save_rzx_recording(rzx)))
ttest.add("no file", "-1", tostring(tolq.file_size(rzx)))
ttest.ende()
