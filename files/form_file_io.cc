/*
 * Opens a form file, names what its first bytes show it to be, and waits for locks that others
 * hold. OpenFormFile goes from open to type check to lock to a second look at the path, and reads
 * bytes only after all of these pass. It hands over an OpenedForm whose stream stands right after
 * the bytes already in its head. Most failures come back as values, which FormOpening::Take turns
 * into EFOpenError; a failed read of the head raises instead.
 */
#include "files/form_file_io.h"

#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "conversion/text_form_reader.h"

namespace quillgate {

// The two headers are tested first, so a text form that mentions TPF0 early on is still a text
// form.
FileKind KindOfFile(std::string_view head) {
  if (IsBinaryFormHeader(head)) return FileKind::kBinaryForm;
  if (IsTextFormHeader(head)) return FileKind::kTextForm;
  // The whole signature must lie within the first 269 bytes, so it starts at offset 265 at the
  // latest. A shorter head is searched as far as it goes.
  if (head.substr(0, kSignatureReach).find("TPF0") != std::string_view::npos) {
    return FileKind::kDamagedBinaryForm;
  }
  return FileKind::kNotForm;
}

std::string NoFormWords(std::string_view head) {
  if (KindOfFile(head) == FileKind::kDamagedBinaryForm) {
    // Cannot be npos, since KindOfFile has just found the signature in this same head.
    const std::size_t signature = head.find("TPF0");
    if (signature == 0) {
      return "a damaged binary form file: its signature TPF0 stands at its start, with no resource "
             "header (FF 0A 00 ...) before it";
    }
    std::string first;
    // Bytes of the signature itself are not shown: with TPF0 at byte 2, only two bytes are listed.
    for (std::size_t i = 0; i < 3 && i < signature; ++i) {
      char hex[4];
      // Without the cast a byte such as FE could be sign-extended and print as FFFFFFFE, cut short
      // by the buffer.
      std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(head[i]));
      first += hex;
    }
    return "a damaged binary form file: it begins with " + first + ", not FF 0A 00, and its "
           "signature TPF0 lies at byte " + std::to_string(signature);
  }
  if (head.empty()) return std::string(kNotAFormFile) + " (an empty file)";
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    return std::string(kNotAFormFile) + " (a UTF-16 text, which no form reader takes)";
  }
  return kNotAFormFile;
}

OpenedForm FormOpening::Take(const std::string& path) && {
  if (form) return std::move(*form);
  throw EFOpenError::ForPath(path, reason);
}

FormOpening OpenFormFile(const std::string& path, const OpenRules& rules) {
  FormOpening opening;
  // Only a path that vanished or changed files after the open leads to another attempt; every
  // other failure returns at once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    PathAttributes opened;
    std::optional<FileStream> file;
    try {
      // A pipe that may be read is opened as cat opens it, waiting for its
      // writer: opened without waiting, it would read as empty at once.
      std::optional<PathAttributes> named;
      if (!rules.regular_only) named = ReadPathAttributes(path);
      if (named && named->is_pipe) {
        file.emplace(FileStream::OpenPipeForReading(path, &opened));
      } else {
        file.emplace(FileStream::OpenForReading(path, FileLock::kNone, &opened));
      }
    } catch (const EFOpenError& error) {
      const int code = error.SystemError();
      opening.failure = code == ENOENT || code == ENOTDIR ? OpenFailure::kMissing
                        : code == EISDIR                 ? OpenFailure::kNotARegularFile
                                                         : OpenFailure::kCannotOpen;
      opening.reason = error.Reason();
      if (opening.failure == OpenFailure::kCannotOpen) {
        // Windows opens no folder for reading, and says only that access
        // is denied.
        std::optional<PathAttributes> there = ReadPathAttributes(path);
        if (there && !there->is_regular_file) {
          opening.failure = OpenFailure::kNotARegularFile;
          opening.reason = kNotARegularFile;
        }
      }
      return opening;
    }
    // Judges the file actually opened, not the earlier look at the name, which may have been
    // replaced in between.
    if (!opened.is_regular_file && (rules.regular_only || !opened.is_pipe)) {
      opening.failure = OpenFailure::kNotARegularFile;
      opening.reason = kNotARegularFile;
      return opening;
    }
    // Both lines below need the errno that Relock left, so no other call may come before them.
    if (!file->Relock(rules.lock)) {
      opening.failure = errno == EWOULDBLOCK ? OpenFailure::kHeldElsewhere : OpenFailure::kCannotOpen;
      opening.reason = LastErrorText();
      return opening;
    }
    // Once locked, the path must still name the file: a conversion that
    // held it may have put its text in its place.
    std::string failure;
    std::optional<PathAttributes> now = ReadPathAttributes(path, &failure);
    if (!now && errno == ENOENT) continue;  // moved away since the open
    if (!now) {
      opening.failure = OpenFailure::kCannotOpen;
      opening.reason = failure;
      return opening;
    }
    // The lock is on a file that the path no longer names and would protect nothing there, so the
    // new file is opened instead.
    if (!now->SameFile(opened)) continue;
    // The buffer starts uninitialised; only the first count bytes may be read, which is why count
    // becomes head_size.
    auto head = std::make_unique_for_overwrite<char[]>(rules.head_size);
    const std::size_t count = ReadHead(*file, head.get(), rules.head_size);
    opening.form.emplace(OpenedForm{std::move(*file), opened, std::move(head), count});
    opening.failure = OpenFailure::kNone;
    opening.reason.clear();
    return opening;
  }
  opening.failure = OpenFailure::kChangedMeanwhile;
  opening.reason = "it was replaced by another file while it was being opened";
  return opening;
}

