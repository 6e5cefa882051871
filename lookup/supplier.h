#pragma once
// The supplier the screen works for. A successful identification sets it and
// a failed one clears it; nothing else does. Every server call and every post
// carries it, whatever row a lookup query happens to stand on (the search
// list reopens the supplier query over the whole table).
#include <string>

struct IdentifiedSupplier {
    std::string code;          // CDFORNECED
    std::string inscription;   // NRINSJURFORN as stored
    std::string fantasyName;   // NMFANTFORN
};
