#pragma once
// Turns one decoded request into one reply value: checks the server name,
// the method, the number and kinds of its arguments and the operator name
// (appserver/audit.h), runs the method and
// wraps its outcome as the client sees it: Array[true, payload] or
// Array[false, message]. Never throws for anything the request holds.
#include "appserver/datamodule.h"
#include "appserver/reply.h"
#include "wire/framing.h"

namespace appserver {

plat::Variant Dispatch(DadosFornInternetModule& module, const wire::Request& request);
// The same, with what became of the call (the server's counters).
Answer Handle(DadosFornInternetModule& module, const wire::Request& request);
// The methods it answers, by name.
std::vector<std::string> MethodNames();

}  // namespace appserver
