#include "snapshots/SnapshotWriterSP.h"

#include <span>

#include "foundation/ModelTraits.h"
#include "models/Speccy.h"
#include "snapshots/SnapshotBytes.h"
#include "snapshots/SnapshotHost.h"

SnapshotWriterSP::SnapshotWriterSP(SnapshotHost& host) : SnapshotWriter(host, FileType::sp) {}

TQError SnapshotWriterSP::Write()
{
    Speccy* speccy = dynamic_cast<Speccy*>(m_host.GetMachine());
    if (speccy == nullptr)
        return TQError::not_supported;
    if (speccy->Has7FFDPort())
        return TQError::unsupported_hardware;

    const auto length = static_cast<uint16_t>(Traits(speccy->GetModel()).ram_kb * 1024u);
    const tolz80::Z80& cpu = speccy->GetZ80();
    std::vector<uint8_t>& header = AppendZeroBlock(kHeaderSize);
    header[0] = 'S';
    header[1] = 'P';
    PutWord(header, 2, length);
    PutWord(header, 4, 0x4000);
    PutWord(header, 6, cpu.BC());
    PutWord(header, 8, cpu.DE());
    PutWord(header, 10, cpu.HL());
    PutWord(header, 12, cpu.AF());
    PutWord(header, 14, cpu.IX());
    PutWord(header, 16, cpu.IY());
    PutWord(header, 18, cpu.BC2());
    PutWord(header, 20, cpu.DE2());
    PutWord(header, 22, cpu.HL2());
    PutWord(header, 24, cpu.AF2());
    header[26] = cpu.VisibleR();
    header[27] = cpu.I;
    PutWord(header, 28, cpu.SP());
    PutWord(header, 30, cpu.PC);
    header[34] = speccy->GetLastFEValue() & 0x07;
    const uint16_t status =
        static_cast<uint16_t>((cpu.IFF1 ? 0x01 : 0) | (cpu.IFF2 ? 0x04 : 0) |
                              (cpu.IM == 0 ? 0x08 : 0) | (cpu.IM == 2 ? 0x02 : 0) | 0x20);
    PutWord(header, 36, status);

    const std::vector<uint8_t>& ram = speccy->GetRAM();
    if (ram.size() >= length)
        AppendBlock(ram.data(), length);
    return TQError::ok;
}
