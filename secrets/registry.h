#pragma once
// The secrets of this process: typed passwords, their scrambled forms and
// digests, secret settings, and the columns that hold passwords. Whoever
// learns a secret registers it here; whoever writes a trace or a log asks
// here and prints "********" instead. Safe to use from any thread.
#include <string>

namespace secrets {

// A value never printed from now on. An empty value is never a secret:
// masking "" would hide every empty value.
void Register(const std::string& value);
bool IsSecret(const std::string& value);
// Forgets the values (the columns stay): a new operator session.
void ForgetValues();

// Columns whose values are secrets wherever they appear (dumps, packets in
// traces), e.g. the password columns. Names match without regard to the
// letter case of ASCII letters, as column names do.
void RegisterColumn(const std::string& name);
bool IsSecretColumn(const std::string& name);

}  // namespace secrets
