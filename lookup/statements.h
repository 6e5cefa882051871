#pragma once
// The statements of the screen's local lookups, as the layout assigns them to
// its queries (screen/layout.cpp). Tests and benchmarks that run a lookup's
// statement take it from here, so that they run the text the screen runs.
namespace lookup_sql {

// qryCentralDeCompras: the central purchasing branch that a branch buys
// through (itself when it names none), only when that branch is registered.
inline constexpr const char* kCentralDeCompras =
    "SELECT CAST(NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS VARCHAR(4)) AS CDFILIAL "
    "FROM FILIAL, FILIAL FILCENT "
    "WHERE FILIAL.CDFILIAL = :P_CDFILIAL AND "
    "NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FILCENT.CDFILIAL";
// The same on the other kinds of database the class library knows.
inline constexpr const char* kCentralDeComprasOracle =
    "SELECT NVL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS CDFILIAL "
    "FROM FILIAL, FILIAL FILCENT "
    "WHERE FILIAL.CDFILIAL = :P_CDFILIAL AND "
    "NVL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FILCENT.CDFILIAL";
inline constexpr const char* kCentralDeComprasMssql =
    "SELECT ISNULL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS CDFILIAL "
    "FROM FILIAL, FILIAL FILCENT "
    "WHERE FILIAL.CDFILIAL = :P_CDFILIAL AND "
    "ISNULL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FILCENT.CDFILIAL";

// qryPesqFornecedor: one supplier by its inscription, or (P_TNRINSJURFORN =
// 'T') every supplier, for the search list.
inline constexpr const char* kPesqFornecedor =
    "SELECT IDTPIJURFORN, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, CDFORNECED "
    "FROM FORNECEDOR "
    "WHERE (NRINSJURFORN = :P_NRINSJURFORN OR :P_TNRINSJURFORN = 'T') "
    "ORDER BY NRINSJURFORN";

// qryPesqOperador: one operator by code, or (P_TCDOPERADOR = 'T') every one.
inline constexpr const char* kPesqOperador =
    "SELECT CDOPERADOR, NMOPERADOR FROM OPERADOR "
    "WHERE ((CDOPERADOR = :P_CDOPERADOR) OR (:P_TCDOPERADOR = 'T')) "
    "ORDER BY CDOPERADOR";

}  // namespace lookup_sql
