/*
 * Takes the column and value from the host's find dialog and reports a search that matches
 * nothing.
 */
#include "shell/procurar.h"

#include "platform/host.h"

namespace Procurar {

void Procura(plat::TDataSet& dataSet) {
    const auto request = plat::Host().AskFind(dataSet);
    if (!request) return;   // the operator cancelled
    // An empty dataset skips Locate and gets the same message as a failed search.
    const bool found = !dataSet.IsEmpty() &&
                       dataSet.Locate(request->fieldName, plat::Variant(request->value),
                                      plat::loCaseInsensitive | plat::loPartialKey);
    if (!found) {
        plat::MessageDlg("Registro não encontrado.", plat::TMsgDlgType::mtInformation, plat::mbOK, 0);
    }
}

}  // namespace Procurar
