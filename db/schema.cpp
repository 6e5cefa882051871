/*
 * Creates the tables shared by the callers of this code, plus whatever tables a caller adds, and
 * fills the shared ones with demo rows. One SQL text serves both database kinds, with column types
 * rewritten for PostgreSQL just before it runs. The demo data lives in constant arrays that drive
 * the deletes, the inserts and the code lists alike, so a row added to an array reaches all of
 * them. Tables must exist before demo rows go in, so seeding runs the schema step first, in a
 * transaction of its own.
 */
#include "db/schema.h"

#include <regex>
#include <string>
#include <vector>

namespace db {
namespace {

using plat::Variant;

// Every statement carries IF NOT EXISTS, so running this on each start is harmless. It also means
// that a changed column here never reaches a table that already exists; such a change needs the
// upgrade step of CreateSchema. No foreign keys are declared between these tables.
constexpr const char* kSharedTables = R"sql(
CREATE TABLE IF NOT EXISTS FILIAL (
  CDFILIAL     VARCHAR(4) PRIMARY KEY,
  CDFILCENTCMP VARCHAR(4) NULL,
  NMFILIAL     VARCHAR(40)
);
CREATE TABLE IF NOT EXISTS FORNECEDOR (
  CDFORNECED   VARCHAR(21) PRIMARY KEY,
  IDTPIJURFORN VARCHAR(1),
  NRINSJURFORN VARCHAR(20),
  NMRAZSOCFORN VARCHAR(100),
  NMFANTFORN   VARCHAR(40)
);
CREATE INDEX IF NOT EXISTS FORNECEDOR_NRINSJURFORN ON FORNECEDOR (NRINSJURFORN);
CREATE TABLE IF NOT EXISTS OPERADOR (
  CDOPERADOR VARCHAR(12) PRIMARY KEY,
  NMOPERADOR VARCHAR(40)
);
)sql";

// PostgreSQL: the functions that the statements of both sides use. NVLSTR
// is the null-replacing function of the client's branch query; LOWER_LATIN1
// folds letter case exactly as the client does (ASCII and the accented
// capitals of Latin-1), whatever the database's locale would do. On SQLite
// every connection registers them (db/sqlite.cpp).
constexpr const char* kPostgresFunctions = R"sql(
CREATE OR REPLACE FUNCTION NVLSTR(a VARCHAR, b VARCHAR) RETURNS VARCHAR
  LANGUAGE SQL IMMUTABLE AS $$ SELECT COALESCE(a, b) $$;
CREATE OR REPLACE FUNCTION LOWER_LATIN1(t VARCHAR) RETURNS VARCHAR
  LANGUAGE SQL IMMUTABLE STRICT AS $$
  SELECT translate(t, 'ABCDEFGHIJKLMNOPQRSTUVWXYZÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŸ',
                      'abcdefghijklmnopqrstuvwxyzàáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ') $$;
)sql";

// Two server processes starting at once on one PostgreSQL database would
// otherwise race to create the same tables.
constexpr const char* kPostgresSchemaLock = "SELECT pg_advisory_xact_lock(940100)";

// Table definitions as the kind takes them.
std::string TablesFor(Kind kind, const std::string& sql) {
    if (kind == Kind::SQLite) return sql;
    // The "C" collation compares text byte by byte, as SQLite does by default, so sorting and
    // ranges do not depend on the server's locale. "CDFILIAL VARCHAR(4) PRIMARY KEY" becomes
    // "CDFILIAL VARCHAR(4) COLLATE "C" PRIMARY KEY". Only capitals with a plain number in the
    // parentheses match: a caller's "varchar(4)" or "TEXT" column keeps the database's collation.
    return std::regex_replace(sql, std::regex(R"(VARCHAR\((\d+)\))"), "VARCHAR($1) COLLATE \"C\"");
}

// A text column value; nullptr stands for NULL.
Variant Text(const char* value) { return value ? Variant(value) : Variant::Null(); }

struct Branch {
    const char* code;
    // May be nullptr, which is stored as NULL; the other two fields are set in every row.
    const char* central;
    const char* name;
};
// The rows cover three cases: no central branch, a central that is in the list (0002 points to
// 0001), and one that is not (0003 points to 0099). A foreign key on CDFILCENTCMP would reject the
// last.
constexpr Branch kBranches[] = {
    {"0001", nullptr, "Matriz - Central de Compras"},
    {"0002", "0001", "Filial Campinas"},
    {"0003", "0099", "Filial Recife"},
};

