// SPDX-License-Identifier: MIT
#include "production/conninfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "production/libpq_loader.h"
#include "production/production_record.h"

namespace pelmora::production {

namespace {

// Turns a connection string into libpq's parsed keyword/value list and builds new text from it:
// with the password hidden, removed or replaced, or as a warning about an unprotected connection.
// The public functions start at ParseConninfo, which obtains libpq through the given source, and
// those that return a connection string finish in ComposeConninfo, which picks URI or pair form
// from the original text. When parsing fails, RedactUri falls back to ConservativeRedaction, which
// works on the raw text, while splitting and joining return nothing. No state is kept between
// calls, so a function that calls another here may parse the same string twice.
constexpr std::string_view kHidden = "***";

// libpq ends its messages with a newline, which would break the line of whatever text they are put
// into.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// libpq quotes the part of the text it stumbled on, which may be the
// password or the whole string: every quoted part is hidden.
std::string QuotesHidden(std::string_view why)
{
    std::string out;
    // Flips at each double quote, so `near "abc" in` becomes `near "***" in`. If the closing quote
    // is missing, the rest of the message stays hidden.
    bool quoted = false;
    for (const char c : why) {
        if (c == '"') {
            out += quoted ? "\"" : "\"***";
            quoted = !quoted;
        } else if (!quoted) {
            out += c;
        }
    }
    return out;
}

// Empty entries are kept, so positions in a host list and a port list still match: "a,,b" gives
// "a", "" and "b". Empty text gives one empty item, never an empty list.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t begin = 0;
    for (std::size_t comma = text.find(','); ; comma = text.find(',', begin)) {
        items.push_back(text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
        if (comma == std::string::npos)
            return items;
        begin = comma + 1;
    }
}

// Every byte but the unreserved ones and `keep` as %XX.
std::string Encoded(std::string_view text, std::string_view keep, const char* digits = "0123456789ABCDEF")
{
    std::string out;
    for (const char c : text) {
        // Unsigned, because a plain char may be negative from 0x80 up, which isalnum does not
        // accept and which would index `digits` out of range. '@' is 0x40: digits[4] and digits[0]
        // make "%40".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || keep.find(c) != keep.npos) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::string Quoted(std::string_view value)
{
    // A plain value is returned bare. An empty one must still be written as '' to count as a
    // value, and one with blanks, quotes or backslashes is quoted: it's becomes 'it\'s'.
    if (!value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == value.npos)
        return std::string(value);
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// A host that can stand in the authority as it is (else host and port go
// to the query, where any text may stand).
bool InlineHost(const std::string& host)
{
    return !host.empty() && host[0] != '/' && host[0] != '@';
}

std::string ComposeUri(std::string_view scheme, const ConninfoValues& values, const std::optional<std::string>& password)
{
    const auto user = ConninfoGet(values, "user");
    const auto host = ConninfoGet(values, "host");
    const auto port = ConninfoGet(values, "port");
    const auto dbname = ConninfoGet(values, "dbname");
    const std::vector<std::string> hosts = host ? SplitList(*host) : std::vector<std::string>{};
    const std::vector<std::string> ports = port ? SplitList(*port) : std::vector<std::string>{};
    const bool hostInline = host && std::all_of(hosts.begin(), hosts.end(), InlineHost);
    // One port for several hosts is every host's port: only the query says so.
    const bool portInline = hostInline && port && ports.size() == hosts.size();

    std::string out(scheme);
    if (user) {
        out += Encoded(*user, "");
        // '*' is kept as it is so that the "***" mark stays readable instead of turning into
        // "%2A%2A%2A".
        if (password)
            out += ":" + Encoded(*password, "*");
        out += '@';
    }
    for (std::size_t i = 0; hostInline && i < hosts.size(); ++i) {
        if (i > 0)
            out += ',';
        // An IPv6 address needs brackets, or its colons would be read as the start of a port:
        // "::1" becomes "[::1]".
        out += hosts[i].find(':') != std::string::npos ? "[" + hosts[i] + "]" : Encoded(hosts[i], "");
        // Indexing ports[i] is within range because portInline requires both lists to have the
        // same length.
        if (portInline)
            out += ":" + Encoded(ports[i], "");
    }
    out += '/';
    if (dbname)
        out += Encoded(*dbname, "");
    std::string query;
    const auto add = [&query](std::string_view keyword, std::string_view value, std::string_view keep) {
        query += query.empty() ? "?" : "&";
        query += std::string(keyword) + "=" + Encoded(value, keep);
    };
    for (const ConninfoValue& v : values) {
        const std::string& k = v.keyword;
        // Skips what the authority and path already hold. The parsed password is skipped whatever
        // happens, since the `password` argument alone decides what is written.
        if (k == "user" || k == "dbname" || k == "password" || (k == "host" && hostInline) ||
            (k == "port" && portInline))
            continue;
        add(k, v.value, "/,:");
    }
    // Without a user there is no "user:password@" part to carry the password, so it goes into the
    // query.
    if (password && !user)
        add("password", *password, "*");
    return out + query;
}

// The parsed password is dropped and the given one, if any, is appended last, so the result never
// holds two.
std::string ComposePairs(const ConninfoValues& values, const std::optional<std::string>& password)
{
    std::string out;
    const auto add = [&out](std::string_view keyword, std::string_view value) {
        out += (out.empty() ? "" : " ") + std::string(keyword) + "=" + Quoted(value);
    };
    for (const ConninfoValue& v : values)
        if (v.keyword != "password")
            add(v.keyword, v.value);
    if (password)
        add("password", *password);
    return out;
}

// A host list that is only names, addresses and numeric ports: nothing a
// password could hide in.
bool PlainHosts(std::string_view hosts)
{
    if (hosts.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:,[]") != hosts.npos)
        return false;
    std::size_t begin = 0;
    // "<=" lets the empty entry after a trailing comma be looked at too. The last entry sets begin
    // to size + 1, which ends the loop.
    while (begin <= hosts.size()) {
        std::size_t end = std::min(hosts.find(',', begin), hosts.size());
        std::string_view entry = hosts.substr(begin, end - begin);
        // Drops a bracketed address so that its own colons are not taken for a port: "[::1]:5432"
        // leaves ":5432", whose digits pass.
        if (const std::size_t close = entry.rfind(']'); close != entry.npos)
            entry.remove_prefix(close + 1);
        if (const std::size_t colon = entry.rfind(':'); colon != entry.npos &&
            entry.substr(colon + 1).find_first_not_of("0123456789") != entry.npos)
            return false;
        begin = end + 1;
    }
    return true;
}

// Without libpq's reading: the scheme and, where it is certain, the hosts.
std::string ConservativeRedaction(std::string_view text)
{
    if (!IsPostgresUri(text))
        return std::string(kHidden);
    // Relies on IsPostgresUri having found a "://": without one, npos + 3 would wrap round to 2.
    const std::size_t schemeEnd = text.find("://") + 3;
    const std::string scheme(text.substr(0, schemeEnd));
    const std::string_view rest = text.substr(schemeEnd);
    // The last '@' is taken, so a password with an unencoded '@' in it falls wholly into the
    // hidden part.
    const std::size_t at = rest.rfind('@');
    const std::string_view before = at == rest.npos ? std::string_view{} : rest.substr(0, at);
    const std::string_view after = at == rest.npos ? rest : rest.substr(at + 1);
    // An '@' after a query's start may be a password's own: nothing is certain.
    if (before.find_first_of("?#&=") != before.npos)
        return scheme + std::string(kHidden);
    const std::string_view hosts = after.substr(0, std::min(after.find_first_of("/?#"), after.size()));
    if (!PlainHosts(hosts))
        return scheme + std::string(kHidden);
    std::string out = scheme + (at == rest.npos ? "" : std::string(kHidden) + "@") + std::string(hosts);
    const std::string_view tail = after.substr(hosts.size());
    const bool plainTail =
        tail.empty() || (tail[0] == '/' && tail.find_first_not_of(
                                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.", 1) ==
                                               tail.npos);
    return out + (plainTail ? std::string(tail) : "/" + std::string(kHidden));
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with)
{
    // An empty needle matches at every position, so the loop below would not end.
    if (what.empty())
        return;
    // The search resumes after the inserted text, so replacing "*" by "***" does not match its own
    // output.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

Expected<ConninfoValues> ParseConninfo(std::string_view conninfo, LibpqSource libpq)
{
    const Expected<const Libpq*> loaded = libpq();
    if (!loaded)
        return Error{loaded.error()};
    const Libpq& pq = **loaded;
    // libpq needs a terminated C string, which a string_view does not promise.
    const std::string text(conninfo);
    char* why = nullptr;
    PQconninfoOption* options = pq.PQconninfoParse(text.c_str(), &why);
    if (options == nullptr) {
        // The message is copied before PQfreemem releases it. libpq leaves it null when it ran out
        // of memory.
        const std::string message = why != nullptr ? QuotesHidden(Trimmed(why)) : "out of memory";
        if (why != nullptr)
            pq.PQfreemem(why);
        return Error{message};
    }
    ConninfoValues values;
    // The array ends at a null keyword. A null val means the text did not give that option; it is
    // skipped so that rebuilt strings do not gain settings.
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option)
        if (option->val != nullptr)
            values.push_back({option->keyword, option->val});
    // The strings were copied into `values`, so libpq's array can go.
    pq.PQconninfoFree(options);
    return values;
}

std::optional<std::string> ConninfoGet(const ConninfoValues& values, std::string_view keyword)
{
    for (const ConninfoValue& v : values)
        if (v.keyword == keyword)
            return v.value;
    return std::nullopt;
}

std::string ComposeConninfo(std::string_view like, const ConninfoValues& values,
                            const std::optional<std::string>& password)
{
    if (!IsPostgresUri(like))
        return ComposePairs(values, password);
    return ComposeUri(like.substr(0, like.find("://") + 3), values, password);
}

std::string RedactUri(std::string_view conninfo, LibpqSource libpq)
{
    const Expected<ConninfoValues> values = ParseConninfo(conninfo, libpq);
    if (!values)
        return ConservativeRedaction(conninfo);
    const bool hasPassword = ConninfoGet(*values, "password").has_value();
    // The mark is added only if there was a password, so its absence stays visible to the reader.
    return ComposeConninfo(conninfo, *values, hasPassword ? std::optional<std::string>(kHidden) : std::nullopt);
}

std::optional<std::pair<std::string, std::string>> SplitConninfoPassword(std::string_view conninfo, LibpqSource libpq)
{
    const Expected<ConninfoValues> values = ParseConninfo(conninfo, libpq);
    if (!values)
        return std::nullopt;
    return std::pair(ComposeConninfo(conninfo, *values, std::nullopt),
                     ConninfoGet(*values, "password").value_or(std::string()));
}

// Both composers skip the parsed password, so the new one replaces it. An empty `password` is
// still written, as password='' in pair form.
std::optional<std::string> JoinConninfoPassword(std::string_view conninfo, const std::string& password,
                                                LibpqSource libpq)
{
    const Expected<ConninfoValues> values = ParseConninfo(conninfo, libpq);
    if (!values)
        return std::nullopt;
    return ComposeConninfo(conninfo, *values, password);
}

std::string RedactSecrets(std::string text, std::string_view conninfo, LibpqSource libpq)
{
    // The whole string goes first: once the password inside it was replaced, the string would no
    // longer match.
    ReplaceAll(text, conninfo, RedactUri(conninfo, libpq));
    const Expected<ConninfoValues> values = ParseConninfo(conninfo, libpq);
    if (!values)
        return text;
    if (const auto password = ConninfoGet(*values, "password")) {
        ReplaceAll(text, *password, kHidden);
        // Percent-encoding may use either letter case, so both are tried: "a/b" is sought as
        // "a%2Fb" and as "a%2fb".
        ReplaceAll(text, Encoded(*password, ""), kHidden);
        ReplaceAll(text, Encoded(*password, "", "0123456789abcdef"), kHidden);
    }
    return text;
}

namespace {

bool LocalHost(const std::string& host)
{
    // An empty host means none was named, which is taken as local. '/' starts a socket directory
    // and '@' an abstract socket.
    return host.empty() || host[0] == '/' || host[0] == '@' || host == "localhost" || host == "::1" ||
           host.starts_with("127.");
}

std::string FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads as empty; building a std::string from a null pointer is undefined.
    return value != nullptr ? value : "";
}

}  // namespace

// Text that libpq cannot parse gives no warning, the same result as a connection with nothing to
// warn of.
std::string TlsWarning(std::string_view conninfo, LibpqSource libpq)
{
    const Expected<ConninfoValues> values = ParseConninfo(conninfo, libpq);
    if (!values)
        return {};
    const std::string sslmode = ConninfoGet(*values, "sslmode").value_or(FromEnvironment("PGSSLMODE"));
    if (sslmode == "verify-full" || sslmode == "require")
        return {};
    // hostaddr is the address actually reached when it is given.
    const std::string hosts = ConninfoGet(*values, "hostaddr")
                                  .value_or(ConninfoGet(*values, "host").value_or(FromEnvironment("PGHOST")));
    std::string remote;
    // Each host is judged by itself, since libpq may connect to any in the list:
    // "localhost,db1,db2" names "db1, db2" in the warning.
    for (const std::string& host : SplitList(hosts))
        if (!LocalHost(host))
            remote += (remote.empty() ? "" : ", ") + host;
    if (remote.empty())
        return {};
    return "the production record on " + remote + " is reached without sslmode=verify-full (sslmode=" +
           (sslmode.empty() ? "prefer" : sslmode) +
           "): its password and results may be read or changed on the way; see docs/production-line.md";
}

}  // namespace pelmora::production
