/*
 * Turns the errno of a failed system call into a thrown DoorError, whose number comes from a
 * switch over errno and whose text is the caller's words followed by strerror's.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace echoreq {

// Only ENOENT depends on on_directory; the other cases give the same number either way.
int ErrorNumberForErrno(int err, bool on_directory) {
  switch (err) {
    case ENOENT:
      return on_directory ? error::kPathNotFound : error::kFileNotFound;
    case ENOTDIR:  // a component on the way is no directory
      return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return error::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return error::kDiskFull;
    case EIO:
      return error::kDeviceIoError;
    case EEXIST:
      return error::kFileAlreadyExists;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    case ENAMETOOLONG:
      return error::kBadFileName;
    case ENOMEM:
      return error::kOutOfMemory;
    default:
      return error::kPathFileAccessError;
  }
}

// `where` is passed on so that the error carries the caller's line; DoorError's own default would
// record the line of this throw.
void RaiseErrno(int err, const std::string& what, bool on_directory, std::source_location where) {
  throw DoorError(ErrorNumberForErrno(err, on_directory), what + ": " + std::strerror(err), where);
}

}  // namespace echoreq
