// The record append on Windows: CreateFileW for writing; a file created here
// gets a protected access list that grants the user who runs the process,
// and nobody else, full access. Appends of several processes are kept apart
// by an exclusive lock on one byte far beyond any end of file, which every
// writer takes before it moves to the end and writes its record with one
// WriteFile (appending alone is not atomic everywhere the program runs).
#include <windows.h>

#include <string>
#include <vector>

#include "base/append_file.h"
#include "base/unicode.h"
#include "base/windows_error.h"

namespace kvar {
namespace {

Failure last_error() {
  return Failure(windows_error_text(GetLastError()));
}

struct Handle {
  HANDLE handle;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
  }
};

// A self-relative security descriptor whose access list grants the
// process's user full access and inherits nothing.
Result<std::vector<unsigned char>> private_descriptor() {
  Handle token{nullptr};
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.handle)) return last_error();
  DWORD size = 0;
  GetTokenInformation(token.handle, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user_info(size);
  if (size == 0 || !GetTokenInformation(token.handle, TokenUser, user_info.data(), size, &size)) {
    return last_error();
  }
  PSID user = reinterpret_cast<TOKEN_USER*>(user_info.data())->User.Sid;

  const DWORD acl_size =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
  std::vector<unsigned char> acl_bytes(acl_size);
  PACL acl = reinterpret_cast<PACL>(acl_bytes.data());
  if (!InitializeAcl(acl, acl_size, ACL_REVISION)) return last_error();
  if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user)) return last_error();

  SECURITY_DESCRIPTOR absolute;
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION)) return last_error();
  if (!SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE)) return last_error();
  if (!SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return last_error();
  }
  if (!SetSecurityDescriptorOwner(&absolute, user, FALSE)) return last_error();
  DWORD relative_size = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &relative_size);
  std::vector<unsigned char> relative(relative_size);
  if (relative_size == 0 || !MakeSelfRelativeSD(&absolute, relative.data(), &relative_size)) {
    return last_error();
  }
  return relative;
}

// Moves to the end of the file and writes `record` there with one call.
Status write_at_end(HANDLE file, std::string_view record) {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) return last_error();
  DWORD written = 0;
  if (!WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr)) {
    return last_error();
  }
  if (written != record.size()) return Failure("the record was written in part");
  return {};
}

}  // namespace

Status append_record(const std::string& path, std::string_view record) {
  Result<std::vector<unsigned char>> descriptor = private_descriptor();
  if (!descriptor.ok()) return std::move(descriptor).failure();
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->data(), FALSE};
  const std::u16string wide = unicode::utf16_from_utf8(path);
  // The access list applies only when the file is created; an existing file
  // keeps its own.
  Handle file{CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return last_error();
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return Failure("not a regular file");
  if (record.empty()) return {};
  OVERLAPPED lock_place{};
  lock_place.Offset = 0xFFFFFFFEu;
  lock_place.OffsetHigh = 0x7FFFFFFFu;
  if (!LockFileEx(file.handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_place)) {
    return last_error();
  }
  Status written = write_at_end(file.handle, record);
  OVERLAPPED unlock_place = lock_place;
  UnlockFileEx(file.handle, 0, 1, 0, &unlock_place);
  return written;
}

}  // namespace kvar
