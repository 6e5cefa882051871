/*
 * Creates the server's tables, brings older databases up to the same layout, and can fill them
 * with demo rows. CreateSchema hands the table text to db::CreateSchema with a callback that first
 * adds absent columns and then indexes, guards and fills the folded login, which needs its column
 * to exist. The schema statements here can run again over their own results, so one call serves a
 * new database and an old one. SeedDemo runs that step first, then replaces the demo rows in a
 * transaction of its own.
 */
#include "appserver/schema.h"

#include <openssl/evp.h>

#include <cstdio>

#include "db/schema.h"
#include "platform/text.h"

namespace appserver {
namespace {

using plat::Variant;

// The server's own tables; the shared ones (FILIAL, FORNECEDOR, OPERADOR)
// and the functions come with them from db/schema.h.
constexpr const char* kServerTables = R"sql(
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
  -- DSLOGINECO folded as LOWER_LATIN1 folds it, kept by the server with
  -- every login it writes, so that a login is found by its index whatever
  -- its letter case; NULL where another program wrote the row without it.
  DSLOGINECOMIN VARCHAR(200),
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
  NMOPERADOR   VARCHAR(100),    -- the client's word (the request's "operator")
  DSCERTCLIENTE VARCHAR(400),   -- the verified client certificate's subject, with TLS
  DSORIGEM     VARCHAR(60),
  NMMETODO     VARCHAR(30),
  CDFORNECED   VARCHAR(21),
  DSLOGINECO   VARCHAR(200),
  DSALTERACAO  VARCHAR(200)
);
-- The sendings of change sets already applied (appserver/sendings.h).
CREATE TABLE IF NOT EXISTS ENVIOAPLICADO (
  CDENVIO      VARCHAR(64) PRIMARY KEY,
  DTAPLICACAO  VARCHAR(30) NOT NULL,
  CDFORNECED   VARCHAR(21) NOT NULL,
  CDFILIAL     VARCHAR(4) NOT NULL
);
CREATE INDEX IF NOT EXISTS ENVIOAPLICADO_DTAPLICACAO ON ENVIOAPLICADO (DTAPLICACAO);
)sql";

// A text column value; nullptr stands for NULL.
Variant Text(const char* value) { return value ? Variant(value) : Variant::Null(); }

// Lowercase hex of the MD5 digest: 16 bytes at two digits each give 32 characters, for an empty
// text too.
std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Room for two digits and the null that snprintf appends. The %02x below keeps a leading zero,
    // so a byte of 10 becomes "0a" and the length stays fixed.
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// One FORNINTERNET row. The rows below fill it by position, so a member moved here shifts their
// values. A nullptr text is stored as NULL, but -1.0 is stored as that number: F00002 gets -1.0 in
// both VRPERVARPREC and VRPERVARDESCPREC.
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

// One FORNPORTAL row. The table's key is supplier and login together, so one supplier may hold
// several logins, as F00001 does, and several suppliers may hold the same one.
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
// The first login of F00001 is also that of F00002, and F00003 has it with other capitals. All
// three rows get the same folded copy, so a search by folded login can return more than one
// supplier.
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

