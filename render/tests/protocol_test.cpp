// The worker protocol, against the real program on a pipe pair.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "protocol.h"

namespace kelvanor::render {
namespace {

// The length goes out with its highest byte first: a body of 3000 bytes starts with 00 00 0B B8.
std::string frame(const std::string &body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
  return out + body;
}

// Runs the real program as a child, with pipes for its input and output. Call finish once at the
// end: it closes the pipes and collects the exit code.
struct Worker {
  pid_t pid = -1;
  int to = -1, from = -1;
  Worker() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // If the child kept a copy of this write end, its input would never end and finish would
      // wait forever.
      close(in[1]);
      close(out[0]);
      execl(KELVANOR_RENDER_BIN, KELVANOR_RENDER_BIN, "--serve", nullptr);
      // Reached only if execl failed. _exit leaves the test program's own exit handlers alone.
      _exit(127);
    }
    close(in[0]);
    // With the parent's copy closed, a read ends when the worker goes away instead of blocking.
    close(out[1]);
    to = in[1];
    from = out[0];
  }
  void send(const std::string &bytes) const {
    ASSERT_EQ(write(to, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::pair<int, std::string> answer() const {
    unsigned char header[5];
    std::size_t got = 0;
    while (got < 5) {
      // A pipe may hand over fewer bytes than asked for, so the read repeats until the header is
      // whole. An end or an error gives status -1, which no answer uses.
      ssize_t n = read(from, header + got, 5 - got);
      if (n <= 0) return {-1, ""};
      got += static_cast<std::size_t>(n);
    }
    std::size_t length =
        (std::size_t{header[1]} << 24) | (std::size_t{header[2]} << 16) | (std::size_t{header[3]} << 8) | header[4];
    std::string body(length, '\0');
    got = 0;
    while (got < length) {
      ssize_t n = read(from, body.data() + got, length - got);
      if (n <= 0) return {-1, ""};
      got += static_cast<std::size_t>(n);
    }
    return {header[0], body};
  }
  int finish() {
    // Closing the input tells the worker to stop, so it has to come before the wait.
    close(to);
    int status = 0;
    waitpid(pid, &status, 0);
    close(from);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

constexpr const char *kGood = R"({"sequences":[{"content":[{"type":"text","text":"Hello"}]}]})";

TEST(Protocol, AnswersEachRequestAndSurvivesBadOnes) {
  Worker worker;
  worker.send(frame(kGood));
  auto [status, body] = worker.answer();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(body.rfind("%PDF-", 0), 0u);

  // Two frames in one write: the worker must find where the first ends and answer both in order.
  worker.send(frame(R"({"sequences":[{"content":[{"type":"image","src":"gone"}]}]})") + frame("not json"));
  auto bad = worker.answer();
  EXPECT_EQ(bad.first, 1);
  EXPECT_EQ(bad.second, "The image \"gone\" is not in the document.");
  EXPECT_EQ(worker.answer().first, 1);

  worker.send(frame(kGood));
  auto again = worker.answer();
  EXPECT_EQ(again.first, 0);
  EXPECT_EQ(again.second, body) << "the same bytes from a warm worker";
  EXPECT_EQ(worker.finish(), 0) << "a closed input ends the worker cleanly";
}

TEST(Protocol, ReadsPastAFrameOverTheLimit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // 3005 bytes plus the length of the first frame fit in the pipe's buffer, so the write returns
  // though nobody is reading yet.
  std::string bytes = frame(std::string(3000, 'x')) + frame("{}");
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  auto first = read_request(fds[0], 1024);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->too_large);
  auto second = read_request(fds[0], 1024);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->too_large);
  EXPECT_EQ(second->body, "{}");
  // The write end is closed, so after both frames the input ends cleanly between requests.
  EXPECT_FALSE(read_request(fds[0], 1024));
  close(fds[0]);
}

TEST(Protocol, ATruncatedFrameEndsTheWorkerWithAnError) {
  Worker worker;
  // Three of the four length bytes. The size is given because the literal starts with a zero byte.
  worker.send(std::string("\0\0\1", 3));
  EXPECT_EQ(worker.finish(), 1);
}

}  // namespace
}  // namespace kelvanor::render
