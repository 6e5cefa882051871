#pragma once
// Fault points for the fault tests. In a build with tests, the environment
// variable SUP_APPSERVER_FAULTS lists what the server does at named points
// of a method, each at most once per process:
//
//   SUP_APPSERVER_FAULTS="SetDadosFornNovo.applied=pause,GetDados.reply=cut"
//
//   pause  creates the file "paused-METHOD.POINT" in SUP_APPSERVER_FAULT_DIR
//          and waits until the file "release" appears there (at most 2 min),
//          so that a test can kill the server or act meanwhile;
//   cut    (point "reply" only) sends half of the reply frame and closes.
//
// Points: "start" (before the method runs), "applied" (SetDadosFornNovo:
// changes written, not committed), "committed" (after the commit, before the
// reply), "reply" (the reply frame). Without tests built, nothing happens.
#include <string>

namespace appserver::faults {

// Runs the fault configured for this point, if any.
void At(const std::string& method, const char* point);
// True once when the reply of this method is to be cut.
bool CutReply(const std::string& method);

}  // namespace appserver::faults
