// The table steps of ConfigSerialiser: recent-file lists and histories, snippets, controller
// profiles and the small per-model and per-file tables.

#include "config/ConfigSerialiser.h"

#include "config/Config.h"
#include "config/ConfigKeys.h"
#include "config/ProfileManager.h"
#include "foundation/Unicode.h"

// Appends the stored paths to list without clearing it, so the caller passes an empty one. It uses
// a statement of its own and leaves changed flags and recorded changes to the caller. A row whose
// text cannot be taken is left out without making the read fail.
bool ConfigSerialiser::ReadStoredList(RecentFiles& list, int32_t rec_type)
{
    auto statement = m_connection.Prepare(
        "SELECT rec_filename FROM recent WHERE rec_type=? ORDER BY rec_order;");
    if (!statement)
        return false;
    statement->Bind(1, rec_type);
    if (statement->Result() != SQLITE_OK)
        return false;
    for (statement->Step(); statement->HasRow(); statement->Step())
    {
        std::u16string path;
        if (statement->GetColumnWString(0, path))
            list.Append(utils::Utf16ToUtf8(path));
    }
    NoteStep(*statement);
    // The loop also ends on an error. Only SQLITE_DONE proves that the list is complete; merging
    // into half a list and writing it back would lose the rest.
    return statement->State() == SQLITE_DONE;
}

// One prepared statement serves all the record types, bound anew for each and reset after it.
// Histories take the same statement through ReadHistory, since their rows live in the same table
// and differ only in rec_type. If the statement cannot be prepared, the lists stay as they were.
void ConfigSerialiser::ReadRecentFiles()
{
    auto statement = m_connection.Prepare(
        "SELECT rec_filename FROM recent WHERE rec_type=? ORDER BY rec_order;");
    if (!statement)
        return;
    for (const int32_t rec_type : {1, 2, 3, 4, 5, 6, 7, 8, 14, 9, 11, 12, 13, 10, 16, 15, 17})
    {
        if (TextHistory* history = m_config.GetRecentLists().GetTextHistory(rec_type))
        {
            ReadHistory(*history, rec_type, *statement);
            continue;
        }
        RecentFiles* list = m_config.GetRecentLists().GetRecentFiles(rec_type);
        if (list == nullptr)
            continue;
        statement->Bind(1, rec_type);
        if (statement->Result() == SQLITE_OK)
        {
            // Cleared only once the bind has succeeded, so a failed bind does not cost the list
            // its entries.
            list->Clear();
            for (statement->Step(); statement->HasRow(); statement->Step())
            {
                std::u16string path;
                if (statement->GetColumnWString(0, path))
                    list->Append(utils::Utf16ToUtf8(path));
            }
            NoteStep(*statement);
        }
        // What was just loaded is no change of this run. Without these two calls, anything
        // recorded while filling the list could be applied a second time by the next
        // WriteRecentFiles.
        list->SetChanged(false);
        list->ForgetChanges();
        static_cast<void>(statement->Reset());
    }
}

// Works on the statement prepared by ReadRecentFiles, which must be reset on entry and is reset
// again on return. Texts are added in rec_order, and one longer than the limit comes back in its
// cut form, so the limit holds even for rows stored without it.
void ConfigSerialiser::ReadHistory(TextHistory& history, int32_t rec_type, Statement& statement)
{
    statement.Bind(1, rec_type);
    if (statement.Result() == SQLITE_OK)
    {
        for (statement.Step(); statement.HasRow(); statement.Step())
        {
            std::string text;
            if (statement.ReadColumns(0, text))
                history.Add(CutHistoryText(text));
        }
        NoteStep(statement);
    }
    history.SetChanged(false);
    static_cast<void>(statement.Reset());
}

