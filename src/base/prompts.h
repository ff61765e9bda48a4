// Message boxes and file dialogs behind one small interface, so that handlers and the core can
// be run without modal windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box with an OK button. `detail` is extra text (for example libpcap's reason).
  virtual void Message(std::string_view text, std::string_view detail = {}) = 0;
  // A file-open dialog; nullopt when the operator cancels.
  virtual std::optional<std::string> OpenFileName(std::string_view filter = {}) = 0;
  // A save-file dialog that asks before overwriting; nullopt when the operator cancels.
  virtual std::optional<std::string> SaveFileName(std::string_view defaultExtension,
                                                  std::string_view filter) = 0;
  // A question with two answers; true for `yes`. `no` is the default answer (Enter, Escape and
  // closing give it). Prompts that cannot ask answer no, which changes nothing.
  virtual bool Ask(std::string_view question, std::string_view yes, std::string_view no) {
    (void)question;
    (void)yes;
    (void)no;
    return false;
  }
};

}  // namespace tessaro
