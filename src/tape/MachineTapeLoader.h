#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TQError.h"

class CassetteDeck;
class Machine;

// What a model knows of the tapes its ROM loads: the command typed to load the deck's tape, what
// to clear away before that, and the BASIC programs a tape holds. A model offers it by deriving
// from it; GetTapeLoader finds it.
class MachineTapeLoader
{
public:
    virtual ~MachineTapeLoader() = default;

    // The text to type; empty for a model that has none.
    virtual std::optional<std::string> GetLoaderCommand(const CassetteDeck& deck) const = 0;
    // Clears what would load in the tape's place (the +3's disks) before the command is typed.
    virtual void PrepareForAutoLoad() {}
    virtual TQError
    DumpBASICFromTape(const CassetteDeck& /*deck*/,
                      std::vector<std::pair<uint32_t, std::string>>& /*lines*/) const
    {
        return TQError::not_supported;
    }
};

// The machine's tape loader; null for a model without one. The machine cannot name this layer's
// types, so the model's own derivation is asked.
MachineTapeLoader* GetTapeLoader(Machine& machine);
const MachineTapeLoader* GetTapeLoader(const Machine& machine);