// Merges before it replaces. Suppose this run read A and B and then added D, while another run
// stored C: applying the recorded change to A, B, C keeps C, whereas writing this run's list as it
// stands would delete it. If the stored list cannot be read in full, the run's own entries are
// written without a merge.
void ConfigSerialiser::WriteRecentFiles(RecentFiles& list, int32_t rec_type)
{
    if (!list.IsChanged())
        return;
    // Another run may have stored the list since this one read it: this run's own changes go on
    // top of the list as stored now (the write transaction holds the file, so it stays so).
    RecentFiles stored;
    if (ReadStoredList(stored, rec_type))
    {
        stored.Apply(list.GetChanges());
        list.TakeEntries(stored);
    }
    // Write drops the recorded changes of these lists after the commit. The pointer is used until
    // then, so the list must outlive the transaction.
    m_listsWritten.push_back(&list);
    // All rows of the type go first, because a shorter list would otherwise leave old rows behind
    // at the end.
    ExecForWrite("DELETE FROM recent WHERE rec_type=" + std::to_string(rec_type) + ";");
    auto statement = PrepareForWrite("INSERT INTO recent VALUES (?,?,?);");
    if (!statement)
        return;
    // Numbered from 1 in list order, the order in which the reads ask for the rows: two entries
    // get rec_order 1 and 2.
    int32_t order = 1;
    for (const std::string& path : list.GetEntries())
    {
        statement->Bind(1, rec_type, order++, utils::Utf8ToUtf16(path));
        static_cast<void>(StepRow(*statement));
        static_cast<void>(statement->Reset());
    }
    // Lowered even if a row failed. StepRow has then marked the write as failed, and Write puts
    // the flag back after the rollback.
    list.SetChanged(false);
}

// Replaces the stored rows outright, with no merge as for the file lists: what another run stored
// in this history since it was read is lost. An empty history stores nothing after the delete.
// Texts are written whole, as the cut is made on reading.
void ConfigSerialiser::WriteHistory(TextHistory& history, int32_t rec_type)
{
    if (!history.IsChanged())
        return;
    ExecForWrite("DELETE FROM recent WHERE rec_type=" + std::to_string(rec_type) + ";");
    if (history.GetCount() != 0)
    {
        if (auto statement = PrepareForWrite("INSERT INTO recent VALUES (?,?,?);"))
        {
            int32_t order = 1;
            for (const std::string& text : history.GetTexts())
            {
                statement->Bind(1, rec_type, order++, text);
                static_cast<void>(StepRow(*statement));
                static_cast<void>(statement->Reset());
            }
        }
    }
    history.SetChanged(false);
}

// The defaults go in first and stored rows are laid over them by number. With a row for number 3
// alone, snippet 3 is the stored one and the other numbers keep their defaults.
void ConfigSerialiser::ReadSnippets()
{
    auto statement = m_connection.Prepare(
        "SELECT snp_num, snp_name, snp_code FROM snippet WHERE snp_type=0 ORDER BY snp_num;");
    if (!statement)
        return;
    SnippetStore& snippets = m_config.GetSnippets();
    m_config.AddDefaultSnippets();
    for (statement->Step(); statement->HasRow(); statement->Step())
    {
        int64_t number = 0;
        std::string name;
        std::string code;
        // A row that cannot be read in full is skipped, which leaves the default under its number.
        if (!statement->ReadColumns(0, number) || !statement->ReadColumns(1, name, code))
            continue;
        // Set refuses a number outside 1..10.
        static_cast<void>(snippets.Set(number, std::move(name), std::move(code)));
    }
    NoteStep(*statement);
    snippets.SetChanged(false);
}

// The number is the position in GetSnippets plus one, so that order has to be the number order
// used by Set: the first snippet is stored as 1 and comes back as 1.
void ConfigSerialiser::WriteSnippets()
{
    SnippetStore& snippets = m_config.GetSnippets();
    if (!snippets.IsChanged())
        return;
    // Rows of other snippet types belong to the windowed program.
    ExecForWrite("DELETE FROM snippet WHERE snp_type=0;");
    auto statement = PrepareForWrite("INSERT INTO snippet VALUES (0,?,?,?);");
    if (!statement)
        return;
    int32_t number = 1;
    for (const Snippet& snippet : snippets.GetSnippets())
    {
        statement->Bind(1, number++, snippet.name, snippet.code);
        static_cast<void>(StepRow(*statement));
        static_cast<void>(statement->Reset());
    }
    snippets.SetChanged(false);
}

