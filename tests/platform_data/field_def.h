/*
 * Builds a plat::FieldDef in a single call for tests; only the name is required, and flags left
 * out are passed on as nullopt rather than as 0.
 */
#pragma once
#include <optional>
#include <string>

#include "platform/variant.h"

namespace test_support {

// A field definition; the rest keeps its defaults.
inline plat::FieldDef Def(std::string name, plat::FieldType type = plat::FieldType::String, int size = 0,
                          std::optional<unsigned> flags = std::nullopt, bool key = false, std::string origin = {}) {
    plat::FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    def.flags = flags;
    def.key = key;
    def.origin = std::move(origin);
    return def;
}

}  // namespace test_support
