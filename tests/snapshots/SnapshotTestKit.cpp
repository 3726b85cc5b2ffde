#include "SnapshotTestKit.h"

#include <zlib.h>

#include <openssl/evp.h>

#include <cstdio>

#include "foundation/Utils.h"
#include "support/TestData.h"

namespace snaptest
{

namespace
{

std::filesystem::path RomsFolder()
{
    if (const auto dir = testsupport::TestDataDir())
        return *dir / "roms";
    return "/nonexistent";
}

void PutWord(std::vector<uint8_t>& out, size_t offset, uint16_t value)
{
    out[offset] = static_cast<uint8_t>(value);
    out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

FakeHost::FakeHost()
{
    ROMCache::Sources sources;
    sources.romsFolder = [] { return RomsFolder(); };
    sources.configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); };
    sources.log = [](int32_t, const std::string&) {};
    romCache = std::make_unique<ROMCache>(std::move(sources));
    fileInfo.SetCollecting(true);
}

FakeHost::~FakeHost()
{
    machine.reset();
}

Machine* FakeHost::CreateMachineOfModel(MachineModel model)
{
    created.push_back(model);
    const bool is128 = model == MachineModel::spectrum128 || model == MachineModel::plus2 ||
                       model == MachineModel::plus2a || model == MachineModel::plus3;
    if (model != MachineModel::spectrum16 && model != MachineModel::spectrum48 &&
        !(is128 && build128))
        return nullptr;
    machine.reset();
    std::unique_ptr<Speccy48> speccy =
        is128 ? std::make_unique<Fake128>(model, this) : std::make_unique<Speccy48>(model, this);
    speccy->SetROMCache(romCache.get());
    if (speccy->Initialise() != TQError::ok)
        return nullptr;
    machine = std::move(speccy);
    return machine.get();
}

SettingsGuard::SettingsGuard()
{
    Config& config = Config::Get();
    m_verbose = config.VerboseInformation;
    m_showState = config.ShowMachineStateOnLoad;
    m_pentagon = config.SubstitutePentagon128K;
    m_overrides = config.AllowControllerOverrides;
    m_late = config.LateTimings;
    m_issue2 = config.Issue2;
    config.VerboseInformation = false;
    config.ShowMachineStateOnLoad = false;
    config.SubstitutePentagon128K = false;
    config.AllowControllerOverrides = false;
    config.LateTimings = false;
    config.Issue2 = false;
    LogCapture::Get().Clear();
}

SettingsGuard::~SettingsGuard()
{
    Config& config = Config::Get();
    config.VerboseInformation = m_verbose;
    config.ShowMachineStateOnLoad = m_showState;
    config.SubstitutePentagon128K = m_pentagon;
    config.AllowControllerOverrides = m_overrides;
    config.LateTimings = m_late;
    config.Issue2 = m_issue2;
}

std::shared_ptr<DataSource> MakeSource(std::span<const uint8_t> bytes, const std::string& name)
{
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), name);
    return source;
}

std::vector<uint8_t> ReadTestFile(const std::filesystem::path& path)
{
    std::vector<uint8_t> raw;
    if (!utils::ReadFile(path, raw))
        return {};
    if (path.extension() != ".gz")
        return raw;

    // The gzip wrapper, with a cap well above any snapshot.
    constexpr size_t kCap = 1u << 24;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    std::vector<uint8_t> out(1u << 16);
    stream.next_in = raw.data();
    stream.avail_in = static_cast<uInt>(raw.size());
    int result = Z_OK;
    size_t produced = 0;
    while (result == Z_OK)
    {
        if (produced == out.size())
        {
            if (out.size() >= kCap)
                break;
            out.resize(out.size() * 2);
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        result = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    out.resize(produced);
    return out;
}

std::string SHA1(std::span<const uint8_t> bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    std::string text;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i)
    {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    // Grown first and copied after: GCC 12 misreads an insert at the end of a short vector as an
    // out-of-bounds copy at -O3.
    const size_t old_size = out.size();
    out.resize(old_size + bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(old_size));
}

std::vector<uint8_t> SNAImage::Build() const
{
    std::vector<uint8_t> out(27, 0);
    out[0] = i;
    PutWord(out, 1, hl2);
    PutWord(out, 3, de2);
    PutWord(out, 5, bc2);
    PutWord(out, 7, af2);
    PutWord(out, 9, hl);
    PutWord(out, 11, de);
    PutWord(out, 13, bc);
    PutWord(out, 15, iy);
    PutWord(out, 17, ix);
    out[19] = interrupt;
    out[20] = r;
    PutWord(out, 21, af);
    PutWord(out, 23, sp);
    out[25] = im;
    out[26] = border;
    Append(out, ram);
    return out;
}

std::vector<uint8_t> Z80Header::Build() const
{
    std::vector<uint8_t> out(30, 0);
    out[0] = a;
    out[1] = f;
    PutWord(out, 2, bc);
    PutWord(out, 4, hl);
    PutWord(out, 6, pc);
    PutWord(out, 8, sp);
    out[10] = i;
    out[11] = r;
    out[12] = flags;
    PutWord(out, 13, de);
    PutWord(out, 15, bc2);
    PutWord(out, 17, de2);
    PutWord(out, 19, hl2);
    out[21] = a2;
    out[22] = f2;
    PutWord(out, 23, iy);
    PutWord(out, 25, ix);
    out[27] = iff1;
    out[28] = iff2;
    out[29] = byte29;
    return out;
}

std::vector<uint8_t> Z80Extra::Build(Z80Header header) const
{
    header.pc = 0;
    std::vector<uint8_t> out = header.Build();
    out.resize(32 + static_cast<size_t>(length), 0);
    PutWord(out, 30, length);
    PutWord(out, 32, pc);
    out[34] = hardware;
    out[35] = port7ffd;
    out[36] = if1Paged;
    out[37] = flags37;
    if (length >= 26)
    {
        PutWord(out, 55, tLow);
        out[57] = tHigh;
    }
    if (length == 55)
        out[86] = port1ffd;
    if (pad && out.size() < 86)
        out.resize(86, 0);
    return out;
}

std::vector<uint8_t> CompressED(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < bytes.size())
    {
        size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < 255)
            ++run;
        if (run >= 5 || (bytes[i] == 0xED && run >= 2))
        {
            out.insert(out.end(), {0xED, 0xED, static_cast<uint8_t>(run), bytes[i]});
            i += run;
            continue;
        }
        out.push_back(bytes[i]);
        // A single ED is followed by one literal byte so that it cannot start a run.
        if (bytes[i] == 0xED && i + 1 < bytes.size())
        {
            out.push_back(bytes[i + 1]);
            ++i;
        }
        ++i;
    }
    return out;
}

std::vector<uint8_t> Z80Block(uint8_t page, std::span<const uint8_t> page_bytes, bool compress)
{
    std::vector<uint8_t> data = compress
                                    ? CompressED(page_bytes)
                                    : std::vector<uint8_t>(page_bytes.begin(), page_bytes.end());
    const uint16_t length = compress ? static_cast<uint16_t>(data.size()) : 0xFFFF;
    std::vector<uint8_t> out = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                page};
    Append(out, data);
    return out;
}

} // namespace snaptest
