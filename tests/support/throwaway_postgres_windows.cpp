// SPDX-License-Identifier: MIT
// The Windows build has no PostgreSQL records, so no server for them: the
// cases on one are left out of its test run by name
// (scripts/windows/excluded_cases.txt), and a case that reached for the
// server anyway fails with this reason.
#include "support/throwaway_postgres.h"

namespace pelmora::test {

bool PostgresRequired() { return true; }

ThrowawayPostgres& ThrowawayPostgres::Shared()
{
    static ThrowawayPostgres server;
    return server;
}

ThrowawayPostgres::ThrowawayPostgres() : reason_("PostgreSQL records are not available in the Windows build") {}

ThrowawayPostgres::~ThrowawayPostgres() = default;

std::string ThrowawayPostgres::CreateDatabase(const std::string&, const std::string&) { return {}; }
std::string ThrowawayPostgres::Uri(const std::string&, const std::string&) const { return {}; }
std::string ThrowawayPostgres::Exec(const std::string&, const std::string&) const { return reason_; }
std::string ThrowawayPostgres::Scalar(const std::string&, const std::string&) const { return {}; }
bool ThrowawayPostgres::Restart() { return false; }
bool ThrowawayPostgres::Pause() { return false; }
bool ThrowawayPostgres::Resume() { return false; }

}  // namespace pelmora::test
