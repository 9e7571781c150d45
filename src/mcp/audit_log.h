// The record of every action: KVAR_AUDIT_LOG names a file that receives one
// JSON line per event (a mutating call's intent before its first admin
// request and its outcome after the last, and every call the policy
// refuses). The file is opened for each line and each line is written whole
// with one write, so several processes may share it and an operator may
// rotate it (see base/append_file.h for the file's access).
#pragma once

#include <string>

#include "base/failure.h"
#include "json/value.h"

namespace kvar::mcp {

inline constexpr const char* kAuditLogVariable = "KVAR_AUDIT_LOG";

class AuditLog {
 public:
  explicit AuditLog(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Opens the file as a line would, creating it when missing, and writes
  // nothing; the start-up check. A failure names the path and the cause.
  Status check() const;
  // Appends `line` as compact JSON and a line feed. A failure names the path
  // and the cause.
  Status append(const json::Value& line) const;

 private:
  std::string path_;
};

}  // namespace kvar::mcp
