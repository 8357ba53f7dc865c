#ifndef QOR_TESTS_FIFO_WRITER_H
#define QOR_TESTS_FIFO_WRITER_H

// A thread that writes a text into a FIFO once a reader opens it, then
// closes it (the reader sees the end of the text).

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace qor_test {

inline std::thread feed_fifo(const std::string &fifo, const std::string &text) {
  return std::thread([fifo, text] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) {
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
    }
  });
}

} // namespace qor_test

#endif // QOR_TESTS_FIFO_WRITER_H
