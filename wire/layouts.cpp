/*
 * Builds the fixed field lists of the packets, each in a function-local static filled on the first
 * call and handed out by const reference, so callers share one list that lives as long as the
 * program. Small helpers make the plain string and float fields, and wrappers adjust a copy of one
 * where a field needs more.
 */
#include "wire/layouts.h"

namespace wire::layouts {
namespace {

using plat::FieldDef;
using plat::FieldType;

FieldDef Str(const char* name, int size) { return FieldDef{name, FieldType::String, size, std::nullopt, false, {}}; }
FieldDef Flt(const char* name) { return FieldDef{name, FieldType::Float, 0, std::nullopt, false, {}}; }

// Located by nothing and written by no automatic apply: the server writes them explicitly.
FieldDef NoFlags(FieldDef f) {
    // An explicit zero differs from the unset flags that Str and Flt leave.
    f.flags = 0u;
    return f;
}

// Changes its own copy, so it can wrap a Str call in place: Keyed(Str("CDFILIAL", 4)) is that same
// field with key set.
FieldDef Keyed(FieldDef f) {
    f.key = true;
    return f;
}

}  // namespace

const std::vector<FieldDef>& DadosFornInternet() {
    static const std::vector<FieldDef> fields = {
        Str("IDNPERMANCOTINT", 1),
        NoFlags(Str("DSEMAILPEDCOLFO", 100)),
        NoFlags(Str("DSMAILPEDCOLCOP", 100)),
        NoFlags(Str("CDSENHAFOR", 10)),
        NoFlags(Flt("VRPERVARPREC")),
        Str("CDOPERGESTOR", 12),
        Str("NRTELSUPORTEFOR", 25),
        Str("DSEMAILPGTOFOR", 200),
        Str("DSEMAILAFFOR", 200),
        Keyed(Str("CDFORNECED", 21)),
        Str("CDFORNERELACAF", 21),
        Str("NMOPERGESTOR", 40),
        Flt("VRPERVARDESCPREC"),
    };
    return fields;
}

const std::vector<FieldDef>& Portal() {
    static const std::vector<FieldDef> fields = {
        Keyed(Str("CDFORNECED", 21)), Keyed(Str("DSLOGINECO", 200)), Str("IDACESSOCOT", 10), Str("IDACESSOAF", 10),
        Str("IDACESSOCR", 10),        Str("CDSENHAWEB", 200),        Str("DSEMAILECO", 200),
    };
    return fields;
}

const std::vector<FieldDef>& Parametros() {
    static const std::vector<FieldDef> fields = [] {
        std::vector<FieldDef> f = {
            Str("IDPERMVISUDADOSFORN", 1), Str("DSLINKFALECONOSCO", 200), Str("DSLINKAUXILIAR", 200),
            Str("DSNOMELINKAUX", 100),     Keyed(Str("CDFILIAL", 4)),
        };
        // Goes by position: index 1 is DSLINKFALECONOSCO, so a field inserted before it would take
        // the origin instead.
        f[1].origin = "PARAMGERALECOMMERCE.DSLINKFALECONOSCO";
        return f;
    }();
    return fields;
}

const std::vector<FieldDef>& Fornecedores() {
    static const std::vector<FieldDef> fields = {
        Str("CDFORNECED", 21),   Str("IDTPIJURFORN", 1), Str("NRINSJURFORN", 20),
        Str("NMRAZSOCFORN", 40), Str("NMFANTFORN", 40),  Str("DSLOGINECO", 200),
    };
    return fields;
}

}  // namespace wire::layouts