// Starts from a reset manager, so profiles held before are gone even if the table cannot be read.
// The chosen profile names are ordinary key rows, fetched with ReadText; the profiles themselves
// come from their own table. A choice without a row keeps what Reset gave it.
void ConfigSerialiser::ReadProfiles()
{
    ProfileManager& profiles = m_config.GetProfiles();
    profiles.Reset();
    auto& choices = profiles.GetChoices();
    for (const ConfigKey& key : kConfigKeys)
    {
        if (!key.IsProfileKey())
            continue;
        // IsProfileKey must be true only for keys whose member is a ProfileChoiceKey, as std::get
        // throws for another alternative.
        const int32_t type = std::get<ProfileChoiceKey>(key.member).controllerType;
        std::string name;
        if (ReadText(key.name, name) && type >= 0 && type < kControllerTypeCount)
            choices[static_cast<size_t>(type)].profileName = std::move(name);
    }

    // With SELECT * the columns arrive in table order, so the ReadColumns call below and the
    // insert in WriteProfiles must both follow that order.
    auto statement = m_connection.Prepare("SELECT * from profile;");
    if (!statement)
        return;
    for (statement->Step(); statement->HasRow(); statement->Step())
    {
        std::string name;
        std::string controller;
        int32_t joystick = 0;
        std::string created;
        std::string keys;
        if (!statement->ReadColumns(0, name, controller, joystick, created, keys) || name.empty() ||
            controller.empty() || created.empty() || keys.empty())
            continue;
        ControllerProfile* record = profiles.GetOrCreateProfile(name, controller);
        record->created = created;
        // A key text that does not parse leaves what the parse made of it; the stored row is kept
        // as the user's, not judged here.
        static_cast<void>(
            record->Parse(controller != ProfileManager::kKeyboardControllerName, keys));
        // Set after Parse, so the value from the column is the one that stays.
        record->emulatedJoystick = static_cast<EmulatedJoystick>(joystick);
    }
    NoteStep(*statement);
    profiles.SetChanged(false);
}

// Stores the choice keys together with the profiles, under the one changed flag, so both reach the
// database in the same transaction. WriteText uses the shared key statement and the profile rows a
// statement of their own, so the two do not disturb each other.
void ConfigSerialiser::WriteProfiles()
{
    ProfileManager& profiles = m_config.GetProfiles();
    if (!profiles.IsChanged())
        return;
    const auto& choices = profiles.GetChoices();
    for (const ConfigKey& key : kConfigKeys)
    {
        if (!key.IsProfileKey())
            continue;
        const int32_t type = std::get<ProfileChoiceKey>(key.member).controllerType;
        if (type >= 0 && type < kControllerTypeCount)
            static_cast<void>(WriteText(key.name, choices[static_cast<size_t>(type)].profileName));
    }
    ExecForWrite("DELETE FROM profile;");
    auto statement = PrepareForWrite("INSERT INTO profile VALUES (?,?,?,?,?);");
    if (!statement)
        return;
    for (const auto& [name, controllers] : profiles.GetProfiles())
    {
        for (const auto& [controller, record] : controllers)
        {
            // ToString supplies the key text that ReadProfiles later hands to Parse, so a change
            // to one format needs the same change in the other.
            statement->Bind(1, name, controller, static_cast<int32_t>(record.emulatedJoystick),
                            record.created, record.ToString());
            static_cast<void>(StepRow(*statement));
            static_cast<void>(statement->Reset());
        }
    }
    profiles.SetChanged(false);
}

void ConfigSerialiser::ReadPeripherals()
{
    if (auto statement = m_connection.Prepare("SELECT * FROM peripherals;"))
    {
        for (statement->Step(); statement->HasRow(); statement->Step())
        {
            uint32_t model = 0;
            int32_t mask = 0;
            static_cast<void>(statement->ReadColumns(0, model, mask));
            m_config.SetPeripheral(model, mask);
        }
        NoteStep(*statement);
    }
    m_config.GetPeripherals().SetChanged(false);
}

// The table is emptied and refilled from the masks. With mask 5 for model 1 and mask 0 for model
// 2, one row is written, and a row that model 2 had before is gone.
void ConfigSerialiser::WritePeripherals()
{
    PerModelPeripherals& peripherals = m_config.GetPeripherals();
    if (!peripherals.IsChanged())
        return;
    ExecForWrite("DELETE FROM peripherals;");
    if (!peripherals.GetMasks().empty())
    {
        if (auto statement = PrepareForWrite("INSERT OR REPLACE INTO peripherals VALUES(?,?);"))
        {
            for (const auto& [model, mask] : peripherals.GetMasks())
            {
                // A model without peripherals needs no row.
                if (mask == 0)
                    continue;
                statement->Bind(1, model, mask);
                static_cast<void>(StepRow(*statement));
                static_cast<void>(statement->Reset());
            }
        }
    }
    peripherals.SetChanged(false);
}

