#pragma once

#include <array>
#include <string_view>

// The tables of the program's database file, shared with the suite's windowed program: the same
// table and column names, declared types and keys. Every open runs the creation texts inside one
// transaction, so a missing table is made and an existing one is left as it is. Columns carry a
// three-letter prefix of their table.
namespace dbschema
{

// Run in this order. The first asks for 16 KiB pages (it only matters for a new, empty file); the
// third stores the creator row, which "INSERT OR IGNORE" keeps from the first program to make the
// file.
inline constexpr std::array<const char*, 20> s_creationTexts = {
    "PRAGMA page_size=16384;",
    "CREATE TABLE IF NOT EXISTS configuration(cfg_key TEXT, cfg_value TEXT, UNIQUE (cfg_key));",
    "INSERT OR IGNORE INTO configuration VALUES('created by', 'Tolquin 2.0.6');",
    "CREATE TABLE IF NOT EXISTS scripts(scr_filename TEXT, UNIQUE (scr_filename));",
    "CREATE TABLE IF NOT EXISTS log(log_severity INTEGER, log_date TEXT, log_text TEXT);",
    "CREATE TABLE IF NOT EXISTS archive(arc_id INTEGER primary key, arc_set INTEGER, arc_name "
    "TEXT, "
    "arc_date_added TEXT,arc_selections INTEGER, arc_selected INTEGER, arc_omit INTEGER, "
    "arc_date_last_selected TEXT, arc_sortval INTEGER,UNIQUE(arc_set, arc_name));",
    "CREATE TABLE IF NOT EXISTS guiconfig(cfg_key TEXT, cfg_value TEXT, UNIQUE(cfg_key));",
    "CREATE TABLE IF NOT EXISTS peripherals(per_model INTEGER PRIMARY KEY, per_peripherals "
    "INTEGER, UNIQUE(per_model));",
    "CREATE TABLE IF NOT EXISTS recent(rec_type INTEGER, rec_order INTEGER, rec_filename TEXT);",
    "CREATE TABLE IF NOT EXISTS blob(blb_id INTEGER PRIMARY KEY, blb_type INTEGER, "
    "blb_originalsize INTEGER, blb_compression INTEGER, blb_timestamp TEXT, blb_freetext TEXT, "
    "blb_data BLOB);",
    "CREATE TABLE IF NOT EXISTS windows(win_id INTEGER, win_x INTEGER, win_y INTEGER, win_width "
    "INTEGER, win_height INTEGER, win_state INTEGER, UNIQUE (win_id));",
    "CREATE TABLE IF NOT EXISTS breakpoints(brk_id, brk_machine INTEGER, brk_type INTEGER, "
    "brk_address INTEGER, brk_addressmask INTEGER, brk_rom INTEGER, brk_ram INTEGER, brk_enabled "
    "INTEGER, brk_oneshot INTEGER, brk_condition TEXT,brk_hitcounttype INTEGER, brk_hitcount "
    "INTEGER, brk_hitcountparam INTEGER, brk_text TEXT);",
    "CREATE TABLE IF NOT EXISTS messages_shown(msh_id INTEGER, UNIQUE(msh_id));",
    "CREATE TABLE IF NOT EXISTS rzxpart(rzp_type INTEGER, rzp_id INTEGER, rzp_creationtime TEXT, "
    "rzp_blobid INTEGER, rzp_snaptype INTEGER, rzp_snapformat INTEGER, rzp_tstates "
    "INTEGER,UNIQUE(rzp_id));",
    "CREATE TABLE IF NOT EXISTS dbgmemorytab(dmt_tabnum INTEGER,dmt_address INTEGER,dmt_expression "
    "TEXT,dmt_follow INTEGER,dmt_finddata TEXT,dmt_replacedata TEXT,dmt_count TEXT,dmt_tab_name "
    "TEXT,UNIQUE(dmt_tabnum));",
    "CREATE TABLE IF NOT EXISTS rom(rom_type INTEGER PRIMARY KEY, rom_userom INTEGER, rom_romfile "
    "TEXT, rom_usesymbol INTEGER, rom_symboltype INTEGER, rom_symbolfile TEXT,rom_uselisting "
    "INTEGER, rom_listingfile TEXT);",
    "CREATE TABLE IF NOT EXISTS dbgcache(dch_id INTEGER PRIMARY KEY, dch_type INTEGER, dch_srctype "
    "INTEGER, dch_origfile TEXT, dch_origfiletime INTEGER, dch_blobid INTEGER);",
    "CREATE TABLE IF NOT EXISTS snapcustom(snc_uuid TEXT,snc_displayname TEXT,snc_model "
    "INTEGER,snc_peripherals INTEGER, snc_ambiguousmodel INTEGER, snc_profile "
    "TEXT,UNIQUE(snc_uuid));",
    "CREATE TABLE IF NOT EXISTS snippet(snp_type INTEGER, snp_num INTEGER, snp_name TEXT, snp_code "
    "TEXT);",
    "CREATE TABLE IF NOT EXISTS profile(prf_profile_name TEXT, prf_ctrl_name TEXT, "
    "prf_emulated_joy INTEGER, prf_creation_date TEXT, prf_keys TEXT);",
};

// Must run before anything writes to a new file, or the engine has already fixed its page size.
inline constexpr const char* s_pageSizeText = "PRAGMA page_size=16384;";

// The table names in creation order.
// clang-format off
inline constexpr std::array<std::string_view, 18> s_tableNames = {
    "configuration", "scripts",        "log",     "archive",      "guiconfig", "peripherals",
    "recent",        "blob",           "windows", "breakpoints",  "messages_shown", "rzxpart",
    "dbgmemorytab",  "rom",            "dbgcache", "snapcustom",  "snippet",   "profile",
};
// clang-format on

// Made while the file archive is scanned, in the attached in-memory database "live".
inline constexpr const char* s_attachLiveText = "ATTACH database ':memory:' AS live;";
inline constexpr const char* s_liveFileText = "CREATE TABLE live.file(fil_name text primary key);";

// Older files have a table "file" of an earlier archive design; files at this version drop it.
inline constexpr const char* s_dropOldFileText = "DROP TABLE IF EXISTS file;";

// snc_profile came later than the rest of snapcustom; older files get it added at open.
inline constexpr const char* s_addSnapCustomProfileText =
    "ALTER TABLE snapcustom ADD COLUMN snc_profile TEXT DEFAULT '';";

} // namespace dbschema