struct Supplier {
    const char* code;
    const char* type;
    const char* inscription;
    const char* companyName;
    const char* tradeName;
};
// Codes must stay unique, since CDFORNECED is the primary key, and PostgreSQL rejects a text
// longer than its column. Inscriptions are text, not numbers: F00010 starts with a zero that a
// number would lose, and F00019 and F00020 contain letters.
constexpr Supplier kSuppliers[] = {
    {"F00001", "J", "12345678000195", "Atacado Central Distribuidora de Alimentos Ltda", "Atacado Central"},
    {"F00002", "J", "23456789000106", "Comercial Andrade e Filhos Importação e Exportação de Bebidas S.A.",
     "Andrade Bebidas"},
    {"F00003", "J", "34567890000117", "Distribuidora Boa Vista Ltda", "Boa Vista"},
    {"F00004", "J", "45678901000128", "Delta Embalagens Industriais Ltda", "Delta Embalagens"},
    {"F00005", "J", "56789012000139", "Laticínios Serra Azul Ltda", "Serra Azul"},
    {"F00006", "J", "67890123000140", "Epsilon Tecnologia em Automação Comercial Ltda", "Epsilon Automação"},
    {"F00007", "J", "78901234000151", "Frigorífico Campo Verde S.A.", "Campo Verde"},
    {"F00008", "J", "89012345000162", "Gráfica e Editora Horizonte Ltda", "Horizonte Gráfica"},
    {"F00009", "J", "90123456000173", "Indústria de Papéis Ipê Ltda", "Papéis Ipê"},
    {"F00010", "J", "01234567000184", "Jequitibá Madeiras e Ferragens Ltda", "Jequitibá Madeiras"},
    {"F00011", "J", "11222333000144", "Kappa Química Industrial Ltda", "Kappa Química"},
    {"F00012", "J", "22333444000155", "Limpamax Produtos de Limpeza Ltda", "Limpamax"},
    {"F00013", "J", "33444555000166", "Moinho Santa Clara Ltda", "Moinho Santa Clara"},
    {"F00014", "J", "44555666000177", "Nova Era Confecções Ltda", "Nova Era"},
    {"F00015", "J", "55666777000188", "Ômega Utilidades Domésticas Ltda", "Ômega Utilidades"},
    {"F00016", "J", "66777888000199", "Panificadora Pão Dourado Ltda", "Pão Dourado"},
    {"F00017", "J", "77888999000100", "Química Rio Claro S.A.", "Rio Claro Química"},
    {"F00018", "J", "88999000000111", "Sabor do Campo Conservas Ltda", "Sabor do Campo"},
    {"F00019", "J", "AB345678000195", "Trópico Importadora Ltda", "Trópico Import"},
    {"F00020", "J", "CD987654000110", "Ultra Frios Comércio de Congelados Ltda", "Ultra Frios"},
    {"F00021", "F", "12345678901", "João da Silva Pereira", "João Pereira"},
    {"F00022", "F", "23456789012", "Maria Aparecida Santos", "Maria Santos"},
    {"F00023", "F", "34567890123", "José Carlos Oliveira", "Zé Carlos Hortifrúti"},
    {"F00024", "F", "45678901234", "Ana Beatriz Costa", "Bia Doces"},
    {"F00025", "F", "56789012345", "Pedro Henrique Almeida", "Pedro Fretes"},
    {"F00026", "F", "67890123456", "Luciana Ferreira Gomes", "Lu Artesanatos"},
    {"F00027", "F", "78901234567", "Marcos Vinícius Ramos", "Ramos Ovos Caipiras"},
    {"F00028", "F", "89012345678", "Sérgio Augusto Barros", "Barros Mel"},
    {"F00029", "O", "123456789", "Cooperativa Agrícola Vale do Sol", "Coop Vale do Sol"},
    {"F00030", "O", "9876543210", "Associação dos Produtores de Leite", "Aprol"},
    {"F00031", "O", "5551234567", "Sindicato Rural de Itapema", "Sindicato Itapema"},
    {"F00032", "O", "112233445566", "Fundação Amigos da Terra", "Amigos da Terra"},
    {"F00033", "O", "246813579", "Instituto Verde Vida", "Verde Vida"},
    {"F00034", "I", "1020304050", "Prefeitura Municipal de Águas Claras", "Pref. Águas Claras"},
    {"F00035", "I", "607080901", "Consórcio Intermunicipal de Saúde", "CIS Saúde"},
    {"F00036", "I", "135792468", "Autarquia de Água e Esgoto", "SAAE"},
    {"F00037", "I", "864209753", "Empresa Pública de Transportes", "EPTrans"},
    {"F00038", "I", "111222333444", "Companhia Estadual de Abastecimento", "CEAB"},
    {"F00039", "X", "999888777", "Exterior Trading Company Limited", "Exterior Trading"},
    {"F00040", "J", "10203040000150", "Zênite Suprimentos para Escritório Ltda", "Zênite Suprimentos"},
};

