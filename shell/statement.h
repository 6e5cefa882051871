#pragma once
// Reading and reshaping the text of the local lookups' statements, for the
// query component: no value ever enters the text, parameters stay bound.
//
// FoldSwitches: the lookups take a switch parameter compared with a text
// literal ("(NRINSJURFORN = :P_NRINSJURFORN OR :P_TNRINSJURFORN = 'T')").
// A database cannot use an index for such an OR, so a single lookup would
// read the whole table. Once the switch's value is known, the comparison's
// truth is known too: it is replaced by that truth and the AND/OR/NOT
// around it simplified, which leaves "(NRINSJURFORN = :P_NRINSJURFORN)" for
// a lookup and no WHERE at all for the full list. The rows are exactly the
// same; only the plan changes.
//
// SplitOrderBy: a statement that ends in "ORDER BY <column>" can be read a
// page at a time, keyed by that column.
#include <functional>
#include <optional>
#include <string>

namespace sqltext {

// The value of a parameter (name without the colon, letter case ignored),
// nullptr when it was not given: such a comparison is left alone.
using ParamValue = std::function<const std::string*(const std::string& name)>;

// The statement with every "<param> = '<literal>'" (either order) of its
// WHERE clauses folded; the text unchanged when nothing folds or the text
// is not understood.
std::string FoldSwitches(const std::string& sql, const ParamValue& valueOf);

struct Ordered {
    std::string body;     // the statement without its ORDER BY
    std::string column;   // the order column's name, qualifier and quotes dropped
};
// Set when the statement ends in "ORDER BY <column> [ASC]" (an optional
// table qualifier, an optional ";"), with nothing else after it.
std::optional<Ordered> SplitOrderBy(const std::string& sql);

}  // namespace sqltext
