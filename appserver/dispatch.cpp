/*
 * Checks a decoded request step by step and runs one data module method for it, turning every
 * std::exception on the way into a failure reply paired with a CallOutcome. The table in Methods()
 * drives the checks: Handle finds the method's entry there, CheckArguments compares the arguments
 * with it, and only then does Run unpack them by position. A new method therefore needs both a
 * table entry and a branch in Run.
 */
#include "appserver/dispatch.h"

#include <exception>

#include "appserver/faults.h"
#include "appserver/tables.h"
#include "db/connection.h"

namespace appserver {
namespace {

using plat::Variant;

enum class ArgKind { Text, Bool, DeltaOrNull, Packet };

struct MethodSpec {
    const char* name;
    std::vector<ArgKind> args;
};

// Built once on first use and never changed, so the pointer that Handle keeps into it stays valid.
// The kinds stand in the order in which Run reads the arguments.
const std::vector<MethodSpec>& Methods() {
    using enum ArgKind;
    static const std::vector<MethodSpec> methods = {
        {"GetDados", {Text, Text}},
        {"SetDadosFornNovo", {Text, Text, DeltaOrNull, DeltaOrNull, DeltaOrNull, Text, Bool}},
        {"GetVdLogin", {Text, Text}},
        {"SetSenhaForn", {Packet, Text, Text}},
    };
    return methods;
}

bool Fits(const Variant& value, ArgKind kind) {
    switch (kind) {
        case ArgKind::Text: return value.kind() == Variant::Kind::String;
        case ArgKind::Bool: return value.kind() == Variant::Kind::Bool;
        case ArgKind::DeltaOrNull: return value.IsNull() || value.IsDelta();
        case ArgKind::Packet: return value.IsPacket();
    }
    return false;
}

const char* KindText(ArgKind kind) {
    switch (kind) {
        case ArgKind::Text: return "texto";
        case ArgKind::Bool: return "booleano";
        case ArgKind::DeltaOrNull: return "Null ou um conjunto de alterações";
        case ArgKind::Packet: return "um pacote de dados";
    }
    return "";
}

void CheckArguments(const MethodSpec& spec, const std::vector<Variant>& args) {
    // The count is settled first, because the loop below indexes spec.args by the position in
    // args.
    if (args.size() != spec.args.size())
        throw RequestError(std::string(spec.name) + " espera " + std::to_string(spec.args.size()) +
                           " argumentos, recebeu " + std::to_string(args.size()));
    // Stops at the first misfit and counts from 1 in the message: a Bool at index 2 of
    // SetDadosFornNovo is reported as argument 3.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!Fits(args[i], spec.args[i]))
            throw RequestError(std::string(spec.name) + ": o argumento " + std::to_string(i + 1) + " deve ser " +
                               KindText(spec.args[i]));
}

// Relies on CheckArguments having passed: the indexes into a and the AsString and AsBool calls are
// not checked again here. The last else takes any name not tested before it, which is SetSenhaForn
// as long as the table holds these four methods.
Variant Run(DadosFornInternetModule& module, const wire::Request& request) {
    const std::string& method = request.method;
    const std::vector<Variant>& a = request.args;
    // A sending key stands for a change log; the other methods carry none.
    if (!request.sending.empty() && method != "SetDadosFornNovo")
        throw RequestError("A chave de envio (\"sending\") só vale para SetDadosFornNovo");
    if (method == "GetDados") return module.GetDados(a[0].AsString(), a[1].AsString());
    if (method == "GetVdLogin") return module.GetVdLogin(a[0].AsString(), a[1].AsString());
    if (method == "SetDadosFornNovo")
        module.SetDadosFornNovo(a[0].AsString(), a[1].AsString(), a[2], a[3], a[4], a[5].AsString(), a[6].AsBool(),
                                request.sending);
    else
        module.SetSenhaForn(a[0], a[1].AsString(), a[2].AsString());
    // Both setters return nothing, so their success reply carries a Null payload.
    return Variant::Null();
}

}  // namespace

Variant Dispatch(DadosFornInternetModule& module, const wire::Request& request) { return Handle(module, request).reply; }

std::vector<std::string> MethodNames() {
    std::vector<std::string> names;
    for (const MethodSpec& m : Methods()) names.emplace_back(m.name);
    return names;
}

Answer Handle(DadosFornInternetModule& module, const wire::Request& request) {
    const auto fail = [](const std::exception& e, CallOutcome how) { return Answer(FailureReply(e.what()), how); };
    try {
        if (request.server != kServerName) throw RequestError("Servidor desconhecido: " + request.server);
        const MethodSpec* spec = nullptr;
        for (const MethodSpec& m : Methods())
            if (request.method == m.name) spec = &m;
        if (!spec) throw RequestError("Método desconhecido: " + request.method);
        CheckArguments(*spec, request.args);
        audit::CheckOperatorName(request.operatorName);
        // Comes after all the checks above, so a request they refuse does not use up a configured
        // "start" fault.
        faults::At(request.method, "start");
        // The module keeps the caller between calls, so it is set anew before each Run; otherwise
        // the audit would name the previous request's operator.
        module.SetCaller({request.operatorName, request.peer, request.clientSubject});
        return Answer(SuccessReply(Run(module, request)), CallOutcome::Ok);
    } catch (const RecordConflict& e) {
        // Handlers are tried from top to bottom, so the specific types must stay above
        // std::exception, which would otherwise take them all and report Failed.
        return fail(e, CallOutcome::Conflict);
    } catch (const RequestError& e) {
        return fail(e, CallOutcome::Refused);
    } catch (const db::TransactionConflict& e) {
        return fail(e, CallOutcome::Conflict);
    } catch (const db::DuplicateKey& e) {
        return fail(e, CallOutcome::Conflict);
    } catch (const db::Error& e) {
        return fail(e, CallOutcome::DatabaseError);
    } catch (const std::exception& e) {
        return fail(e, CallOutcome::Failed);
    }
}

}  // namespace appserver