std::size_t ReadHead(FileStream& file, char* head, std::size_t size) {
  std::size_t count = 0;
  // One read may give fewer than three bytes before the end, so reading goes on until the binary
  // test can be decided.
  while (count < 3) {
    std::size_t got = file.Read(head + count, size - count);
    if (got == 0) break;
    count += got;
  }
  if (count < 3) {
    std::int64_t size = 0;
    try {
      size = file.Seek(0, SeekOrigin::kEnd);
    } catch (const EStreamError&) {
      return count;  // a pipe: what it gave is all there is
    }
    // A read of 0 bytes counts as the end only if the file really ends there: a 2-byte file
    // returns 2, but 1 byte read of a 500-byte file raises.
    if (size > static_cast<std::int64_t>(count)) throw EReadError(kStreamReadError);
  }
  return count;
}

std::string ReadRest(ByteStream& input, std::size_t expected) {
  std::string all;
  std::size_t used = 0;
  // One more than expected, so that the end shows without a second string.
  all.resize(expected > 0 ? expected + 1 : std::size_t{4096});
  for (;;) {
    // Must grow before reading: a request for 0 bytes would return 0 and pass for the end, cutting
    // the text short. With 1000 expected, the string holds 1001, so the read that finds the end
    // still asks for one byte.
    if (used == all.size()) all.resize(all.size() * 2);
    const std::size_t n = input.Read(all.data() + used, all.size() - used);
    if (n == 0) break;
    used += n;
  }
  all.resize(used);
  return all;
}

// Tries the lock before looking at the clock, so a wait of zero still makes one attempt.
LockWait WaitForLock(FileStream& file, FileLock lock, const LockWaitRules& rules) {
  const auto deadline = std::chrono::steady_clock::now() + rules.wait;
  auto pause = kFirstLockPause;
  LockWait outcome = LockWait::kTimedOut;
  for (;;) {
    if (file.Relock(lock)) {
      outcome = LockWait::kLetGo;
      break;
    }
    if (rules.stop && rules.stop()) {
      outcome = LockWait::kStopped;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // The sleep is cut to the time left, so a last attempt comes at the deadline.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    // Pauses run 2, 4, 8, 16, 32, 64 and then 100 ms, which also keeps rules.stop asked often
    // enough.
    pause = std::min(pause * 2, kLongestLockPause);
  }
  // Reached on every outcome, so the file holds no lock afterwards, not even one it came with.
  file.Relock(FileLock::kNone);
  return outcome;
}

}  // namespace quillgate
