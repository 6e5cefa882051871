#include "shell/localdb.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "shell/statement.h"

std::unique_ptr<db::Connection> OpenSqliteDatabase(const std::string& path) {
    // The server's schema step makes the file: a missing one is a wrong
    // setting, not a database to start.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw plat::EDatabaseError("Banco de dados local não encontrado: " + path);
    return std::make_unique<db::Connection>(db::Target{db::Kind::SQLite, path});
}

std::unique_ptr<db::Connection> OpenPostgresDatabase(const std::string& conninfo) {
    return std::make_unique<db::Connection>(db::Target{db::Kind::PostgreSQL, conninfo});
}

// ---- TdtmDBGeral

db::Connection& TdtmDBGeral::Connection() {
    if (!db_) {
        switch (Morvane::DbKind()) {
            case Morvane::DatabaseKind::SQLite: {
                const std::string path = Morvane::Settings::Instance().Get("database.path");
                db_ = OpenSqliteDatabase(path);
                target_ = db::Target{db::Kind::SQLite, path};
                break;
            }
            case Morvane::DatabaseKind::PostgreSQL: {
                const std::string conninfo = Morvane::Settings::Instance().Get("database.conninfo");
                db_ = OpenPostgresDatabase(conninfo);
                target_ = db::Target{db::Kind::PostgreSQL, conninfo};
                break;
            }
        }
    }
    return *db_;
}

void TdtmDBGeral::Close() {
    db_.reset();
    target_.reset();
}

void TdtmDBGeral::SetConnection(std::unique_ptr<db::Connection> db, std::optional<db::Target> target) {
    db_ = std::move(db);
    target_ = db_ ? std::move(target) : std::nullopt;
}

TdtmDBGeral& dtmDBGeral() {
    static TdtmDBGeral module;
    return module;
}

// ---- TADOIBQuery: reading results into the inner dataset

namespace {

using Param = db::Param;
using ResultRow = db::Row;
using Key = std::optional<std::string>;   // a value of the order column; nullopt for NULL

// Runs a statement of the lookups on the local connection. A failure shows
// the database's own words, without what the connection was doing: the
// operator sees the query's problem, not the library's steps.
std::vector<ResultRow> Lookup(const std::string& sql, const std::vector<Param>& params,
                              std::vector<std::string>* columns = nullptr, std::size_t maxRows = SIZE_MAX) {
    try {
        return dtmDBGeral().Connection().Query(sql, params, columns, maxRows);
    } catch (const db::Error& e) {
        if (e.Context().empty()) throw;
        throw plat::EDatabaseError(e.Reason());
    }
}

// Where each field of the dataset finds its value in a result row.
struct Binding {
    std::vector<size_t> columnOf;   // per field
    std::vector<int> sizes;         // per field: texts are cut to it

    plat::Row ToRow(const ResultRow& record) const {
        plat::Row row;
        row.reserve(columnOf.size());
        for (size_t f = 0; f < columnOf.size(); ++f) {
            const auto& value = record[columnOf[f]];
            if (!value) row.push_back(plat::Variant::Null());
            else row.emplace_back(sizes[f] > 0 ? plat::text::Left(*value, static_cast<size_t>(sizes[f])) : *value);
        }
        return row;
    }
};

Binding Bind(const plat::TDataSet& dataSet, const std::vector<std::string>& columns, const std::string& queryName) {
    Binding binding;
    for (const auto& field : dataSet.Fields()) {
        size_t found = columns.size();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (plat::text::SameText(columns[c], field->FieldName())) {
                found = c;
                break;
            }
        }
        if (found == columns.size())
            throw plat::EDatabaseError("Campo " + field->FieldName() + " não retornado pela consulta " + queryName);
        binding.columnOf.push_back(found);
        binding.sizes.push_back(field->Size());
    }
    return binding;
}

// The parameters that the paging statements add to the query's own.
std::vector<Param> Params(const char* name, const std::string& value) {
    std::vector<Param> params(1);
    params[0].name = name;
    params[0].value = value;
    return params;
}
std::vector<Param> Params(const char* name, const std::string& value, const char* name2, const std::string& value2) {
    std::vector<Param> params = Params(name, value);
    params.push_back(Params(name2, value2).front());
    return params;
}

// A column name as the outer statements of a paged list refer to it.
std::string Column(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_';
    });
    if (plain) return "SUP_PAGINA." + name;
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return "SUP_PAGINA." + quoted + "\"";
}

