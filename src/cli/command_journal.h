// tessaro-cli's --journal FILE: the register writes of one command appended to a file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "base/file_io.h"
#include "camera/register_journal.h"
#include "cli/cli_commands.h"

namespace tessaro {

// --journal FILE: the writes of one command appended as register table lines at the end (also
// of an interrupted or failed command: they went out). Opened before anything is sent, so that
// a journal that cannot be written stops the command while nothing has gone out.
class CommandJournal {
 public:
  explicit CommandJournal(const CommandContext& c) : c_(c), first_(c.session.Journal().Size()) {}
  ~CommandJournal() {
    if (fd_ >= 0) ::close(fd_);
  }
  CommandJournal(const CommandJournal&) = delete;
  CommandJournal& operator=(const CommandJournal&) = delete;

  // kExitOk, or the failure.
  int Open() {
    if (c_.args.journalPath.empty()) return kExitOk;
    std::string why;
    fd_ = OpenAppendFile(c_.args.journalPath, &why);
    if (fd_ < 0)
      return c_.Fail("cannot append to journal " + c_.args.journalPath + ": " + why +
                     "; nothing was sent");
    return kExitOk;
  }

  // Appends the command's writes when there is a journal file; the command's result, or a
  // failure when the journal could not be written.
  int Finish(int result) {
    if (fd_ < 0) return result;
    const RegisterJournal& journal = c_.session.Journal();
    std::string text;
    for (const JournalEntry& e : journal.From(first_))
      text += JournalTableLine(e, journal.OriginText(e.origin));
    const char* data = text.data();
    std::size_t left = text.size();
    int code = 0;
    while (left > 0 && code == 0) {
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        code = n < 0 ? errno : ENOSPC;
        break;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::close(fd_) != 0 && code == 0) code = errno;
    fd_ = -1;
    if (code != 0)
      return c_.Fail("writing journal " + c_.args.journalPath + " failed: " + ErrorText(code));
    return result;
  }

 private:
  const CommandContext& c_;
  const std::size_t first_;
  int fd_ = -1;
};

}  // namespace tessaro