void ConfigSerialiser::ReadSnapCustom()
{
    SnapCustomList& customs = m_config.GetSnapCustoms();
    if (auto statement = m_connection.Prepare("SELECT * FROM snapcustom;"))
    {
        // Cleared only when the table can be queried; otherwise the records held so far stay.
        customs.Clear();
        for (statement->Step(); statement->HasRow(); statement->Step())
        {
            SnapCustomRecord record;
            int32_t model = static_cast<int32_t>(MachineModel::none);
            if (!statement->ReadColumns(0, record.digest, record.displayName, model,
                                        record.peripherals, record.ambiguousModel, record.profile))
                continue;
            record.model = static_cast<MachineModel>(model);
            m_config.SetSnapCustom(std::move(record));
        }
        NoteStep(*statement);
    }
    customs.SetChanged(false);
}

// One changed record rewrites the whole table, which also removes the rows of records no longer in
// the list. The values are bound in the column order that ReadSnapCustom expects.
void ConfigSerialiser::WriteSnapCustom()
{
    SnapCustomList& customs = m_config.GetSnapCustoms();
    if (!customs.IsChanged())
        return;
    ExecForWrite("DELETE FROM snapcustom;");
    if (!customs.GetRecords().empty())
    {
        if (auto statement =
                PrepareForWrite("INSERT OR REPLACE INTO snapcustom VALUES(?,?,?,?,?,?);"))
        {
            for (const SnapCustomRecord& record : customs.GetRecords())
            {
                statement->Bind(1, record.digest, record.displayName,
                                static_cast<int32_t>(record.model), record.peripherals,
                                record.ambiguousModel, record.profile);
                static_cast<void>(StepRow(*statement));
                static_cast<void>(statement->Reset());
            }
        }
    }
    customs.SetChanged(false);
}

void ConfigSerialiser::ReadWindows()
{
    auto statement = m_connection.Prepare("SELECT * FROM windows;");
    if (!statement)
        return;
    auto& windows = m_config.GetWindowPlacements();
    for (statement->Step(); statement->HasRow(); statement->Step())
    {
        int32_t id = 0;
        WindowPlacement placement;
        static_cast<void>(statement->ReadColumns(0, id, placement.x, placement.y, placement.width,
                                                 placement.height, placement.state));
        // Checked while the id is still signed: a negative one turned into size_t would become a
        // huge index.
        if (id < 0 || id >= kWindowPlacementCount)
            continue;
        // The whole placement is replaced, so both flags are set on the new copy before it goes
        // into the array.
        placement.loaded = true;
        placement.changed = false;
        windows[static_cast<size_t>(id)] = placement;
    }
    NoteStep(*statement);
}

// Stores only the placements marked as changed and deletes nothing, so the rows of the others stay
// as they are. The statement is prepared at the first changed window, and a write without any does
// not touch the table.
void ConfigSerialiser::WriteWindows()
{
    std::unique_ptr<Statement> statement;
    auto& windows = m_config.GetWindowPlacements();
    for (size_t id = 0; id < windows.size(); ++id)
    {
        WindowPlacement& placement = windows[id];
        if (!placement.changed)
            continue;
        if (!statement)
        {
            statement = PrepareForWrite("INSERT OR REPLACE INTO windows VALUES(?,?,?,?,?,?);");
            if (!statement)
                return;
        }
        statement->Bind(1, static_cast<int32_t>(id), placement.x, placement.y, placement.width,
                        placement.height, placement.state);
        if (StepRow(*statement))
            placement.changed = false;
        static_cast<void>(statement->Reset());
    }
}

void ConfigSerialiser::ReadRoms()
{
    auto statement = m_connection.Prepare("SELECT * FROM rom;");
    if (!statement)
        return;
    auto& roms = m_config.GetROMSettings();
    for (statement->Step(); statement->HasRow(); statement->Step())
    {
        int32_t type = 0;
        bool use_rom = false;
        std::u16string rom_file;
        bool use_symbol = false;
        int32_t symbol_type = 0;
        std::u16string symbol_file;
        bool use_listing = false;
        std::u16string listing_file;
        if (!statement->ReadColumns(0, type, use_rom, rom_file, use_symbol, symbol_type,
                                    symbol_file, use_listing, listing_file))
            continue;
        // The id is the low byte of the stored number.
        const size_t id = static_cast<uint32_t>(type) & 0xFF;
        // A stored 259 is 0x103, so its low byte selects entry 3. The mask can still give up to
        // 255, hence this check before the array is indexed.
        if (id >= roms.size())
            continue;
        ROMSettings& settings = roms[id];
        settings.romFile = utils::Utf16ToUtf8(rom_file);
        settings.symbolFile = utils::Utf16ToUtf8(symbol_file);
        settings.listingFile = utils::Utf16ToUtf8(listing_file);
        settings.symbolType = symbol_type;
        settings.useROM = use_rom;
        settings.useSymbol = use_symbol;
        settings.useListing = use_listing;
        settings.changed = false;
    }
    NoteStep(*statement);
}

