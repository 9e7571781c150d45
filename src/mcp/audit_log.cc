/*
 * Writes audit events as JSON lines through append_record and rewords its failures to name the
 * log's path.
 */
#include "mcp/audit_log.h"

#include "base/append_file.h"
#include "json/writer.h"

namespace kvar::mcp {
namespace {

Status named(const std::string& path, Status status) {
  if (status.ok()) return status;
  return Failure("cannot write the audit log " + path + ": " + status.failure().message());
}

}  // namespace

Status AuditLog::check() const {
  // An empty record takes the same path as a real line, so a file that cannot be opened shows here
  // first.
  Status opened = append_record(path_, "");
  if (opened.ok()) return opened;
  return Failure("cannot open the audit log " + path_ + " (" + kAuditLogVariable +
                 "): " + opened.failure().message());
}

Status AuditLog::append(const json::Value& line) const {
  return named(path_, append_record(path_, json::to_string(line) + "\n"));
}

}  // namespace kvar::mcp