// The server's demo rows: those of its tables that hang on a demo branch or
// supplier.
void ReplaceServerDemoRows(db::Connection& db) {
    // Deleting first lets the seed run repeatedly, since the primary keys would refuse a second
    // insert of the same rows. A branch or supplier added to the arrays above must also be in the
    // db:: code lists, or its old row stays and the next seeding fails.
    for (const std::string& branch : db::DemoBranchCodes())
        db.Prepare("DELETE FROM PARAMGERALECOMMERCE WHERE CDFILIAL = ?").Bind(1, branch).Run();
    // The table name is joined into the text because SQL accepts no parameter in its place; the
    // supplier code is bound. The delete goes by supplier alone, so logins added to a demo
    // supplier since the last seeding go too.
    for (const std::string& supplier : db::DemoSupplierCodes())
        for (const char* table : {"FORNINTERNET", "FORNPORTAL"})
            db.Prepare(std::string("DELETE FROM ") + table + " WHERE CDFORNECED = ?").Bind(1, supplier).Run();
    // Column names and values are matched by position in the two lists, so a change to one needs
    // the same change at the same place in the other.
    for (const OrderData& d : kOrderData)
        db::InsertRow(db, "FORNINTERNET",
               {"CDFORNECED", "IDNPERMANCOTINT", "DSEMAILPEDCOLFO", "DSMAILPEDCOLCOP", "CDSENHAFOR", "VRPERVARPREC",
                "CDOPERGESTOR", "NRTELSUPORTEFOR", "DSEMAILPGTOFOR", "DSEMAILAFFOR", "CDFORNERELACAF",
                "VRPERVARDESCPREC"},
               {Text(d.supplier), Text(d.allowQuotation), Text(d.orderMail), Text(d.buyerMail), Text(d.password),
                Variant(d.increase), Text(d.manager), Text(d.phone), Text(d.paymentMail), Text(d.afMail),
                Text(d.related), Variant(d.discount)});
    // DSLOGINECOMIN is supplied here because no SQLite trigger fills it on insert. On PostgreSQL
    // the trigger computes it again from DSLOGINECO.
    for (const PortalLogin& p : kPortalLogins)
        db::InsertRow(db, "FORNPORTAL",
               {"CDFORNECED", "DSLOGINECO", "IDACESSOCOT", "IDACESSOAF", "IDACESSOCR", "CDSENHAWEB", "DSEMAILECO",
                "DSSENHAWEBMD5", "DSLOGINECOMIN"},
               {Text(p.supplier), Text(p.login), Text(p.quotation), Text(p.af), Text(p.receivable), Text(p.password),
                Text(p.email), Variant(Md5Hex(p.plainPassword)), Variant(FoldedLogin(p.login))});
    for (const Parameters& p : kParameters)
        db::InsertRow(db, "PARAMGERALECOMMERCE",
               {"CDFILIAL", "IDPERMVISUDADOSFORN", "DSLINKFALECONOSCO", "DSLINKAUXILIAR", "DSNOMELINKAUX"},
               {Text(p.branch), Text(p.viewOnly), Text(p.contactLink), Text(p.auxLink), Text(p.auxName)});
}

// Columns that later versions added to tables that older databases already
// hold; CREATE TABLE IF NOT EXISTS leaves those tables as they are. Inside
// the schema step's transaction.
void AddMissingColumns(db::Connection& db) {
    // Column names must be in upper case, because the SQLite check compares them with UPPER(name).
    // The types carry no default, so existing rows hold NULL in a new column.
    const struct {
        const char* table;
        const char* column;
        const char* type;
    } kAdded[] = {
        {"AUDITACESSOPORTAL", "DSCERTCLIENTE", "VARCHAR(400)"},
        {"FORNPORTAL", "DSLOGINECOMIN", "VARCHAR(200)"},
    };
    for (const auto& added : kAdded) {
        const std::string alter = std::string("ALTER TABLE ") + added.table + " ADD COLUMN ";
        // PostgreSQL checks for the column itself. COLLATE "C" compares text by byte value
        // whatever the database's locale, as SQLite does by default.
        if (db.Kind() == db::Kind::PostgreSQL) {
            db.Exec(alter + "IF NOT EXISTS " + added.column + " " + added.type + " COLLATE \"C\"");
            continue;
        }
        // SQLite's ADD COLUMN has no IF NOT EXISTS, so the column is looked up first. No row from
        // the query means that it is absent, and only then does the ALTER run.
        db::Statement present = db.Prepare("SELECT 1 FROM pragma_table_info(?) WHERE UPPER(name) = ?");
        present.Bind(1, Variant(added.table)).Bind(2, Variant(added.column));
        if (!present.Step()) db.Exec(alter + added.column + " " + added.type);
    }
}

