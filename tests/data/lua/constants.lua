-- The constant tables of tolq: their sizes, the values scripts rely on, and the two functions
-- that stand under two names each.

ttest.begin("constant tables")
local sizes = {
    status = 40, model = 10, rom = 21, ram = 11, peripheral = 25, joystick = 10,
    controller = 3, file_type = 29, file_class = 9, z80_state = 5, msg_type = 4, asm_status = 37,
}
for name, size in pairs(sizes) do
    ttest.add(name .. " rows", tostring(size), tostring(tolq.table_size(tolq[name])))
end
ttest.add("rom any", "255", tostring(tolq.rom.any))
ttest.add("ram any", "255", tostring(tolq.ram.any))
ttest.add("model none", "9", tostring(tolq.model.none))
ttest.add("capital A", "4", tostring(tolq.model.spectrum_plus2A))
ttest.add("peripheral none", "24", tostring(tolq.peripheral.none))
ttest.add("file type none", "-1", tostring(tolq.file_type.none))
ttest.add("file type .80", "16", tostring(tolq.file_type.e80))
ttest.add("file type .81", "18", tostring(tolq.file_type.e81))
ttest.add("last status", "39", tostring(tolq.status.already_exists))
ttest.add("script class", "6", tostring(tolq.file_class.script))
ttest.add("z80 state", "4", tostring(tolq.z80_state.r_countdown_zero))
ttest.add("msg type", "3", tostring(tolq.msg_type.success))
ttest.add("asm status", "36", tostring(tolq.asm_status.local_label_prohibited))
ttest.add("joystick", "9", tostring(tolq.joystick.kempston_55))
ttest.add("controller", "2", tostring(tolq.controller.controller_2))
ttest.add("integers", "integer", math.type(tolq.status.ok))
-- Nothing makes them read-only.
tolq.status.ok = 99
ttest.add("writable", "99", tostring(tolq.status.ok))
tolq.status.ok = 0
ttest.ende()

ttest.begin("two names")
ttest.add("sleep", "true", tostring(tolq.sleep == tolq.dreamysleepynightiesnoozysnooze))
ttest.add("info_message", "true", tostring(tolq.info_message == tolq.add_message_for_user))
local underscored = 0
for name in pairs(tolq) do
    if name:sub(1, 1) == "_" then underscored = underscored + 1 end
end
ttest.add("no underscores", "0", tostring(underscored))
ttest.ende()