// Where a text sits between two others, as a fraction, from their first
// differing bytes: good enough to tell which end of a range is nearer.
double Fraction(const std::string& low, const std::string& high, const std::string& value) {
    size_t common = 0;
    while (common < low.size() && common < high.size() && low[common] == high[common]) ++common;
    auto number = [common](const std::string& s) {
        double v = 0, scale = 1;
        for (size_t i = common; i < common + 6; ++i) {
            scale /= 256;
            v += scale * (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
        }
        return v;
    };
    const double lo = number(low), hi = number(high);
    if (hi <= lo) return 0.5;
    return std::clamp((number(value) - lo) / (hi - lo), 0.0, 1.0);
}

// Keys as places from 0 (the lowest key of the list) to 1 (the highest), in
// key order, for estimates. After the prefix that the lowest and the highest
// key share, a key is read as a fraction whose digits are its bytes, each
// byte taking the share of its digit's range that its weight gives it (the
// end of a key weighs as the lowest byte, so that keys of different lengths
// leave no gaps): at the first byte, every byte between the lowest and the
// highest key's weighs alike; further on, each byte that a sample of keys
// uses weighs alike (evenly: for placing probes) or as often as it is used
// there (by frequency: for measuring). So keys spread evenly over the bytes
// they use (inscriptions, codes, names) come out spread evenly over the
// places: ten digits weigh as ten values, not as ten of 256. How many rows
// lie between two places is then their distance times the density of rows
// there, which the list measures at probes spread over the scale.
class KeyScale {
public:
    KeyScale() = default;
    KeyScale(const std::string& low, const std::string& high, const std::vector<std::string>& sample, bool byFrequency) {
        size_t common = 0;
        while (common < low.size() && common < high.size() && low[common] == high[common]) ++common;
        prefix_ = low.substr(0, common);
        std::array<double, 256> first{}, later{};
        const int from = common < low.size() ? static_cast<unsigned char>(low[common]) : 0;
        const int to = common < high.size() ? static_cast<unsigned char>(high[common]) : 0;
        for (int b = std::min(from, to); b <= std::max(from, to); ++b) first[static_cast<size_t>(b)] = 1;
        for (const std::string& key : sample) {
            if (key.compare(0, common, prefix_) != 0) continue;
            for (size_t i = common; i < key.size() && i < common + kDigits; ++i) {
                auto& weight = (i == common ? first : later)[static_cast<unsigned char>(key[i])];
                weight = i == common ? 1 : byFrequency ? weight + 1 : 1;
            }
        }
        auto shares = [](const std::array<double, 256>& weights) {
            Digit digit;
            double total = 0;
            for (double w : weights) total += w;
            double at = 0;
            for (size_t b = 0; b < 256; ++b) {
                digit.from[b] = total > 0 ? at / total : 0;
                digit.width[b] = total > 0 ? weights[b] / total : (b == 0 ? 1 : 0);
                at += weights[b];
            }
            return digit;
        };
        digits_.push_back(shares(first));
        digits_.push_back(shares(later));
        low_ = Raw(low);
        high_ = Raw(high);
    }
    bool Known() const { return !digits_.empty(); }

    double Of(const std::string& key) const {
        if (high_ <= low_) return 0.5;
        return std::clamp((Raw(key) - low_) / (high_ - low_), 0.0, 1.0);
    }

    // A text at the place: the first key at or above it lies near there. Only
    // bytes that weigh, cut before any that is not ASCII (PostgreSQL takes no
    // broken UTF-8).
    std::string At(double place) const {
        double v = low_ + std::clamp(place, 0.0, 1.0) * (high_ - low_);
        std::string key = prefix_;
        for (int i = 0; i < kDigits && !digits_.empty(); ++i) {
            const Digit& digit = digits_[i == 0 ? 0 : 1];
            size_t b = 0;
            while (b < 255 && (digit.width[b] == 0 || v >= digit.from[b] + digit.width[b])) ++b;
            if (digit.width[b] == 0 || b >= 0x80) break;
            key += static_cast<char>(b);
            v = std::clamp((v - digit.from[b]) / digit.width[b], 0.0, 1.0);
        }
        return key;
    }

private:
    static constexpr int kDigits = 12;
    struct Digit {
        std::array<double, 256> from{}, width{};   // each byte's share of the digit's range
    };

    double Raw(const std::string& key) const {
        // Keys without the prefix lie below or above all of the list's.
        const int order = key.compare(0, prefix_.size(), prefix_);
        if (order < 0) return 0;
        if (order > 0) return 1;
        double v = 0, scale = 1;
        for (size_t i = 0; i < static_cast<size_t>(kDigits) && scale > 0; ++i) {
            const size_t at = prefix_.size() + i;
            if (at >= key.size()) break;   // the end of the key: the lowest byte, and so all after it
            const Digit& digit = digits_[i == 0 ? 0 : 1];
            const auto c = static_cast<unsigned char>(key[at]);
            v += scale * digit.from[c];
            scale *= digit.width[c];
        }
        return v;
    }

    std::string prefix_;
    std::vector<Digit> digits_;   // the first byte after the prefix, then every later one
    double low_ = 0, high_ = 1;
};

// A thread that reads on a connection of its own, opened from the list's
// target at its first job, for the reads of a long list that nobody should
// wait for (its count, a search that reads every row): they run beside the
// list's own connection, never on it. One job runs at a time. Posting a job
// tells the one running to stop (a job checks between its statements, so it
// stops within one) and drops one not yet started; so does Cancel.
// Destroying the worker stops its job and waits for it. A job touches nothing
// of the list: it leaves its answer where the list takes it.
class ReadWorker {
public:
    // Raised by Context::CheckStop in a job that should stop.
    struct Stopped {};
    class Context {
    public:
        Context(ReadWorker& worker, std::uint64_t job) : worker_(worker), job_(job) {}
        // The worker's connection, opened on first use (a failure raises; the
        // next job tries again).
        db::Connection& Db() {
            if (!worker_.db_) worker_.db_ = std::make_unique<db::Connection>(worker_.target_);
            return *worker_.db_;
        }
        void CheckStop() const {
            if (worker_.quit_ || worker_.posted_ != job_) throw Stopped{};
        }

    private:
        ReadWorker& worker_;
        std::uint64_t job_;
    };
    using Job = std::function<void(Context&)>;

    explicit ReadWorker(db::Target target) : target_(std::move(target)), thread_([this] { Run(); }) {}
    ~ReadWorker() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ReadWorker(const ReadWorker&) = delete;
    ReadWorker& operator=(const ReadWorker&) = delete;

    void Post(Job job) {
        {
            std::lock_guard lock(mutex_);
            ++posted_;
            next_ = std::move(job);
        }
        wake_.notify_all();
    }
    void Cancel() {
        std::lock_guard lock(mutex_);
        ++posted_;
        next_ = nullptr;
    }

private:
    void Run() noexcept {
        for (;;) {
            Job job;
            std::uint64_t id = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || next_; });
                if (quit_) break;
                job = std::move(next_);
                next_ = nullptr;
                id = posted_;
            }
            Context context(*this, id);
            try {
                job(context);
            } catch (...) {
                // A job answers its own failures; nothing may leave the thread.
            }
        }
        db_.reset();   // closed on the thread that used it
    }

    db::Target target_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Job next_;
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<bool> quit_{false};
    std::unique_ptr<db::Connection> db_;   // the worker thread's alone
    std::thread thread_;   // last: it starts once everything it uses is there
};

// Counts a long list exactly, on a ReadWorker of its own, so
// that the operator never waits for it. It walks the index of the order
// column a step at a time (from a key to the key `step` rows on, then a count
// between them) and notes the exact position of every key it stops at: the
// list then finds the exact place of any key by counting at most a step from
// the noted key below it. It stops before its next statement when told to,
// so that a list closed in the middle of a count waits for one step at most,
// and it calls nothing of the list: the list takes its result when it asks.
class ExactCounter {
public:
    struct Work {
        db::Target target;
        std::string from;   // "FROM (statement) AS SUP_PAGINA"
        std::string key;    // the order column, as the outer statements name it
        std::vector<Param> params;
        int step = 10000;
        std::function<void()> onStep;
    };
    struct Result {
        int count = 0;
        int nulls = 0;
        std::vector<std::pair<int, std::string>> ladder;   // exact positions of keys (run starts), in order
        std::string error;   // it failed: nothing else holds
    };

    explicit ExactCounter(Work work) : work_(std::move(work)), worker_(work_.target) {
        worker_.Post([this](ReadWorker::Context& context) { Run(context); });
    }
    ExactCounter(const ExactCounter&) = delete;
    ExactCounter& operator=(const ExactCounter&) = delete;

    bool Ready() {
        std::lock_guard lock(mutex_);
        return ready_ && !taken_;
    }

    // The result once it is ready (waiting for it when wait is true), once.
    std::optional<Result> Take(bool wait) {
        std::unique_lock lock(mutex_);
        if (wait) done_.wait(lock, [this] { return ready_; });
        if (!ready_ || taken_) return std::nullopt;
        taken_ = true;
        return std::move(result_);
    }

private:
    void Run(ReadWorker::Context& context) noexcept {
        Result result;
        try {
            Count(context, result);
        } catch (const ReadWorker::Stopped&) {
            result = Result{};
            result.error = "interrompida";
        } catch (const std::exception& e) {
            result = Result{};
            result.error = *e.what() ? e.what() : "falha sem mensagem";
        } catch (...) {
            result = Result{};
            result.error = "falha sem mensagem";
        }
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
            ready_ = true;
        }
        done_.notify_all();
    }

    void Count(ReadWorker::Context& context, Result& result) {
        db::Connection& db = context.Db();
        auto query = [&](const std::string& sql, std::vector<Param> extra = {}) {
            context.CheckStop();
            std::vector<Param> all = work_.params;
            all.insert(all.end(), extra.begin(), extra.end());
            return db.Query(sql, all);
        };
        auto number = [](const std::vector<ResultRow>& rows) {
            return rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
        };
        auto key = [](const std::vector<ResultRow>& rows) -> Key { return rows.empty() ? std::nullopt : rows[0][0]; };
        const std::string& k = work_.key;
        const std::string count = "SELECT COUNT(*) " + work_.from + " WHERE ";
        const std::string select = "SELECT " + k + " " + work_.from + " WHERE ";
        const std::string stepOn = " ORDER BY " + k + " LIMIT 1 OFFSET " + std::to_string(std::max(1, work_.step));

        result.nulls = number(query(count + k + " IS NULL"));
        int position = result.nulls;
        Key at = key(query(select + k + " IS NOT NULL ORDER BY " + k + " LIMIT 1"));
        while (at) {
            result.ladder.emplace_back(position, *at);
            if (work_.onStep) work_.onStep();
            const Key next = key(query(select + k + " >= :SUP_CHAVE" + stepOn, Params("SUP_CHAVE", *at)));
            if (!next) {
                position += number(query(count + k + " >= :SUP_CHAVE", Params("SUP_CHAVE", *at)));
                break;
            }
            if (*next == *at) {
                // A run of one key longer than a step: counted whole, then on from the key after it.
                position += number(query(count + k + " = :SUP_CHAVE", Params("SUP_CHAVE", *at)));
                at = key(query(select + k + " > :SUP_CHAVE ORDER BY " + k + " LIMIT 1", Params("SUP_CHAVE", *at)));
                continue;
            }
            position += number(query(count + k + " >= :SUP_CHAVE AND " + k + " < :SUP_CHAVE2",
                                     Params("SUP_CHAVE", *at, "SUP_CHAVE2", *next)));
            at = next;
        }
        result.count = position;
    }

    Work work_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool ready_ = false;
    bool taken_ = false;
    Result result_;
    ReadWorker worker_;   // last: stopped and joined first
};

