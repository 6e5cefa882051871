#pragma once
// Checks shared by the records of the screen.
#include "platform/controls.h"

class TfrmDadosFornInternetNovo;

namespace records {

// The link of the parameters panel and its description are both empty or
// both given; refuses the post otherwise ("Detalhes" or "Descricao").
void CheckLinkAndDescription(TfrmDadosFornInternetNovo& screen);

// Gives the focus back to a control after a refusal, when it is enabled and
// can take it; never raises, so that the refusal is what travels on.
void FocusBack(plat::TWinControl& control);

}  // namespace records