// Another program that renames a login without touching its folded copy
// must not leave the old copy behind, where a seek would find the old login
// and miss the new one. PostgreSQL folds every login written, whoever writes
// it; on SQLite a trigger cannot fold (a program without the server's
// functions could then write no login at all), so it clears a copy that a
// rename left as it was, and the slower comparison finds that row until the
// next start folds it.
void KeepFoldedLoginsTrue(db::Connection& db) {
    if (db.Kind() == db::Kind::PostgreSQL) {
        // The trigger runs before the write, so the value put into NEW is the one stored and
        // replaces whatever the writer supplied. It is dropped and created again so that a
        // repeated start does not fail on the existing name.
        db.Exec(R"sql(
CREATE OR REPLACE FUNCTION FORNPORTAL_FOLD_LOGIN() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW.DSLOGINECOMIN := LOWER_LATIN1(NEW.DSLOGINECO);
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS FORNPORTAL_FOLD_LOGIN ON FORNPORTAL;
CREATE TRIGGER FORNPORTAL_FOLD_LOGIN BEFORE INSERT OR UPDATE ON FORNPORTAL
  FOR EACH ROW EXECUTE FUNCTION FORNPORTAL_FOLD_LOGIN();
)sql");
        return;
    }
    // If a rename from "Ana" to "Bia" leaves the copy "ana", both conditions hold and the copy
    // becomes NULL; a rename that also writes "bia" is left alone. A change of capitals only,
    // "Ana" to "ANA", keeps the same copy and so clears it too. IS and IS NOT also compare NULLs.
    // The inner UPDATE does not set DSLOGINECO, so it does not fire this trigger again.
    db.Exec(R"sql(
CREATE TRIGGER IF NOT EXISTS FORNPORTAL_STALE_FOLDED_LOGIN AFTER UPDATE OF DSLOGINECO ON FORNPORTAL
  FOR EACH ROW WHEN NEW.DSLOGINECO IS NOT OLD.DSLOGINECO AND NEW.DSLOGINECOMIN IS OLD.DSLOGINECOMIN
BEGIN
  UPDATE FORNPORTAL SET DSLOGINECOMIN = NULL
   WHERE CDFORNECED = NEW.CDFORNECED AND DSLOGINECO = NEW.DSLOGINECO;
END
)sql");
}

// The folded login's index (which serves both its seek and the rows without
// it), and the folded login of every row that lacks it: those of an older
// database, and those that other programs wrote since the last start.
void FoldStoredLogins(db::Connection& db) {
    // The column must exist by now, which is why AddMissingColumns runs earlier. The index is not
    // unique, as suppliers may share a login.
    db.Exec("CREATE INDEX IF NOT EXISTS FORNPORTAL_DSLOGINECOMIN ON FORNPORTAL (DSLOGINECOMIN)");
    KeepFoldedLoginsTrue(db);
    // Rows that already have a copy are skipped, so a later start folds only those still NULL. On
    // PostgreSQL this update fires the trigger, which computes the same value; on SQLite it does
    // not touch DSLOGINECO, so the rename trigger stays quiet.
    db.Exec("UPDATE FORNPORTAL SET DSLOGINECOMIN = LOWER_LATIN1(DSLOGINECO) WHERE DSLOGINECOMIN IS NULL");
}

}  // namespace

// Must fold exactly as LOWER_LATIN1 does in SQL. Copies are written by both, and a difference
// would make an indexed search miss rows that the other one folded.
std::string FoldedLogin(std::string_view login) { return plat::text::Lower(login); }

void CreateSchema(db::Connection& db) {
    // The order inside the callback matters: on an older database, the index, the triggers and the
    // update would fail without the DSLOGINECOMIN column.
    db::CreateSchema(db, kServerTables, [](db::Connection& inside) {
        AddMissingColumns(inside);
        FoldStoredLogins(inside);
    });
}

void SeedDemo(db::Connection& db) {
    // The qualified name is needed to rule out db::CreateSchema, which argument-dependent lookup
    // would also consider because the argument is a db type.
    appserver::CreateSchema(db);
    // Opened after the schema step, which has a transaction of its own. Both replacements share
    // this one, so an exception in either leaves Commit unreached and the deletes are not
    // committed without their inserts.
    db::Transaction transaction(db);
    db::ReplaceSharedDemoRows(db);
    ReplaceServerDemoRows(db);
    transaction.Commit();
}

}  // namespace appserver
