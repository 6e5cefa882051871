#pragma once
#include "platform/dataset.h"

namespace Procurar {
// Lets the operator find a record: asks for a column and a value and moves
// to the first record whose column starts with it (letter case ignored).
void Procura(plat::TDataSet& dataSet);
}