struct Operator {
    const char* code;
    const char* name;
};
// Each code fills the 12 characters of CDOPERADOR, leading zeros included.
constexpr Operator kOperators[] = {
    {"000000000001", "Ana Paula Ribeiro"},  {"000000000002", "Bruno Carvalho"},
    {"000000000003", "Carla Menezes"},      {"000000000004", "Diego Fontes"},
    {"000000000005", "Elisa Tavares"},      {"000000000006", "Fábio Nogueira"},
    {"000000000007", "Gabriela Pires"},     {"000000000008", "Henrique Lopes"},
    {"000000000009", "Isabela Moura"},      {"000000000010", "João Batista Rocha"},
    {"000000000011", "Karina Assunção"},    {"000000000012", "Lucas Teixeira"},
};

}  // namespace

// Everything happens in one transaction, so an exception at any step, the upgrade included, skips
// the commit. The upgrade finds all tables and functions in place.
void CreateSchema(Connection& db, std::string_view ownTables, const std::function<void(Connection&)>& upgrade) {
    Transaction transaction(db);
    // Must come before the first CREATE. PostgreSQL holds this lock until the transaction ends, so
    // a second process waits here and then finds the tables made. The session's lock_timeout
    // bounds the wait, which then ends in a TransactionConflict.
    if (db.Kind() == Kind::PostgreSQL) db.Exec(kPostgresSchemaLock);
    db.Exec(TablesFor(db.Kind(), std::string(kSharedTables) + std::string(ownTables)));
    // These come after the tables, so on a new PostgreSQL database ownTables cannot use them, for
    // example in an index on LOWER_LATIN1.
    if (db.Kind() == Kind::PostgreSQL) db.Exec(kPostgresFunctions);
    // Calling an empty std::function would throw, and a caller may have nothing to upgrade.
    if (upgrade) upgrade(db);
    transaction.Commit();
}

// Table and column names go into the SQL as they are, so they must come from the code, never from
// input; only the values are bound. Values must match the columns in number and order. For
// OPERADOR with two columns the text is "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES (?,
// ?)".
void InsertRow(Connection& db, const std::string& table, const std::vector<std::string>& columns,
               const std::vector<Variant>& values) {
    std::string names, marks;
    for (const std::string& c : columns) {
        names += (names.empty() ? "" : ", ") + c;
        marks += marks.empty() ? "?" : ", ?";
    }
    db.Prepare("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")").BindAll(values).Run();
}

// Opens no transaction itself: call it inside one, or a failure midway leaves demo rows deleted.
// Rows are matched by code alone, so edits to a demo row are lost, while rows with other codes
// stay.
void ReplaceSharedDemoRows(Connection& db) {
    for (const Branch& b : kBranches) db.Prepare("DELETE FROM FILIAL WHERE CDFILIAL = ?").Bind(1, b.code).Run();
    for (const Supplier& s : kSuppliers) db.Prepare("DELETE FROM FORNECEDOR WHERE CDFORNECED = ?").Bind(1, s.code).Run();
    for (const Operator& o : kOperators) db.Prepare("DELETE FROM OPERADOR WHERE CDOPERADOR = ?").Bind(1, o.code).Run();
    // Plain inserts, which would break the primary key had the loops above not removed the same
    // codes first.
    for (const Branch& b : kBranches)
        InsertRow(db, "FILIAL", {"CDFILIAL", "CDFILCENTCMP", "NMFILIAL"}, {Text(b.code), Text(b.central), Text(b.name)});
    for (const Supplier& s : kSuppliers)
        InsertRow(db, "FORNECEDOR", {"CDFORNECED", "IDTPIJURFORN", "NRINSJURFORN", "NMRAZSOCFORN", "NMFANTFORN"},
               {Text(s.code), Text(s.type), Text(s.inscription), Text(s.companyName), Text(s.tradeName)});
    for (const Operator& o : kOperators)
        InsertRow(db, "OPERADOR", {"CDOPERADOR", "NMOPERADOR"}, {Text(o.code), Text(o.name)});
}

// Read from the array that seeding uses, so the list matches the seeded rows: 0001, 0002, 0003.
std::vector<std::string> DemoBranchCodes() {
    std::vector<std::string> codes;
    for (const Branch& b : kBranches) codes.emplace_back(b.code);
    return codes;
}

std::vector<std::string> DemoSupplierCodes() {
    std::vector<std::string> codes;
    for (const Supplier& s : kSuppliers) codes.emplace_back(s.code);
    return codes;
}

// The schema is committed before the rows are touched, so a failure while replacing them leaves
// the tables in place.
void SeedSharedDemo(Connection& db) {
    CreateSchema(db);
    Transaction transaction(db);
    ReplaceSharedDemoRows(db);
    transaction.Commit();
}

}  // namespace db
