#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One allophone of a pack: its 8-bit unsigned samples inside the pack's bytes, and the chip's
// blocking time, which is only kept and shown.
struct AllophoneEntry
{
    const uint8_t* samples;
    uint32_t sampleCount;
    uint32_t blockingTime;
};

// The recorded allophones the SP0256-AL2 plays, from the file "sp0256al2.apac" in the ROM folder.
// Little-endian:
//
//   0        "APC2"
//   4        N, the number of allophones (16 bits, at least 64)
//   6        sample rate of the recordings in Hz (16 bits)
//   8        4 bytes not read
//   12 + 8i  offset of allophone i's first sample from the start of the file (32 bits)
//   16 + 8i  blocking time of allophone i (32 bits)
//   12 + 8N  end offset, one past the last sample of allophone N-1
//
// Allophone i runs from its offset up to the next one; offsets increase strictly and none lies
// beyond the end of the file, which may hold at most 0x2000000 bytes. A table cut short by the
// end of the file gives fewer entries; fewer than the chip's 64 codes fail like a short count, so
// a loaded table always has an entry for every 6-bit code.
//
// One pack serves the whole process, machines on worker threads included: loading and the
// emptiness test take the pack's mutex, and once loaded the pack is only read. A failed load is
// tried again by the next device that asks.
class AllophonePack
{
public:
    static constexpr const char* kFileName = "sp0256al2.apac";
    static constexpr uint64_t kMaximumSize = 0x2000000;
    static constexpr uint32_t kCodeCount = 64;
    static constexpr const char* kTag = "[AL2 ] ";

    // The pack of the process, read from the located ROM folder.
    static AllophonePack& Get();

    // A pack read from the folder the function gives; use Get, a separate instance is only for
    // tests.
    explicit AllophonePack(std::function<std::filesystem::path()> folder);
    AllophonePack(const AllophonePack&) = delete;
    AllophonePack& operator=(const AllophonePack&) = delete;

    // Loads the file unless a table is held; a failure is logged as a warning ("[AL2 ] Unable to
    // load allophone pack: " and the reason) and leaves the table empty. True when a table is
    // held afterwards. With log_entries every entry read is logged.
    bool Load(bool log_entries = false);
    // Parses the bytes of a pack file into the table, the sample rate taken as soon as the header
    // gives it; the failure text, or nothing. Entries read before a failure are dropped.
    std::optional<std::string> Parse(std::vector<uint8_t> bytes, bool log_entries = false);

    // A table is held; once true it stays true and the table never changes again.
    bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    // 0 until a header was read.
    uint32_t GetSampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    // Read only once IsLoaded is true.
    const std::vector<AllophoneEntry>& GetTable() const { return m_table; }
    // How many times the file was read, for the tests of loading once.
    uint32_t GetReadCount() const { return m_readCount.load(); }

private:
    std::optional<std::string> ReadAndParse(bool log_entries);

    std::function<std::filesystem::path()> m_folder;
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    std::vector<AllophoneEntry> m_table;
    std::atomic<bool> m_loaded = false;
    std::atomic<uint32_t> m_sampleRate = 0;
    std::atomic<uint32_t> m_readCount = 0;
};
