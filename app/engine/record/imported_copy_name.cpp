/*
 * Gives a finished temporary its visible name by trying candidates in turn with link(), which
 * itself fails on an existing target, so testing a name and taking it are one step. The first
 * error that means no hard links ends the loop and hands the naming to moveFileWithoutReplacing,
 * which searches again from the first name. The way back, from a mark to its copy, goes by file
 * identity and not by name.
 */
#include "app/engine/record/imported_copy_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/engine/record/record_file_names.h"

namespace quorvane {

namespace {

// Errors of link() that say the file system keeps no second name, not that this name failed.
bool linksUnsupported(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

CopyNaming nameImportedCopy(const std::string& temporary, const std::string& folder, const std::string& stem,
                            const std::string& extension, const ListedFileNames& listed) {
  CopyNaming naming;
  bool links = true;
  // With stem "take" and extension ".wav" this tries take.wav, take-2.wav and so on up to
  // take-999.wav. If links is still true after the loop, all of them were listed or in use.
  for (long n = 1; n < 1000 && links; ++n) {
    const std::string candidate = (n == 1 ? stem : stem + "-" + std::to_string(n)) + extension;
    const std::string target = folder + "/" + candidate;
    if (listed.contains(candidate)) continue;
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      naming.name = candidate;
      naming.linked = true;
      return naming;
    }
    // Kept at once, since building the strings below may change errno.
    const int error = errno;
    if (error == EEXIST) continue;  // as far as the rename's own search goes
    if (!linksUnsupported(error)) {
      naming.errorNumber = error;
      naming.error = "Cannot link " + temporary + " to " + target + ": " + std::strerror(error);
      return naming;
    }
    links = false;
  }
  if (links) {
    naming.errorNumber = EEXIST;
    naming.error = "Every name of " + stem + extension + " in " + folder + " is taken";
    return naming;
  }
  // No hard links here: the temporary itself takes the name.
  std::string error;
  naming.name =
      moveFileWithoutReplacing(temporary, folder, stem, extension, error, systemRecordFileMoveCalls(), listed);
  if (!naming.name) {
    naming.errorNumber = errno;
    naming.error = error;
  }
  return naming;
}

std::optional<std::string> copyOfMark(const std::string& markPath, const std::string& folder,
                                      const std::vector<std::string>& folderNames) {
  struct stat mark {};
  // A link count below 2 means the mark is the file's only name, so there is no copy to search
  // for.
  if (::lstat(markPath.c_str(), &mark) != 0 || !S_ISREG(mark.st_mode) || mark.st_nlink < 2) return std::nullopt;
  for (const std::string& name : folderNames) {
    if (name.empty() || name[0] == '.') continue;
    struct stat seen {};
    const std::string path = folder + "/" + name;
    // Inode numbers are unique only within one file system, so the device has to match too.
    if (::lstat(path.c_str(), &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_dev == mark.st_dev &&
        seen.st_ino == mark.st_ino)
      return name;
  }
  return std::nullopt;
}

}  // namespace quorvane
