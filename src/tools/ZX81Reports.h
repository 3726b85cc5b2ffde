#pragma once

#include <cstdint>
#include <string>

// The reports of the ZX80 and ZX81 ROMs, by report code (ERR_NR + 1).
namespace zx81utils
{

// Codes 0-9 ("OK" .. "STOP statement"); any other code gives "<Bad Error # " + the code + ">".
std::string ZX80ErrorText(uint8_t code);
// Codes 0-15 ("OK" .. "Empty program name"); any other code as above.
std::string ZX81ErrorText(uint8_t code);

} // namespace zx81utils
