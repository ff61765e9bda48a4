// Writing tessaro-cli's results to a descriptor and keeping the reason of a failed write.
#include "cli/output_stream.h"

#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace tessaro {

DescriptorOutputBuffer::DescriptorOutputBuffer(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorOutputBuffer::~DescriptorOutputBuffer() { sync(); }

bool DescriptorOutputBuffer::WriteBuffered() {
  const char* data = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  // Once a write failed, the rest is dropped: the reader has already lost output.
  while (left > 0 && error_.empty()) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = ErrorText(n < 0 ? errno : EIO);
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_.empty();
}

DescriptorOutputBuffer::int_type DescriptorOutputBuffer::overflow(int_type ch) {
  if (!WriteBuffered()) return traits_type::eof();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

int DescriptorOutputBuffer::sync() { return WriteBuffered() ? 0 : -1; }

std::string OutputFailure(std::ostream& out) {
  out.flush();
  if (out.good()) return {};
  const auto* buffer = dynamic_cast<const DescriptorOutputBuffer*>(out.rdbuf());
  if (buffer != nullptr && !buffer->Error().empty()) return buffer->Error();
  return "write error";
}

}  // namespace tessaro