// LIKE's pattern for a prefix: its own %, _ and backslashes taken as they are.
std::string LikePattern(const std::string& prefix) {
    std::string pattern;
    for (char c : prefix) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

// A search of a list's columns for a prefix, as a job of a ReadWorker: every
// statement it runs reads a step of the order column's rows at most, so that
// it stops within one when a later keystroke or the list's end tells it to.
struct NameSearch {
    std::uint64_t id = 0;
    std::string body;                  // the list's statement without its ORDER BY
    std::string key;                   // the order column, as the outer statements name it
    std::vector<std::string> columns;  // the columns searched, likewise; their patterns are SUP_PADRAOi
    std::vector<Param> params;         // the list's, and the patterns
    int step = 10000;
    bool nulls = false;                // the list has rows whose key is NULL (they come first)
    std::function<void()> onStep;      // tests: before each step, on the worker
};
struct Answer {
    bool found = false;
    Key key;                    // the first key with a matching row (nullopt: NULL)
    std::vector<bool> columns;  // which columns match at that key
};
// Where a search leaves its answer for the list to take: the job holds a
// share of it, so that it never reaches into the list itself.
struct SearchAnswers {
    std::mutex mutex;
    std::condition_variable done;
    std::uint64_t search = 0;   // whose answer it is
    Answer answer;
};

void RunNameSearch(const NameSearch& job, SearchAnswers& answers, ReadWorker::Context& context) {
    Answer answer;
    try {
        db::Connection& db = context.Db();
        auto query = [&](const std::string& sql, std::vector<Param> extra = {}) {
            context.CheckStop();
            if (job.onStep) job.onStep();
            context.CheckStop();
            std::vector<Param> all = job.params;
            all.insert(all.end(), extra.begin(), extra.end());
            return db.Query(sql, all);
        };
        std::string match;
        for (size_t i = 0; i < job.columns.size(); ++i)
            match += (i ? " OR " : "") + job.columns[i] + " LIKE :SUP_PADRAO" + std::to_string(i) + " ESCAPE '\\'";
        match = "(" + match + ")";
        const std::string& k = job.key;
        const std::string from = " FROM (" + job.body + ") AS SUP_PAGINA WHERE ";
        const std::string select = "SELECT " + k + from;
        auto first = [](const std::vector<ResultRow>& rows) -> std::optional<Key> {
            if (rows.empty()) return std::nullopt;
            return rows[0][0];
        };
        // The key of the first matching row, in list order: NULL keys first,
        // then a step of keys at a time.
        std::optional<Key> found;
        if (job.nulls && !query("SELECT 1" + from + k + " IS NULL AND " + match + " LIMIT 1").empty()) found = Key{};
        std::optional<Key> at = found ? std::nullopt : first(query(select + k + " IS NOT NULL ORDER BY " + k + " LIMIT 1"));
        const std::string stepOn = " ORDER BY " + k + " LIMIT 1 OFFSET " + std::to_string(std::max(1, job.step));
        while (!found && at && *at) {
            const std::string& low = **at;
            const std::optional<Key> next = first(query(select + k + " >= :SUP_CHAVE" + stepOn, Params("SUP_CHAVE", low)));
            if (!next || !*next) {
                found = first(query(select + k + " >= :SUP_CHAVE AND " + match + " ORDER BY " + k + " LIMIT 1",
                                    Params("SUP_CHAVE", low)));
                break;
            }
            if (**next == low) {
                // A run of one key longer than a step: looked at whole, then on from the key after it.
                if (!query("SELECT 1" + from + k + " = :SUP_CHAVE AND " + match + " LIMIT 1", Params("SUP_CHAVE", low)).empty())
                    found = Key{low};
                else
                    at = first(query(select + k + " > :SUP_CHAVE ORDER BY " + k + " LIMIT 1", Params("SUP_CHAVE", low)));
                continue;
            }
            found = first(query(select + k + " >= :SUP_CHAVE AND " + k + " < :SUP_CHAVE2 AND " + match + " ORDER BY " + k +
                                    " LIMIT 1",
                                Params("SUP_CHAVE", low, "SUP_CHAVE2", **next)));
            at = next;
        }
        if (found) {
            // Which columns match at that key: the list looks for the row in
            // its run among those columns only, as a search of each would.
            std::string flags;
            for (size_t i = 0; i < job.columns.size(); ++i)
                flags += std::string(i ? ", " : "") + "MAX(CASE WHEN " + job.columns[i] + " LIKE :SUP_PADRAO" +
                         std::to_string(i) + " ESCAPE '\\' THEN 1 ELSE 0 END)";
            const auto rows = *found ? query("SELECT " + flags + from + k + " = :SUP_CHAVE", Params("SUP_CHAVE", **found))
                                     : query("SELECT " + flags + from + k + " IS NULL");
            answer.found = true;
            answer.key = *found;
            for (size_t i = 0; i < job.columns.size(); ++i)
                answer.columns.push_back(!rows.empty() && rows[0][i] && *rows[0][i] == "1");
        }
    } catch (const ReadWorker::Stopped&) {
        return;   // a later search, or the list's end: nobody takes this answer
    } catch (...) {
        answer = Answer{};   // as the search on the list's connection: a failure finds nothing
    }
    {
        std::lock_guard lock(answers.mutex);
        answers.search = job.id;
        answers.answer = std::move(answer);
    }
    answers.done.notify_all();
}

// A long ordered result, read a page at a time. Positions are known for
// "run starts": rows that are the first with their value of the order
// column (row 0 always is one). A page is read from the nearest run start
// before it (WHERE key >= value ... OFFSET distance) or after it (WHERE
// key < value ... DESC), or from the end of the list; every page read makes
// its own run starts known, so scrolling from a page to the next costs one
// indexed read of a page, and a jump far from every known row looks up the
// key at its place over the index alone first. Rows whose key is NULL come
// first.
//
// While the count is an estimate, positions belong to frames: the exact one
// (counted from the top), the end's (counted back from the estimated end)
// and one for each island (the rows at a key that a search or a jump found
// far from every known row, placed at the key's estimated position). A page
// belongs to the frame of the run start it was read from. Taking the exact
// count (Settle) moves each frame by what its estimate was off, drops the
// pages and run starts that were not exact and keeps the counter's noted keys
// as run starts, one every step, so that from then on a search or a jump
// counts at most a step.
class PagedRows : public plat::TRowSource {
public:
    struct Plan {
        std::string body;                 // the statement without its ORDER BY
        std::string key;                  // the order column
        std::vector<std::string> fields;  // result column of each field, by name
        std::vector<std::string> tieColumns;  // the other fields' columns: the order within a run
        int keyField = 0;                 // the field of the order column
        std::vector<Param> params;
        Binding binding;
        size_t keyColumn = 0;             // the order column in a result row
    };

    PagedRows(Plan plan, int pageSize, const TADOIBQuery::TPaging& paging, const std::optional<db::Target>& target)
        : plan_(std::move(plan)), target_(target), onSearchStep_(paging.OnSearchStep) {
        pageSize_ = std::max(1, pageSize);
        step_ = std::max(1, paging.Step);
        near_ = 12 * pageSize_;
        starts_[0] = Noted(std::nullopt, kExact);
        nulls_ = static_cast<int>(CountWhere(KeyCol() + " IS NULL", {}));
        const int atOnce = std::max(paging.CountAtOnce, 0);
        const int upTo = CountUpTo(atOnce + 1);
        if (upTo <= atOnce) {
            count_ = upTo;
        } else if (!target || !Estimate(upTo)) {
            count_ = static_cast<int>(CountWhere("", {}));
        } else {
            exact_ = false;
            counter_ = std::make_unique<ExactCounter>(ExactCounter::Work{
                *target, "FROM (" + plan_.body + ") AS SUP_PAGINA", KeyCol(), plan_.params, step_, paging.OnCountStep});
        }
        At(0);   // the first page, as the list shows it at once
    }

    // Both workers are told to stop before either is waited for.
    ~PagedRows() override { CancelFindPrefix(); }
    PagedRows(const PagedRows&) = delete;
    PagedRows& operator=(const PagedRows&) = delete;

    int Count() override { return count_; }
    bool Exact() override { return exact_; }
    bool ExactReady() override { return !exact_ && counter_ && counter_->Ready(); }

    const plat::Row& At(int index) override {
        const int page = index / pageSize_;
        auto it = pages_.find(page);
        if (it == pages_.end()) {
            const int start = page * pageSize_;
            auto [rows, frame] = Fetch(start, std::min(pageSize_, count_ - start));
            it = Store(page, rows, frame);
        } else {
            lru_.splice(lru_.begin(), lru_, it->second.lru);
        }
        const auto& rows = it->second.rows;
        const size_t offset = static_cast<size_t>(index % pageSize_);
        if (offset < rows.size()) return rows[offset];
        if (blank_.empty()) blank_.assign(plan_.binding.columnOf.size(), plat::Variant::Null());
        return blank_;
    }

    std::optional<int> FindPrefix(int column, const std::string& prefix) override {
        if (column < 0 || column >= static_cast<int>(plan_.fields.size())) return std::nullopt;
        return column == plan_.keyField ? FindKeyPrefix(prefix) : FindOtherPrefix(plan_.fields[column], prefix);
    }

    // The columns' search as FindOtherPrefix makes it, on a worker of its
    // own: it looks for the first key (in list order) with a matching row a
    // step of the order column's index at a time, and tells which columns
    // match at that key; the key is placed here when the answer is taken.
    bool StartFindPrefix(const std::vector<int>& columns, const std::string& prefix) override {
        CancelFindPrefix();
        if (!target_ || prefix.empty() || columns.empty()) return false;
        for (int column : columns)
            if (column < 0 || column >= static_cast<int>(plan_.fields.size())) return false;
        if (!searcher_) searcher_ = std::make_unique<ReadWorker>(*target_);
        search_ = Search{++searches_, columns, prefix};
        NameSearch job;
        job.id = search_->id;
        job.body = plan_.body;
        job.key = KeyCol();
        job.params = plan_.params;
        job.step = step_;
        job.nulls = nulls_ > 0;
        job.onStep = onSearchStep_;
        for (size_t i = 0; i < columns.size(); ++i) {
            job.columns.push_back(Column(plan_.fields[static_cast<size_t>(columns[i])]));
            job.params.push_back(Params(("SUP_PADRAO" + std::to_string(i)).c_str(), LikePattern(prefix)).front());
        }
        searcher_->Post([job = std::move(job), answers = answers_](ReadWorker::Context& context) {
            RunNameSearch(job, *answers, context);
        });
        return true;
    }

    std::optional<int> TakeFoundPrefix(bool wait) override {
        if (!search_) return std::nullopt;
        Answer answer;
        {
            std::unique_lock lock(answers_->mutex);
            const std::uint64_t id = search_->id;
            if (wait) answers_->done.wait(lock, [&] { return answers_->search == id; });
            if (answers_->search != id) return std::nullopt;
            answer = std::move(answers_->answer);
        }
        const Search search = std::move(*search_);
        search_.reset();
        if (!answer.found) return -1;
        std::vector<std::string> fields;
        for (size_t i = 0; i < search.columns.size(); ++i)
            if (answer.columns[i]) fields.push_back(plan_.fields[static_cast<size_t>(search.columns[i])]);
        return PlaceMatch(answer.key, fields, search.prefix);
    }

    void CancelFindPrefix() override {
        search_.reset();
        if (searcher_) searcher_->Cancel();
    }

    std::optional<Change> Settle(bool wait) override {
        if (exact_ || !counter_) return std::nullopt;
        std::optional<ExactCounter::Result> result = counter_->Take(wait);
        if (!result) return std::nullopt;
        counter_.reset();
        if (!result->error.empty()) {
            // The counter could not count (its connection failed, say):
            // counted here, as a list is when it cannot have one.
            result->ladder.clear();
            result->nulls = static_cast<int>(CountWhere(KeyCol() + " IS NULL", {}));
            result->count = static_cast<int>(CountWhere("", {}));
        }
        const auto& ladder = result->ladder;
        Change change;
        change.count = result->count;
        for (const auto& [frame, island] : islands_) {
            const auto span = spans_.find(frame);
            if (span == spans_.end()) continue;
            // The island's key: counted from the noted key at or below it.
            const auto above = std::upper_bound(ladder.begin(), ladder.end(), island.key,
                                                [](const std::string& key, const auto& entry) { return key < entry.second; });
            const std::string k = KeyCol();
            const int exact =
                above == ladder.begin()
                    ? result->nulls + static_cast<int>(CountWhere(k + " < :SUP_CHAVE", Params("SUP_CHAVE", island.key)))
                    : std::prev(above)->first +
                          static_cast<int>(CountWhere(k + " >= :SUP_CHAVE2 AND " + k + " < :SUP_CHAVE",
                                                      Params("SUP_CHAVE", island.key, "SUP_CHAVE2", std::prev(above)->second)));
            change.moves.push_back({span->second.first, span->second.second, exact - island.position});
        }
        if (const auto end = spans_.find(kEnd); end != spans_.end())
            change.moves.push_back({end->second.first, end->second.second, result->count - count_});

        for (auto it = pages_.begin(); it != pages_.end();) {
            if (it->second.frame == kExact) {
                ++it;
                continue;
            }
            lru_.erase(it->second.lru);
            it = pages_.erase(it);
        }
        std::erase_if(starts_, [](const auto& entry) { return entry.second.frame != kExact; });
        for (const auto& [position, key] : ladder) starts_.emplace(position, Noted(key, kExact));
        islands_.clear();
        spans_.clear();
        count_ = result->count;
        nulls_ = result->nulls;
        exact_ = true;
        return change;
    }

private:
    static constexpr size_t kMaxPages = 48;
    static constexpr int kSample = 128;   // keys read at each end for the estimate
    static constexpr int kProbes = 32;    // places of the key scale probed for it
    static constexpr int kPerProbe = 32;  // keys read at each
    enum : int { kExact = 0, kEnd = 1 };   // frames; islands from 2 on

    struct Start {
        Key key;          // nullopt: the top
        int frame = kExact;
        std::uint64_t seq = 0;   // the newer, the larger
    };
    struct Page {
        std::vector<plat::Row> rows;
        std::list<int>::iterator lru;
        int frame = kExact;
    };
    struct Island {
        std::string key;
        int position = 0;   // estimated
    };
    struct Placed {
        int position = 0;
        int frame = kExact;
    };

    Start Noted(Key key, int frame) { return Start{std::move(key), frame, ++noted_}; }

    std::string KeyCol() const { return Column(plan_.key); }
    std::string From() const { return "SELECT * FROM (" + plan_.body + ") AS SUP_PAGINA"; }
    int EndFrame() const { return exact_ ? kExact : kEnd; }

    std::vector<Param> With(std::vector<Param> extra) const {
        std::vector<Param> all = plan_.params;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    std::vector<ResultRow> Run(const std::string& sql, std::vector<Param> extra) const {
        return Lookup(sql, With(std::move(extra)));
    }
    std::vector<ResultRow> Run(const std::string& sql) const { return Lookup(sql, plan_.params); }

    long long CountWhere(const std::string& where, std::vector<Param> extra) const {
        const auto rows = Run("SELECT COUNT(*) FROM (" + plan_.body + ") AS SUP_PAGINA" +
                                  (where.empty() ? "" : " WHERE " + where),
                              std::move(extra));
        return rows.empty() || !rows[0][0] ? 0 : std::stoll(*rows[0][0]);
    }

    // The rows, counted up to limit: the work of limit rows at most.
    int CountUpTo(int limit, const std::string& where = "", std::vector<Param> extra = {}) const {
        const auto rows = Run("SELECT COUNT(*) FROM (SELECT 1 AS SUP_UM FROM (" + plan_.body + ") AS SUP_PAGINA" +
                                  (where.empty() ? "" : " WHERE " + where) + " LIMIT " + std::to_string(limit) +
                                  ") AS SUP_CONTA",
                              std::move(extra));
        return rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
    }

    // The rows whose key is from `from` (nullopt: any key) up to, not
    // including, `to` (nullopt: the last), when there are at most limit of
    // them; nullopt when there are more. The work of limit rows at most.
    std::optional<int> CountBetween(const Key& from, const Key& to, int limit) const {
        const std::string k = KeyCol();
        std::string where;
        std::vector<Param> extra;
        if (from) {
            where = k + " >= :SUP_CHAVE";
            extra.push_back(Params("SUP_CHAVE", *from).front());
        }
        if (to) {
            where += (where.empty() ? "" : " AND ") + k + " < :SUP_CHAVE2";
            extra.push_back(Params("SUP_CHAVE2", *to).front());
        }
        if (where.empty()) where = k + " IS NOT NULL";
        const int n = CountUpTo(limit + 1, where, std::move(extra));
        if (n > limit) return std::nullopt;
        return n;
    }

    // The estimated count, from how densely keys lie on the key scale. The
    // first and the last keys give its ends (and their run starts: exact at
    // the top, in the end's frame at the end); one statement then reads the
    // keys from kProbes places spread evenly over the scale, and the scale
    // is measured again by how often the probes' keys use each byte. The
    // stretch from each probe's first key to the next one's holds, by
    // estimate, the probe's density (its keys over the share of the scale
    // they span) times its width: their sum is the count, and their running
    // sum the estimated rows below a place (Below). False when the keys tell
    // nothing (too few, or one value): the list is then counted.
    bool Estimate(int atLeast) {
        const int sample = std::clamp(atLeast / 2, 2, kSample);
        const std::string k = KeyCol();
        const std::string select =
            "SELECT " + k + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + k + " IS NOT NULL ORDER BY " + k;
        auto keys = [&](bool descending) {
            std::vector<std::string> out;
            for (const auto& row : Run(select + (descending ? " DESC" : "") + " LIMIT " + std::to_string(sample)))
                if (row[0]) out.push_back(*row[0]);
            if (descending) std::reverse(out.begin(), out.end());
            return out;
        };
        const std::vector<std::string> head = keys(false), tail = keys(true);
        if (static_cast<int>(head.size()) < sample || static_cast<int>(tail.size()) < sample) return false;
        if (!(head.back() < tail.front())) return false;   // the two ends meet: a short list after all
        std::vector<std::string> ends = head;
        ends.insert(ends.end(), tail.begin(), tail.end());
        const KeyScale even(head.front(), tail.back(), ends, false);

        const int perProbe = std::clamp(atLeast / (2 * kProbes), 2, kPerProbe);
        std::string probes;
        std::vector<Param> places;
        for (int j = 0; j < kProbes; ++j) {
            const std::string n = std::to_string(j), name = "SUP_SONDA" + n;
            probes += (j ? " UNION ALL " : "") + std::string("SELECT ") + n + " AS SUP_N, SUP_K FROM (SELECT " + k +
                      " AS SUP_K FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + k + " >= :" + name + " ORDER BY " +
                      k + " LIMIT " + std::to_string(perProbe) + ") AS SUP_S" + n;
            places.push_back(Params(name.c_str(), even.At((j + 0.5) / kProbes)).front());
        }
        std::vector<std::vector<std::string>> found(kProbes);
        std::vector<std::string> distinct;
        for (const auto& row : Run(probes, places)) {
            if (!row[0] || !row[1]) continue;
            found[static_cast<size_t>(std::clamp(std::stoi(*row[0]), 0, kProbes - 1))].push_back(*row[1]);
            distinct.push_back(*row[1]);
        }
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        scale_ = KeyScale(head.front(), tail.back(), distinct, true);

        // Stretches: from the lowest key to the first probe's first key (the
        // first keys' density), then from each probe's first key to the next's.
        auto density = [&](std::vector<std::string> keys) {
            std::sort(keys.begin(), keys.end());
            if (keys.size() < 2) return 0.0;
            const double span = scale_.Of(keys.back()) - scale_.Of(keys.front());
            return span > 0 ? static_cast<double>(keys.size() - 1) / span : std::nan("");
        };
        std::vector<double> starts{0.0}, densities{density(head)};
        for (auto& keysOfProbe : found) {
            if (keysOfProbe.empty()) continue;
            std::sort(keysOfProbe.begin(), keysOfProbe.end());
            starts.push_back(std::max(starts.back(), scale_.Of(keysOfProbe.front())));
            densities.push_back(density(keysOfProbe));
        }
        starts.push_back(1.0);
        double known = 0;
        int counted = 0;
        for (double d : densities)
            if (!std::isnan(d)) known += d, ++counted;
        for (double& d : densities)
            if (std::isnan(d)) d = counted ? known / counted : 0;   // one key over a long run: as the others
        stretches_ = starts;
        below_.assign(starts.size(), 0);
        for (size_t j = 0; j + 1 < starts.size(); ++j) below_[j + 1] = below_[j] + densities[j] * (starts[j + 1] - starts[j]);

        const double estimate = nulls_ + below_.back();
        count_ = static_cast<int>(std::clamp(estimate, static_cast<double>(std::max(atLeast, nulls_ + 2 * sample)), 1e9));
        if (nulls_ > 0) starts_.emplace(nulls_, Noted(head[0], kExact));
        for (size_t i = 1; i < head.size(); ++i)
            if (head[i] != head[i - 1]) starts_.emplace(nulls_ + static_cast<int>(i), Noted(head[i], kExact));
        const int tailStart = count_ - static_cast<int>(tail.size());
        for (size_t i = 1; i < tail.size(); ++i)
            if (tail[i] != tail[i - 1]) starts_.emplace(tailStart + static_cast<int>(i), Noted(tail[i], kEnd));
        spans_[kEnd] = {tailStart, count_ - 1};
        return true;
    }

    // Estimated rows (of non-NULL keys) below a place of the key scale, and
    // the place below which an estimated number of rows lie.
    double Below(double place) const {
        if (stretches_.size() < 2) return place;
        place = std::clamp(place, 0.0, 1.0);
        const auto it = std::upper_bound(stretches_.begin(), stretches_.end(), place);
        if (it == stretches_.end()) return below_.back();
        const size_t j = static_cast<size_t>(it - stretches_.begin()) - 1;
        const double width = stretches_[j + 1] - stretches_[j];
        return below_[j] + (width > 0 ? (place - stretches_[j]) / width : 0) * (below_[j + 1] - below_[j]);
    }
    double PlaceBelow(double rows) const {
        if (stretches_.size() < 2) return std::clamp(rows, 0.0, 1.0);
        const auto it = std::upper_bound(below_.begin(), below_.end(), rows);
        if (it == below_.begin()) return 0;
        if (it == below_.end()) return 1;
        const size_t j = static_cast<size_t>(it - below_.begin()) - 1;
        const double lo = below_[j], hi = *it;
        return stretches_[j] + (hi > lo ? (rows - lo) / (hi - lo) : 0.5) * (stretches_[j + 1] - stretches_[j]);
    }

    // ORDER BY the order column, then every other field: ties get one
    // order, the exact reverse of which the backward reads use.
    std::string OrderBy(bool descending) const {
        const char* dir = descending ? " DESC" : "";
        std::string order = " ORDER BY " + KeyOrder(descending);
        for (const std::string& column : plan_.tieColumns) order += ", " + Column(column) + dir;
        return order;
    }

    // The order column, its NULLs first (as SQLite puts them anyway; other
    // databases put them last unless told).
    std::string KeyOrder(bool descending) const {
        if (nulls_ == 0) return KeyCol() + (descending ? " DESC" : "");
        return KeyCol() + (descending ? " DESC NULLS LAST" : " NULLS FIRST");
    }

    static std::string Limit(int n, int offset) {
        return " LIMIT " + std::to_string(n) + " OFFSET " + std::to_string(offset);
    }

    // The raw rows [start, start + n), read from the nearest known run start,
    // and the frame of that run start.
    std::pair<std::vector<ResultRow>, int> Fetch(int start, int n) {
        if (n <= 0) return {{}, kExact};
        if (auto around = ReadAroundRunStartInside(start, n)) return std::move(*around);
        // An OFFSET may skip ten pages' rows before a jump looks for a key first.
        if (start >= nulls_ && Distance(start, n) > 10 * pageSize_) {
            // Far from every known row: find the key of the row at start over
            // the index alone, then where its run starts, and read from there;
            // while the count is an estimate and no known row is within a few
            // pages, the key at start's estimated place starts an island.
            const bool island = !exact_ && Distance(start, n) > near_ && JumpTo(start);
            if (!island) PlaceKeyAt(start);
        }
        const auto lo = std::prev(starts_.upper_bound(start));
        const auto hi = starts_.lower_bound(start + n);
        const int fromLo = start - lo->first;
        const int toHi = (hi == starts_.end() ? count_ : hi->first) - (start + n);
        if (toHi < fromLo && start >= nulls_) {
            std::vector<ResultRow> rows =
                hi == starts_.end()
                    ? Run(From() + OrderBy(true) + Limit(n, toHi))
                    : Run(From() + " WHERE " + KeyCol() + " < :SUP_CHAVE" + OrderBy(true) + Limit(n, toHi),
                          Params("SUP_CHAVE", *hi->second.key));
            std::reverse(rows.begin(), rows.end());
            return {std::move(rows), hi == starts_.end() ? EndFrame() : hi->second.frame};
        }
        if (!lo->second.key) return {Run(From() + OrderBy(false) + Limit(n, fromLo)), lo->second.frame};
        return {Run(From() + " WHERE " + KeyCol() + " >= :SUP_CHAVE" + OrderBy(false) + Limit(n, fromLo),
                    Params("SUP_CHAVE", *lo->second.key)),
                lo->second.frame};
    }

    // A known run start inside the rows [start, start + n) (not the first):
    // while the count is an estimate, or when every other known one is far,
    // the rows after it are read from it, and the rows before it back from
    // it, so that the page agrees with it (with the newest one, when several
    // are inside: a search's match, say). Rows missing before it (an
    // estimate that left it too little room) read as empty.
    std::optional<std::pair<std::vector<ResultRow>, int>> ReadAroundRunStartInside(int start, int n) {
        if (start < nulls_) return std::nullopt;
        auto chosen = starts_.end();
        for (auto it = starts_.upper_bound(start); it != starts_.end() && it->first < start + n; ++it)
            if (it->second.key && (chosen == starts_.end() || it->second.seq > chosen->second.seq)) chosen = it;
        if (chosen == starts_.end()) return std::nullopt;
        // Near a known run start of the same frame, the page reads from that one as usual.
        if (Distance(start, n) <= 10 * pageSize_ && (exact_ || chosen->second.frame == FrameOfRead(start, n)))
            return std::nullopt;
        const std::string& key = *chosen->second.key;
        const int before = chosen->first - start;
        std::vector<ResultRow> rows =
            Run(From() + " WHERE " + KeyCol() + " < :SUP_CHAVE" + OrderBy(true) + Limit(before, 0), Params("SUP_CHAVE", key));
        std::reverse(rows.begin(), rows.end());
        if (static_cast<int>(rows.size()) < before) {
            size_t columns = 0;
            for (size_t c : plan_.binding.columnOf) columns = std::max(columns, c + 1);
            rows.insert(rows.begin(), static_cast<size_t>(before) - rows.size(), ResultRow(columns));
        }
        std::vector<ResultRow> after =
            Run(From() + " WHERE " + KeyCol() + " >= :SUP_CHAVE" + OrderBy(false) + Limit(n - before, 0), Params("SUP_CHAVE", key));
        rows.insert(rows.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
        return std::pair{std::move(rows), chosen->second.frame};
    }

    // The frame of the run start (or end) that Fetch reads [start, start + n) from.
    int FrameOfRead(int start, int n) const {
        const auto lo = std::prev(starts_.upper_bound(start));
        const auto hi = starts_.lower_bound(start + n);
        const int fromLo = start - lo->first;
        const int toHi = (hi == starts_.end() ? count_ : hi->first) - (start + n);
        if (toHi < fromLo && start >= nulls_) return hi == starts_.end() ? EndFrame() : hi->second.frame;
        return lo->second.frame;
    }

    // Rows between [start, start + n) and the nearest known run start or end.
    int Distance(int start, int n) const {
        const auto lo = std::prev(starts_.upper_bound(start));
        const auto hi = starts_.lower_bound(start + n);
        return std::min(start - lo->first, (hi == starts_.end() ? count_ : hi->first) - (start + n));
    }

    // Notes the run start of the row at position (not a NULL one): its key,
    // walking only the index from the nearer known run start or end, then
    // where its run starts, counted back to that same run start, in its frame.
    void PlaceKeyAt(int position) {
        const auto lo = std::prev(starts_.upper_bound(position));
        const auto hi = starts_.upper_bound(position);
        const int fromLo = position - lo->first;
        const int toHi = (hi == starts_.end() ? count_ : hi->first) - 1 - position;
        const std::string k = KeyCol();
        const std::string select = "SELECT " + k + " FROM (" + plan_.body + ") AS SUP_PAGINA";
        if (toHi < fromLo) {
            const auto rows =
                hi == starts_.end()
                    ? Run(select + " ORDER BY " + KeyOrder(true) + Limit(1, toHi))
                    : Run(select + " WHERE " + k + " < :SUP_CHAVE ORDER BY " + KeyOrder(true) + Limit(1, toHi),
                          Params("SUP_CHAVE", *hi->second.key));
            if (rows.empty() || !rows[0][0]) return;
            const std::string& key = *rows[0][0];
            const int start =
                hi == starts_.end()
                    ? count_ - static_cast<int>(CountWhere(k + " >= :SUP_CHAVE", Params("SUP_CHAVE", key)))
                    : hi->first - static_cast<int>(CountWhere(k + " >= :SUP_CHAVE AND " + k + " < :SUP_CHAVE2",
                                                              Params("SUP_CHAVE", key, "SUP_CHAVE2", *hi->second.key)));
            starts_.emplace(start, Noted(key, hi == starts_.end() ? EndFrame() : hi->second.frame));
            return;
        }
        const auto rows = !lo->second.key ? Run(select + " ORDER BY " + KeyOrder(false) + Limit(1, fromLo))
                                          : Run(select + " WHERE " + k + " >= :SUP_CHAVE ORDER BY " + k + Limit(1, fromLo),
                                                Params("SUP_CHAVE", *lo->second.key));
        if (rows.empty() || !rows[0][0]) return;
        const std::string& key = *rows[0][0];
        const int start =
            !lo->second.key
                ? nulls_ + static_cast<int>(CountWhere(k + " < :SUP_CHAVE", Params("SUP_CHAVE", key)))
                : lo->first + static_cast<int>(CountWhere(k + " >= :SUP_CHAVE2 AND " + k + " < :SUP_CHAVE",
                                                          Params("SUP_CHAVE", key, "SUP_CHAVE2", *lo->second.key)));
        starts_.emplace(start, Noted(key, lo->second.frame));
    }

    // A jump to position (a page start) far from every known row, while the
    // count is an estimate: the key at position's estimated place on the key
    // scale, sought over the index, starts an island there. False when the
    // key found does not lie between the known run starts around position, or
    // lies within a few pages of one of them.
    bool JumpTo(int position) {
        if (!scale_.Known()) return false;
        const auto lo = std::prev(starts_.upper_bound(position));
        const auto hi = starts_.upper_bound(position);
        const int lowPos = lo->first, highPos = hi == starts_.end() ? count_ : hi->first;
        const Key lowKey = lo->second.key, highKey = hi == starts_.end() ? std::nullopt : hi->second.key;
        const double lowPlace = lowKey ? scale_.Of(*lowKey) : 0.0;
        const double highPlace = highKey ? scale_.Of(*highKey) : 1.0;
        if (position - lowPos <= near_ || highPos - position <= near_ + pageSize_) return false;
        const double lowRows = Below(lowPlace), highRows = Below(highPlace);
        const double place = PlaceBelow(lowRows + (highRows - lowRows) * (position - lowPos) / (highPos - lowPos));
        const auto rows = Run("SELECT " + KeyCol() + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + KeyCol() +
                                  " >= :SUP_CHAVE ORDER BY " + KeyCol() + " LIMIT 1",
                              Params("SUP_CHAVE", scale_.At(place)));
        if (rows.empty() || !rows[0][0]) return false;
        const std::string key = *rows[0][0];
        if (lowKey && key <= *lowKey) return false;
        if (highKey && key >= *highKey) return false;
        // More rows lie between it and its neighbours than reads from either
        // reach (a few pages each), so that they cannot meet out of order.
        if (CountBetween(lowKey, key, near_) || CountBetween(key, highKey, near_)) return false;
        AddIsland(position, key);
        return true;
    }

    // Rows at key placed at an estimated position (a page start): a frame of
    // their own, until the exact count places them.
    void AddIsland(int position, const std::string& key) {
        const int frame = nextFrame_++;
        islands_[frame] = Island{key, position};
        // Pages about it were read from run starts of other frames.
        for (int page = position / pageSize_ - 1; page <= position / pageSize_ + 1; ++page) DropPage(page);
        starts_[position] = Noted(key, frame);
        Spread(frame, position, position);
    }

    void DropPage(int page) {
        const auto it = pages_.find(page);
        if (it == pages_.end()) return;
        lru_.erase(it->second.lru);
        pages_.erase(it);
    }

    // The positions a frame other than the exact one has given out.
    void Spread(int frame, int first, int last) {
        if (frame == kExact) return;
        auto [it, added] = spans_.emplace(frame, std::pair{first, last});
        if (added) return;
        it->second.first = std::min(it->second.first, first);
        it->second.second = std::max(it->second.second, last);
    }

    // Keeps the page (evicting the least recently read one) and notes the
    // first and the last run start inside it.
    std::unordered_map<int, Page>::iterator Store(int page, const std::vector<ResultRow>& raw, int frame) {
        const int start = page * pageSize_;
        std::optional<int> first, last;
        for (size_t j = 1; j < raw.size(); ++j) {
            if (raw[j][plan_.keyColumn] == raw[j - 1][plan_.keyColumn]) continue;
            if (!first) first = static_cast<int>(j);
            last = static_cast<int>(j);
        }
        for (const auto& j : {first, last})
            if (j && raw[*j][plan_.keyColumn]) starts_.emplace(start + *j, Noted(raw[*j][plan_.keyColumn], frame));
        Spread(frame, start, start + std::max(0, static_cast<int>(raw.size()) - 1));

        while (pages_.size() >= kMaxPages) {
            pages_.erase(lru_.back());
            lru_.pop_back();
        }
        Page entry;
        entry.rows.reserve(raw.size());
        for (const ResultRow& r : raw) entry.rows.push_back(plan_.binding.ToRow(r));
        entry.frame = frame;
        lru_.push_front(page);
        entry.lru = lru_.begin();
        return pages_.emplace(page, std::move(entry)).first;
    }

    std::optional<std::string> KeyAt(int index) {
        const plat::Variant& value = At(index)[plan_.keyField];
        if (value.IsNullOrUnassigned()) return std::nullopt;
        return value.AsString();
    }

    // How many rows come before the first row whose key is key or above,
    // and in which frame: counted over the index from the known position
    // nearest to it. While the count is an estimate, at most a few pages are
    // counted from the known run starts on either side; farther from both,
    // the key starts an island at its estimated place between them.
    // The run start found is noted (while the count is an estimate, with the
    // page it lies in read again from it).
    Placed RowsBefore(const std::string& key) {
        const Placed placed = CountRowsBefore(key);
        const auto [at, added] = starts_.emplace(placed.position, Noted(key, placed.frame));
        if (added && !exact_) DropPage(placed.position / pageSize_);
        return placed;
    }
    Placed CountRowsBefore(const std::string& key) {
        // The nearest known run starts below and above the key (or the ends).
        int lowPos = nulls_, highPos = count_;
        Key lowKey, highKey;
        int lowFrame = kExact, highFrame = EndFrame();
        for (const auto& [pos, start] : starts_) {
            if (!start.key) continue;
            if (*start.key <= key) lowPos = pos, lowKey = start.key, lowFrame = start.frame;
            else if (!highKey) highPos = pos, highKey = start.key, highFrame = start.frame;
        }
        double share;
        if (scale_.Known()) {
            const double low = Below(lowKey ? scale_.Of(*lowKey) : 0.0), high = Below(highKey ? scale_.Of(*highKey) : 1.0);
            share = high > low ? std::clamp((Below(scale_.Of(key)) - low) / (high - low), 0.0, 1.0) : 0.5;
        } else {
            const std::string lowText = lowKey ? *lowKey : KeyAt(nulls_).value_or("");
            const std::string highText = highKey ? *highKey : KeyAt(count_ - 1).value_or("");
            share = Fraction(lowText, highText, key);
        }
        const double guess = lowPos + share * (highPos - lowPos);
        if (!exact_) {
            if (const auto n = CountBetween(lowKey, key, near_)) return {lowPos + *n, lowFrame};
            if (const auto n = CountBetween(key, highKey, near_)) return {highPos - *n, highFrame};
            // Far from both: placed where reads from either neighbour cannot
            // reach it (unless the estimate left too little room between
            // them, when the rows at the key are still the island's own).
            const int lowest = lowPos + near_ + 1, highest = highPos - near_ - 1 - pageSize_;
            int position = lowest <= highest ? std::clamp(static_cast<int>(guess), lowest, highest) : (lowPos + highPos) / 2;
            position = (position + pageSize_ - 1) / pageSize_ * pageSize_;
            while (starts_.count(position)) position += pageSize_;
            AddIsland(position, key);
            return {position, islands_.rbegin()->first};
        }
        const std::string k = KeyCol();
        if (guess - lowPos <= highPos - guess) {
            if (!lowKey)
                return {nulls_ + static_cast<int>(CountWhere(k + " < :SUP_CHAVE", Params("SUP_CHAVE", key))), kExact};
            return {lowPos + static_cast<int>(CountWhere(k + " >= :SUP_CHAVE2 AND " + k + " < :SUP_CHAVE",
                                                         Params("SUP_CHAVE", key, "SUP_CHAVE2", *lowKey))),
                    lowFrame};
        }
        if (!highKey)
            return {count_ - static_cast<int>(CountWhere(k + " >= :SUP_CHAVE", Params("SUP_CHAVE", key))), highFrame};
        return {highPos - static_cast<int>(CountWhere(k + " >= :SUP_CHAVE AND " + k + " < :SUP_CHAVE2",
                                                      Params("SUP_CHAVE", key, "SUP_CHAVE2", *highKey))),
                highFrame};
    }

    // The order column is sorted: the first key at or above the prefix is the
    // first that starts with it, if any does; of the prefix as typed, in upper
    // and in lower case, the lowest key found comes first in the list. Only
    // that one is placed: a prefix that no key starts with counts nothing.
    std::optional<int> FindKeyPrefix(const std::string& prefix) {
        std::optional<std::string> best;
        std::vector<std::string> tried;
        for (const std::string& variant : {prefix, plat::text::Upper(prefix), plat::text::Lower(prefix)}) {
            if (std::find(tried.begin(), tried.end(), variant) != tried.end()) continue;
            tried.push_back(variant);
            const auto rows = Run("SELECT " + KeyCol() + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + KeyCol() +
                                      " >= :SUP_CHAVE ORDER BY " + KeyCol() + " LIMIT 1",
                                  Params("SUP_CHAVE", variant));
            if (rows.empty() || !rows[0][0] || rows[0][0]->compare(0, variant.size(), variant) != 0) continue;
            if (!best || *rows[0][0] < *best) best = rows[0][0];
        }
        // Rows whose key is NULL never match; they are not counted either.
        if (!best) return -1;
        return RowsBefore(*best).position;
    }

    // Another column: the database finds the first match in list order
    // (LIKE ignores the case of ASCII letters), then its place among the rows
    // that share its key.
    std::optional<int> FindOtherPrefix(const std::string& field, const std::string& prefix) {
        const std::string col = Column(field), k = KeyCol();
        const auto found = Run("SELECT " + k + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + col +
                                   " LIKE :SUP_PADRAO ESCAPE '\\' ORDER BY " + KeyOrder(false) + " LIMIT 1",
                               Params("SUP_PADRAO", LikePattern(prefix)));
        if (found.empty()) return -1;
        return PlaceMatch(found[0][0], {field}, prefix);
    }

    // The place of the first row at key (nullopt: the NULL keys) whose value
    // in one of the fields starts with prefix, letter case ignored: where the
    // key's run starts, plus the row's place in the run (0 when none does;
    // LIKE found the key).
    int PlaceMatch(const Key& key, const std::vector<std::string>& fields, const std::string& prefix) {
        const int before = key ? RowsBefore(*key).position : 0;
        std::string columns;
        for (const std::string& field : fields) columns += (columns.empty() ? "" : ", ") + Column(field);
        if (columns.empty()) return before;
        const std::string k = KeyCol();
        const auto run = key ? Run("SELECT " + columns + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + k +
                                       " = :SUP_CHAVE" + OrderBy(false),
                                   Params("SUP_CHAVE", *key))
                             : Run("SELECT " + columns + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + k +
                                   " IS NULL" + OrderBy(false));
        const std::string folded = plat::text::Lower(prefix);
        int best = -1;
        for (size_t c = 0; c < fields.size(); ++c) {
            int at = 0;
            for (size_t i = 0; i < run.size(); ++i) {
                if (run[i][c] && plat::text::StartsWithFolded(*run[i][c], folded)) {
                    at = static_cast<int>(i);
                    break;
                }
            }
            if (best < 0 || at < best) best = at;
        }
        return before + best;
    }

    Plan plan_;
    int pageSize_ = 100;
    int step_ = 10000;
    int near_ = 1200;                 // rows a search or a jump counts at most while the count is an estimate
    int count_ = 0;
    int nulls_ = 0;                   // rows whose key is NULL: the first ones
    bool exact_ = true;
    KeyScale scale_;                  // known while the count is an estimate
    std::vector<double> stretches_;   // places where the estimate's stretches start, and 1
    std::vector<double> below_;       // estimated rows below each of them
    std::map<int, Start> starts_;     // run starts: position -> key and frame (0 -> the top)
    std::unordered_map<int, Page> pages_;
    std::list<int> lru_;              // pages, most recently read first
    std::map<int, Island> islands_;   // by frame
    std::map<int, std::pair<int, int>> spans_;   // frame -> first and last position it gave out
    int nextFrame_ = 2;
    std::uint64_t noted_ = 0;         // run starts noted so far
    plat::Row blank_;
    std::optional<db::Target> target_;        // for the workers' connections
    std::function<void()> onSearchStep_;
    struct Search {
        std::uint64_t id = 0;
        std::vector<int> columns;
        std::string prefix;
    };
    std::optional<Search> search_;            // the columns' search under way
    std::uint64_t searches_ = 0;
    std::shared_ptr<SearchAnswers> answers_ = std::make_shared<SearchAnswers>();
    std::unique_ptr<ReadWorker> searcher_;    // stopped and joined before the rest goes
    std::unique_ptr<ExactCounter> counter_;   // last: stopped and joined first
};

}  // namespace

TADOIBQuery::TADOIBQuery(std::string name, plat::TComponent* owner)
    : plat::TComponent(name, owner), Query(name) {
    Query.ReadOnly = true;
    if (owner) owner->RegisterDataSet(Query);
}

plat::TStringField& TADOIBQuery::AddField(const std::string& name, int size) { return Query.AddStringField(name, size); }

TADOIBQuery::TParam& TADOIBQuery::ParamByName(const std::string& name) {
    for (auto& p : params_) {
        if (plat::text::SameText(p.Name, name)) return p;
    }
    params_.push_back(TParam{name, {}});
    return params_.back();
}

const std::string& TADOIBQuery::StatementFor(Morvane::DatabaseKind kind) const {
    switch (kind) {
        case Morvane::DatabaseKind::SQLite:
        case Morvane::DatabaseKind::PostgreSQL:
            break;
    }
    return SQL;   // the general text serves both kinds
}

void TADOIBQuery::Open() {
    Close();
    const db::Kind kind = dtmDBGeral().Connection().Kind();

    std::vector<db::Param> bound;
    for (const auto& p : params_) bound.push_back({p.Name, p.Value});
    const std::string sql = sqltext::FoldSwitches(StatementFor(kind), [this](const std::string& name) {
        for (const auto& p : params_)
            if (plat::text::SameText(p.Name, name)) return &p.Value;
        return static_cast<const std::string*>(nullptr);
    });

    const auto ordered = sqltext::SplitOrderBy(sql);
    const plat::TField* keyField = ordered ? Query.FindField(ordered->column) : nullptr;
    const bool pageable = keyField && PageSize > 0;
    std::vector<std::string> columns;
    auto result = Lookup(sql, bound, &columns, pageable ? static_cast<size_t>(PageSize) + 1 : SIZE_MAX);
    Binding binding = Bind(Query, columns, Name());

    if (!pageable || result.size() <= static_cast<size_t>(PageSize)) {
        std::vector<plat::Row> rows;
        rows.reserve(result.size());
        for (const auto& record : result) rows.push_back(binding.ToRow(record));
        Query.LoadRows(std::move(rows));
        return;
    }
    PagedRows::Plan plan;
    plan.body = ordered->body;
    plan.key = ordered->column;
    for (const auto& field : Query.Fields()) plan.fields.push_back(field->FieldName());
    plan.keyField = keyField->Index();
    for (const auto& field : Query.Fields())
        if (field.get() != keyField) plan.tieColumns.push_back(columns[binding.columnOf[static_cast<size_t>(field->Index())]]);
    plan.params = std::move(bound);
    plan.keyColumn = binding.columnOf[static_cast<size_t>(plan.keyField)];
    plan.binding = std::move(binding);
    // The rows read so far only told that the list is long: its pages are
    // read in their own order, which also orders rows that share a key.
    Query.OpenSource(std::make_unique<PagedRows>(std::move(plan), PageSize, Paging, dtmDBGeral().Target()));
}

void TADOIBQuery::Close() { Query.Close(); }

std::string TADOIBQuery::FieldText(const std::string& name) const {
    if (!Query.Active() || Query.IsEmpty()) return "";
    return Query.FieldByName(name).AsString();
}
