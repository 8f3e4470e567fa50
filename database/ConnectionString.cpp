#include "database/ConnectionString.h"

namespace ktx::db {

std::string OdbcValue(std::string_view value) {
  const bool needsBraces = value.find_first_of(";{}") != std::string_view::npos ||
                           (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needsBraces) return std::string(value);
  std::string braced = "{";
  for (char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return braced + "}";
}

namespace {

// TCP keepalive for psqlODBC (it passes them on to libpq as keepalives_idle and
// keepalives_interval): the first probe after 30 idle seconds, then every 10 seconds, so
// that a peer gone without a reset is noticed within about two minutes even when no
// command time-out is set. FreeTDS turns keepalive on by itself (first probe after 40 idle
// seconds, as measured with Debian 12's tdsodbc).
constexpr const char* kPostgreSqlKeepalive = "KeepaliveTime=30;KeepaliveInterval=10;";

std::string Attribute(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + OdbcValue(value) + ";";
}

// "host,port" (SQL Server's own notation) split into its two parts; port "" when absent.
std::pair<std::string_view, std::string_view> SplitServer(std::string_view server) {
  const auto comma = server.rfind(',');
  if (comma == std::string_view::npos) return {server, {}};
  return {server.substr(0, comma), server.substr(comma + 1)};
}

std::string Credentials(std::string_view database, std::string_view userId, std::string_view password) {
  return Attribute("Database", database) + Attribute("UID", userId) + Attribute("PWD", password);
}

}  // namespace

std::string BuildConnectionString(std::string_view type, std::string_view server, std::string_view database,
                                  std::string_view userId, std::string_view password) {
  if (type == "MSSQL") {
    const auto [host, port] = SplitServer(server);
    std::string s = "Driver={SQL Server};" + Attribute("Server", host);
    if (!port.empty()) s += Attribute("Port", port);
    return s + Credentials(database, userId, password) + "ClientCharset=UTF-8;";
  }
  if (type == "ORACLE") return Attribute("DSN", server) + Attribute("UID", userId) + Attribute("PWD", password);
  if (type == "POSTGRESQL") {
    const auto [host, port] = SplitServer(server);
    std::string s = "Driver={PostgreSQL Unicode};" + Attribute("Server", host);
    if (!port.empty()) s += Attribute("Port", port);
    return s + Credentials(database, userId, password) + kPostgreSqlKeepalive;
  }
  return Credentials(database, userId, password);
}

namespace {

enum class Encryption { No, Prefer, Require, Verify };

Encryption ParseEncryption(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "no") return Encryption::No;
  if (lower == "prefer") return Encryption::Prefer;
  if (lower == "require") return Encryption::Require;
  if (lower == "verify") return Encryption::Verify;
  throw ConnectionSettingError("[DATABASE] ENCRYPT is \"" + std::string(text) +
                               "\"; it must be no, prefer, require or verify.");
}

// A value in a libpq connection string: in single quotes, with ' and \ escaped.
std::string LibpqValue(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string EncryptionAttributes(std::string_view type, const ConnectionSecurity& security) {
  const Encryption encryption = ParseEncryption(security.encrypt);
  if (type == "POSTGRESQL") {
    switch (encryption) {
      case Encryption::No: return "SSLmode=disable;";
      case Encryption::Prefer: return "SSLmode=prefer;";
      case Encryption::Require: return "SSLmode=require;";
      case Encryption::Verify: {
        const std::string ca = security.caFile.empty() ? kSystemCaFile : security.caFile;
        return "SSLmode=verify-full;" + Attribute("pqopt", "sslrootcert=" + LibpqValue(ca));
      }
    }
  }
  if (type == "MSSQL") {
    switch (encryption) {
      case Encryption::No: return "Encryption=off;";
      case Encryption::Prefer: return "Encryption=request;";
      case Encryption::Require: return "Encryption=require;";
      case Encryption::Verify:
        throw ConnectionSettingError(
            "[DATABASE] ENCRYPT=verify is not supported for TYPE MSSQL: FreeTDS checks certificates only "
            "with a CA file set in freetds.conf. Use require, or a data source configured there.");
    }
  }
  if (encryption == Encryption::No || encryption == Encryption::Prefer) return "";
  throw ConnectionSettingError("[DATABASE] ENCRYPT=" + security.encrypt + " is not supported for TYPE " +
                               std::string(type) + "; the data source's own settings decide its encryption.");
}

}  // namespace ktx::db
