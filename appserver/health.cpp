/*
 * Probes the database with a trivial query on a connection kept between calls, and returns any
 * failure as text.
 */
#include "appserver/health.h"

#include <filesystem>

namespace appserver {

DatabaseProbe::DatabaseProbe(db::Target target) : target_(std::move(target)) {}

DatabaseProbe::~DatabaseProbe() = default;

void DatabaseProbe::Look() {
    if (!db_) db_ = std::make_unique<db::Connection>(target_);
    // The condition matches no row, so the look stays cheap, yet the table must exist for the
    // query to succeed.
    db_->Query("SELECT COUNT(*) FROM FORNINTERNET WHERE 1 = 0");
}

std::optional<std::string> DatabaseProbe::Problem() {
    if (target_.kind == db::Kind::SQLite) {
        // With an error code the check returns false instead of throwing.
        std::error_code error;
        if (!std::filesystem::is_regular_file(target_.location, error))
            return "banco de dados inacessível: o arquivo " + target_.location + " não existe mais";
    }
    for (int attempt = 0;; ++attempt) {
        try {
            Look();
            return std::nullopt;
        } catch (const std::exception& e) {
            db_.reset();   // a connection that failed is not trusted again
            if (attempt > 0) return "banco de dados inacessível (" + db::DescribeTarget(target_) + "): " + e.what();
        }
    }
}

}  // namespace appserver
