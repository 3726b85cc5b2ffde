#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/NameTables.h"
#include "foundation/TQError.h"

// What a model's BASIC ROM offers the tools, the scripts and the keyboard spooler: text to and
// from its tokens, its error reports, and listings of the program and variables in memory. A model
// hands it out through Machine::GetBASIC; one without a BASIC hands out none.
class MachineBASIC
{
public:
    virtual ~MachineBASIC() = default;

    // The model whose BASIC the ROM runs, which decides the tokens and the program files: a ZX80
    // fitted with the 8K ROM runs the ZX81's.
    virtual MachineModel GetBASICModel() const = 0;
    virtual TQError TokeniseIntoBASIC(const std::string& text,
                                      std::vector<uint8_t>& bytes) const = 0;
    virtual TQError ExpandBASICCommand(const std::string& text, std::string& expanded) const = 0;
    // The report the ROM shows now, for a ROM whose reports the spooler passes on; empty for none.
    virtual std::optional<std::string> GetBASICErrorReport() const { return std::nullopt; }
    virtual bool IsValidErrorCode(uint8_t code) const = 0;
    virtual std::string GetErrorText(uint8_t code) const = 0;
    virtual TQError DumpUserVariables(std::vector<std::string>& /*lines*/) const
    {
        return TQError::not_supported;
    }
    virtual TQError DumpBASICArea(std::vector<std::pair<uint32_t, std::string>>& lines) const = 0;
};
