-- Pacing, names of statuses and releases, and what the script's own functions give back.

ttest.begin("pacing")
local slices = 0
for _, ms in ipairs({0, -5, 1.5, 20}) do
    tolq.sleep(ms)
    slices = slices + 1
end
tolq.still_here()
ttest.add("slept and woke", "4", tostring(slices))
ttest.add("nothing back", "0", tostring(select("#", tolq.sleep())))
ttest.add("still_here gives nothing", "0", tostring(select("#", tolq.still_here())))
ttest.ende()

ttest.begin("names")
ttest.add("ok", "Ok", tolq.status_str(0))
ttest.add("last", "Already exists", tolq.status_str(39))
ttest.add("past the end", "Status out of range (40)", tolq.status_str(40))
ttest.add("version", "2.0.6", tolq.get_release_version())
ttest.add("debug build", "false", tostring(tolq.is_debug_build()))
ttest.add("manifest", "true", tostring(tolq.get_release_manifest():match("^%[%x+%]$") ~= nil))
ttest.add("asm ok", "Ok", tolq.asm_status_str(0))
ttest.add("asm last", "Local label prohibited", tolq.asm_status_str(36))
ttest.add("asm past the end", "Asm status out of range (37)", tolq.asm_status_str(37))
ttest.add("asm negative", "Asm status out of range (-1)", tolq.asm_status_str(-1))
ttest.add("asm exact float", "Bad label", tolq.asm_status_str(14.0))
ttest.ende()

ttest.begin("errors")
-- Called from a Lua function, the error names the calling line; called by pcall itself, nothing.
local ok2, stop = pcall(function() tolq.stop_script() end)
ttest.add("stop_script raises", "false", tostring(ok2))
ttest.add("stop_script text", "control.lua:31: Stopping script due to tolq.stop_script being called.",
          stop:match("[^/]*$"))
local ok3, bad = pcall(tolq.log, "x", "info")
ttest.add("constant name is no type word", "false", tostring(ok3))
ttest.add("type word text", "Unrecognised info_message type of 'info'", bad)
ttest.add("table_size of a table", "3", tostring(tolq.table_size({1, 2, n = 3})))
ttest.ende()
