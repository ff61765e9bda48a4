// Standard output for tessaro-cli: a stream buffer on a descriptor that keeps why a write failed,
// so a lost output ends the command with its reason ("No space left on device").
#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

namespace tessaro {

class DescriptorOutputBuffer final : public std::streambuf {
 public:
  explicit DescriptorOutputBuffer(int fd);
  ~DescriptorOutputBuffer() override;
  DescriptorOutputBuffer(const DescriptorOutputBuffer&) = delete;
  DescriptorOutputBuffer& operator=(const DescriptorOutputBuffer&) = delete;

  // The errno text of the first failed write; empty while every write succeeded.
  const std::string& Error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  bool WriteBuffered();

  int fd_;
  std::array<char, 4096> buffer_{};
  std::string error_;
};

// Flushes `out`. Empty when everything written to it arrived; otherwise why not.
std::string OutputFailure(std::ostream& out);

}  // namespace tessaro