// Like WriteWindows, this works row by row without a delete. If the statement cannot be prepared,
// the entry keeps its flag, and the write is already marked as failed.
void ConfigSerialiser::WriteRoms()
{
    std::unique_ptr<Statement> statement;
    auto& roms = m_config.GetROMSettings();
    for (size_t id = 0; id < roms.size(); ++id)
    {
        ROMSettings& settings = roms[id];
        if (!settings.changed)
            continue;
        if (!statement)
            statement = PrepareForWrite("INSERT OR REPLACE INTO rom VALUES(?,?,?,?,?,?,?,?);");
        if (!statement)
            continue;
        statement->Bind(1, static_cast<int32_t>(id), settings.useROM,
                        utils::Utf8ToUtf16(settings.romFile), settings.useSymbol,
                        settings.symbolType, utils::Utf8ToUtf16(settings.symbolFile),
                        settings.useListing, utils::Utf8ToUtf16(settings.listingFile));
        static_cast<void>(StepRow(*statement));
        static_cast<void>(statement->Reset());
        settings.changed = false;
    }
}

// The ids are cleared before the query, so an unreadable table leaves an empty set and not the ids
// of an earlier configuration.
void ConfigSerialiser::ReadMessagesShown()
{
    MessagesShown& messages = m_config.GetMessagesShown();
    messages.Clear();
    if (auto statement = m_connection.Prepare("SELECT * FROM messages_shown;"))
    {
        for (statement->Step(); statement->HasRow(); statement->Step())
        {
            int32_t id = 0;
            static_cast<void>(statement->ReadColumns(0, id));
            messages.Add(id);
        }
        NoteStep(*statement);
    }
    messages.SetChanged(false);
}

void ConfigSerialiser::WriteMessagesShown()
{
    MessagesShown& messages = m_config.GetMessagesShown();
    if (!messages.IsChanged())
        return;
    // With no ids left, this delete is the whole write and the table stays empty.
    ExecForWrite("DELETE FROM messages_shown;");
    if (!messages.GetIds().empty())
    {
        if (auto statement = PrepareForWrite("INSERT INTO messages_shown VALUES(?);"))
        {
            for (const int32_t id : messages.GetIds())
            {
                statement->Bind(1, id);
                static_cast<void>(StepRow(*statement));
                static_cast<void>(statement->Reset());
            }
        }
    }
    messages.SetChanged(false);
}

// Tabs are stored under their number, which starts at 1; rows with a lower number are ignored. A
// row replaces a tab already held under its number, and tabs without a row are left alone.
void ConfigSerialiser::ReadDbgMemoryTabs()
{
    auto statement = m_connection.Prepare("SELECT * FROM dbgmemorytab;");
    if (!statement)
        return;
    auto& tabs = m_config.GetDebugMemoryTabs();
    for (statement->Step(); statement->HasRow(); statement->Step())
    {
        int32_t number = 0;
        DebugMemoryTabRecord record;
        if (!statement->ReadColumns(0, number, record.address, record.expression, record.follow,
                                    record.findData, record.replaceData, record.count,
                                    record.tabName) ||
            number < 1)
            continue;
        record.changed = false;
        tabs[number] = std::move(record);
    }
    NoteStep(*statement);
}

// Each tab has its own flag, but the table is rewritten as a whole. If only tab 2 of tabs 1, 2 and
// 3 has changed, all three are inserted again, because the delete has removed the rows of 1 and 3
// too.
void ConfigSerialiser::WriteDbgMemoryTabs()
{
    auto& tabs = m_config.GetDebugMemoryTabs();
    bool any_changed = false;
    for (const auto& [number, record] : tabs)
        any_changed = any_changed || record.changed;
    if (!any_changed)
        return;
    ExecForWrite("DELETE FROM dbgmemorytab;");
    if (tabs.empty())
        return;
    auto statement =
        PrepareForWrite("INSERT OR REPLACE INTO dbgmemorytab VALUES(?,?,?,?,?,?,?,?);");
    if (!statement)
        return;
    for (auto& [number, record] : tabs)
    {
        statement->Bind(1, number, record.address, record.expression, record.follow,
                        record.findData, record.replaceData, record.count, record.tabName);
        if (StepRow(*statement))
            record.changed = false;
        static_cast<void>(statement->Reset());
    }
}
