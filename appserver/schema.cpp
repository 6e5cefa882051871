#include "appserver/schema.h"

#include <openssl/evp.h>

#include <cstdio>
#include <regex>

namespace appserver {
namespace {

using plat::Variant;

constexpr const char* kSchema = R"sql(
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
CREATE TABLE IF NOT EXISTS FORNINTERNET (
  CDFORNECED       VARCHAR(21) PRIMARY KEY,
  IDNPERMANCOTINT  VARCHAR(1),
  DSEMAILPEDCOLFO  VARCHAR(100),
  DSMAILPEDCOLCOP  VARCHAR(100),
  CDSENHAFOR       VARCHAR(255),   -- an Argon2id hash (appserver/secrets.h)
  VRPERVARPREC     DOUBLE PRECISION,
  CDOPERGESTOR     VARCHAR(12),
  NRTELSUPORTEFOR  VARCHAR(25),
  DSEMAILPGTOFOR   VARCHAR(200),
  DSEMAILAFFOR     VARCHAR(200),
  CDFORNERELACAF   VARCHAR(21),
  VRPERVARDESCPREC DOUBLE PRECISION
);
CREATE TABLE IF NOT EXISTS FORNPORTAL (
  CDFORNECED    VARCHAR(21) NOT NULL,
  DSLOGINECO    VARCHAR(200) NOT NULL,
  IDACESSOCOT   VARCHAR(10),
  IDACESSOAF    VARCHAR(10),
  IDACESSOCR    VARCHAR(10),
  CDSENHAWEB    VARCHAR(200),
  DSEMAILECO    VARCHAR(200),
  DSSENHAWEBMD5 VARCHAR(255),      -- an Argon2id hash of the digest
  PRIMARY KEY (CDFORNECED, DSLOGINECO)
);
CREATE TABLE IF NOT EXISTS PARAMGERALECOMMERCE (
  CDFILIAL            VARCHAR(4) PRIMARY KEY,
  IDPERMVISUDADOSFORN VARCHAR(1),
  DSLINKFALECONOSCO   VARCHAR(200),
  DSLINKAUXILIAR      VARCHAR(200),
  DSNOMELINKAUX       VARCHAR(100)
);
-- Who changed which login's password or access flags, and when.
CREATE TABLE IF NOT EXISTS AUDITACESSOPORTAL (
  DTALTERACAO  VARCHAR(30) NOT NULL,
  NMOPERADOR   VARCHAR(100),
  DSORIGEM     VARCHAR(60),
  NMMETODO     VARCHAR(30),
  CDFORNECED   VARCHAR(21),
  DSLOGINECO   VARCHAR(200),
  DSALTERACAO  VARCHAR(200)
);
)sql";

// PostgreSQL: the functions that the statements of both sides use. NVLSTR
// is the null-replacing function of the client's branch query; LOWER_LATIN1
// folds letter case exactly as the client does (ASCII and the accented
// capitals of Latin-1), whatever the database's locale would do.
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

// The schema as the kind takes it. On PostgreSQL, texts compare and sort by
// their bytes (collation "C"), as SQLite does, whatever locale the database
// was created with.
std::string SchemaFor(DbKind kind) {
    if (kind == DbKind::SQLite) return kSchema;
    return std::regex_replace(kSchema, std::regex(R"(VARCHAR\((\d+)\))"), "VARCHAR($1) COLLATE \"C\"");
}

// A text column value; nullptr stands for NULL.
Variant Text(const char* value) { return value ? Variant(value) : Variant::Null(); }

void Insert(Database& db, const std::string& table, const std::vector<std::string>& columns,
            const std::vector<Variant>& values) {
    std::string names, marks;
    for (const std::string& c : columns) {
        names += (names.empty() ? "" : ", ") + c;
        marks += marks.empty() ? "?" : ", ?";
    }
    db.Prepare("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")").BindAll(values).Run();
}

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

struct Branch {
    const char* code;
    const char* central;
    const char* name;
};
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
constexpr Operator kOperators[] = {
    {"000000000001", "Ana Paula Ribeiro"},  {"000000000002", "Bruno Carvalho"},
    {"000000000003", "Carla Menezes"},      {"000000000004", "Diego Fontes"},
    {"000000000005", "Elisa Tavares"},      {"000000000006", "Fábio Nogueira"},
    {"000000000007", "Gabriela Pires"},     {"000000000008", "Henrique Lopes"},
    {"000000000009", "Isabela Moura"},      {"000000000010", "João Batista Rocha"},
    {"000000000011", "Karina Assunção"},    {"000000000012", "Lucas Teixeira"},
};

struct OrderData {
    const char* supplier;
    const char* allowQuotation;  // IDNPERMANCOTINT
    const char* orderMail;
    const char* buyerMail;
    const char* password;  // scrambled form
    double increase;       // -1.0: not given
    const char* manager;
    const char* phone;
    const char* paymentMail;
    const char* afMail;
    const char* related;  // CDFORNERELACAF
    double discount;      // -1.0: not given
};
constexpr OrderData kOrderData[] = {
    {"F00001", "S", "pedidos@atacadocentral.com.br", "compras@matriz.com.br", "Xk3pQ9vLz2", 5.5, "000000000001",
     "(11) 3333-1000", "financeiro@atacadocentral.com.br", "af@atacadocentral.com.br", nullptr, 10.0},
    {"F00002", "N", "pedidos@andradebebidas.com.br", "compras@matriz.com.br", "bT7wR2mN0q", -1.0, "000000000002",
     "(11) 3444-2000", "cobranca@andradebebidas.com.br", "af@andradebebidas.com.br", nullptr, -1.0},
    {"F00003", "S", "vendas@boavista.com.br", "compras@matriz.com.br", "Lp4Zs8Kd1e", 10.0, "000000000003",
     "(19) 3555-3000", "financeiro@boavista.com.br", "af@boavista.com.br", nullptr, 5.5},
    {"F00004", "N", "pedidos@deltaembalagens.com.br", "suprimentos@matriz.com.br", "Qe5Yh1Uc9r", -1.0,
     "000000000004", "(11) 3666-4000", "financeiro@deltaembalagens.com.br", "af@deltaembalagens.com.br", nullptr,
     10.0},
    {"F00005", "S", "pedidos@serraazul.com.br", "compras@matriz.com.br", "Wn6Fa3Jt7s", 5.5, "000000000005",
     "(35) 3777-5000", "financeiro@serraazul.com.br", "af@serraazul.com.br", "F00001", -1.0},
    {"F00006", "S", "pedidos@epsilon.com.br", "ti@matriz.com.br", "Rv2Gx6Bo4y", -1.0, "000000000006",
     "(11) 3888-6000", "financeiro@epsilon.com.br", "af@epsilon.com.br", nullptr, -1.0},
    {"F00007", "N", "pedidos@campoverde.com.br", "compras@matriz.com.br", "Mc8Hd0Pk5u", 10.0, "000000000007",
     "(67) 3999-7000", "financeiro@campoverde.com.br", "af@campoverde.com.br", nullptr, 5.5},
    {"F00021", "S", "joao.pereira@email.com.br", "compras@matriz.com.br", "Ts9Jb4Lw2i", 5.5, "000000000008",
     "(11) 98888-0021", "joao.pereira@email.com.br", "joao.pereira@email.com.br", nullptr, 10.0},
    {"F00029", "N", "pedidos@coopvaledosol.org.br", "compras@matriz.com.br", "Yd1Ko7Nq3a", -1.0, "000000000009",
     "(62) 3222-0029", "financeiro@coopvaledosol.org.br", "af@coopvaledosol.org.br", nullptr, -1.0},
    {"F00040", "S", "pedidos@zenite.com.br", "escritorio@matriz.com.br", "Fg3Vm8Zr6o", 10.0, "000000000012",
     "(21) 3111-0040", "financeiro@zenite.com.br", "af@zenite.com.br", nullptr, 10.0},
};

struct PortalLogin {
    const char* supplier;
    const char* login;
    const char* quotation;
    const char* af;
    const char* receivable;
    const char* password;  // scrambled form
    const char* email;
    const char* plainPassword;  // its digest is stored
};
constexpr PortalLogin kPortalLogins[] = {
    {"F00001", "compras@atacado.com.br", "S", "S", "N", "Hq2Wn5Rt8y", "compras@atacado.com.br", "atacado123"},
    {"F00001", "financeiro@atacadocentral.com.br", "N", "S", "S", "Ub6Ec1Xz4m", "tesouraria@atacadocentral.com.br",
     "financeiro1"},
    {"F00002", "compras@atacado.com.br", "S", "N", "N", "Hq2Wn5Rt8y", "compras@andradebebidas.com.br",
     "atacado123"},
    {"F00003", "Compras@Atacado.com.br", "N", "S", "S", "Hq2Wn5Rt8y", nullptr, "atacado123"},
    {"F00004", "vendas@deltaembalagens.com.br", "S", "S", "S", "Ka7Pl0Sd3f", "vendas@deltaembalagens.com.br",
     "delta2024"},
    {"F00006", "portal@epsilon.com.br", "N", "N", "N", "Zo4Iv9Gh1j", nullptr, "epsilon99"},
    {"F00008", "contato@horizonte.com.br", "S", "S", "N", "Ny5Ct2Bk7l", "contato@horizonte.com.br", "horizonte7"},
    {"F00021", "joao.pereira@email.com.br", "S", "N", "S", "Ej8Rf3Aw6q", "joao.pereira@email.com.br", "joao2024"},
};

struct Parameters {
    const char* branch;
    const char* viewOnly;
    const char* contactLink;
    const char* auxLink;
    const char* auxName;
};
constexpr Parameters kParameters[] = {
    {"0001", "N", "https://portal.fornecedores.com.br/fale-conosco", "https://portal.fornecedores.com.br/manual",
     "Manual do fornecedor"},
};

void DeleteDemoRows(Database& db) {
    for (const Branch& b : kBranches) {
        db.Prepare("DELETE FROM FILIAL WHERE CDFILIAL = ?").Bind(1, b.code).Run();
        db.Prepare("DELETE FROM PARAMGERALECOMMERCE WHERE CDFILIAL = ?").Bind(1, b.code).Run();
    }
    for (const Supplier& s : kSuppliers)
        for (const char* table : {"FORNECEDOR", "FORNINTERNET", "FORNPORTAL"})
            db.Prepare(std::string("DELETE FROM ") + table + " WHERE CDFORNECED = ?").Bind(1, s.code).Run();
    for (const Operator& o : kOperators) db.Prepare("DELETE FROM OPERADOR WHERE CDOPERADOR = ?").Bind(1, o.code).Run();
}

void InsertDemoRows(Database& db) {
    for (const Branch& b : kBranches)
        Insert(db, "FILIAL", {"CDFILIAL", "CDFILCENTCMP", "NMFILIAL"}, {Text(b.code), Text(b.central), Text(b.name)});
    for (const Supplier& s : kSuppliers)
        Insert(db, "FORNECEDOR", {"CDFORNECED", "IDTPIJURFORN", "NRINSJURFORN", "NMRAZSOCFORN", "NMFANTFORN"},
               {Text(s.code), Text(s.type), Text(s.inscription), Text(s.companyName), Text(s.tradeName)});
    for (const Operator& o : kOperators)
        Insert(db, "OPERADOR", {"CDOPERADOR", "NMOPERADOR"}, {Text(o.code), Text(o.name)});
    for (const OrderData& d : kOrderData)
        Insert(db, "FORNINTERNET",
               {"CDFORNECED", "IDNPERMANCOTINT", "DSEMAILPEDCOLFO", "DSMAILPEDCOLCOP", "CDSENHAFOR", "VRPERVARPREC",
                "CDOPERGESTOR", "NRTELSUPORTEFOR", "DSEMAILPGTOFOR", "DSEMAILAFFOR", "CDFORNERELACAF",
                "VRPERVARDESCPREC"},
               {Text(d.supplier), Text(d.allowQuotation), Text(d.orderMail), Text(d.buyerMail), Text(d.password),
                Variant(d.increase), Text(d.manager), Text(d.phone), Text(d.paymentMail), Text(d.afMail),
                Text(d.related), Variant(d.discount)});
    for (const PortalLogin& p : kPortalLogins)
        Insert(db, "FORNPORTAL",
               {"CDFORNECED", "DSLOGINECO", "IDACESSOCOT", "IDACESSOAF", "IDACESSOCR", "CDSENHAWEB", "DSEMAILECO",
                "DSSENHAWEBMD5"},
               {Text(p.supplier), Text(p.login), Text(p.quotation), Text(p.af), Text(p.receivable), Text(p.password),
                Text(p.email), Variant(Md5Hex(p.plainPassword))});
    for (const Parameters& p : kParameters)
        Insert(db, "PARAMGERALECOMMERCE",
               {"CDFILIAL", "IDPERMVISUDADOSFORN", "DSLINKFALECONOSCO", "DSLINKAUXILIAR", "DSNOMELINKAUX"},
               {Text(p.branch), Text(p.viewOnly), Text(p.contactLink), Text(p.auxLink), Text(p.auxName)});
}

}  // namespace

void CreateSchema(Database& db) {
    Transaction transaction(db);
    if (db.Kind() == DbKind::PostgreSQL) db.Exec(kPostgresSchemaLock);
    db.Exec(SchemaFor(db.Kind()));
    if (db.Kind() == DbKind::PostgreSQL) db.Exec(kPostgresFunctions);
    transaction.Commit();
}

void SeedDemo(Database& db) {
    CreateSchema(db);
    Transaction transaction(db);
    DeleteDemoRows(db);
    InsertDemoRows(db);
    transaction.Commit();
}

}  // namespace appserver
