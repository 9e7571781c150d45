// The record append on POSIX: a file it creates is 0600 whatever the
// umask, an existing file keeps its mode, a removed file is made again,
// and a path that is not a regular file is refused.
#include "base/append_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvar {
namespace {

std::string temp_dir() {
  char pattern[] = "/tmp/kvar-append-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  return dir != nullptr ? dir : "";
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppendFile, CreatesPrivateFilesWhateverTheUmask) {
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  for (mode_t mask : {0000, 0022, 0077, 0277}) {
    const std::string path = dir + "/log-" + std::to_string(mask);
    const mode_t before = ::umask(mask);
    Status s = append_record(path, "one\n");
    ::umask(before);
    ASSERT_TRUE(s.ok()) << s.failure().message();
    EXPECT_EQ(mode_of(path), 0600u) << "umask " << mask;
    ASSERT_TRUE(append_record(path, "two\n").ok());
    EXPECT_EQ(contents(path), "one\ntwo\n");
    ::unlink(path.c_str());
  }

  // An existing file keeps the mode its operator gave it.
  const std::string kept = dir + "/kept";
  ASSERT_TRUE(append_record(kept, "").ok());
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ASSERT_TRUE(append_record(kept, "x\n").ok());
  EXPECT_EQ(mode_of(kept), 0640u);

  // Removed while in use (rotation): made again on the next record.
  ASSERT_EQ(::unlink(kept.c_str()), 0);
  ASSERT_TRUE(append_record(kept, "y\n").ok());
  EXPECT_EQ(contents(kept), "y\n");
  EXPECT_EQ(mode_of(kept), 0600u);

  Status directory = append_record(dir, "z\n");
  ASSERT_FALSE(directory.ok());
  Status missing = append_record(dir + "/no/such/dir/log", "z\n");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().message(), "No such file or directory");
  ::unlink(kept.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace kvar
