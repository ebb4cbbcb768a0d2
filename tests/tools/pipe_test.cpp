// nec-decode itself on a real pipe, as `mode2 -d /dev/lirc0 | nec-decode -` runs it: what a
// press gives must be out before the writer sends the next press. Linux only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "decoder/nec_decoder.h"
#include "tests/tools/test_files.h"

// Passed to posix_spawn so the child runs with the test's environment.
extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace nec::tool {
namespace {

using test::NecPressMode2;

// Only a hang guard: output that is held back never comes while the writer waits.
constexpr int kHangGuardMs = 30'000;

// Runs NEC_DECODE_EXE with its stdin and stdout on pipes. The test writes through toChild_ and
// reads through fromChild_. The object owns both descriptors and the child; the destructor closes
// them and kills and reaps any child that Wait has not reaped.
class PipedDecoder {
  public:
    explicit PipedDecoder(std::vector<std::string> args) {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        // O_CLOEXEC keeps the pipe ends out of the child; the dup2 file actions give the child new
        // stdin and stdout descriptors without that flag.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // argv[0] is the executable path and argv must end in nullptr; the pointers stay valid
        // because args is not changed afterwards.
        args.insert(args.begin(), NEC_DECODE_EXE);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, NEC_DECODE_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        // On a failed spawn the descriptors are kept, but pid_ is -1, so Wait and the destructor
        // leave the process alone.
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << NEC_DECODE_EXE;
        }
    }
    ~PipedDecoder() {
        CloseInput();
        if (fromChild_ >= 0) {
            ::close(fromChild_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipedDecoder(const PipedDecoder&) = delete;
    PipedDecoder& operator=(const PipedDecoder&) = delete;

    // Loops because write may take fewer bytes than asked. Returns false on an error or a
    // zero-byte write, such as EPIPE once the child is gone.
    [[nodiscard]] bool Write(const std::string& text) const {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(toChild_, text.data() + done, text.size() - done);
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Closing the only write end gives the child's stdin end of file; the -1 makes a second call
    // do nothing.
    void CloseInput() {
        if (toChild_ >= 0) {
            ::close(toChild_);
            toChild_ = -1;
        }
    }

    // The next `count` lines of output; fewer if none came within the hang guard or the
    // output ended.
    std::vector<std::string> ReadLines(std::size_t count) {
        // Splits complete lines off pending_ without their '\n'. Bytes after the last newline wait
        // there for the next call.
        std::vector<std::string> lines;
        while (lines.size() < count) {
            const std::size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                lines.push_back(pending_.substr(0, nl));
                pending_.erase(0, nl + 1);
                continue;
            }
            if (!ReadMore()) {
                break;
            }
        }
        return lines;
    }

    // Everything up to the end of the output, then the exit status.
    std::string ReadToEnd() {
        // Stops at end of output, a read error, or a hang-guard timeout. Whatever is pending is
        // returned even without a final newline.
        while (ReadMore()) {
        }
        return std::exchange(pending_, {});
    }
    int Wait() {
        int status = 0;
        // pid_ becomes -1 after one reap, so the destructor does not signal a reaped pid. Death by
        // signal N reports 128 + N, as shells do; SIGKILL (9) gives 137.
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    bool ReadMore() {
        pollfd p{fromChild_, POLLIN, 0};
        // poll gives 0 on timeout and -1 on error, and both end reading; read then gives 0 once
        // the child has closed stdout.
        if (::poll(&p, 1, kHangGuardMs) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    // Bytes read from the child but not yet handed out as lines.
    std::string pending_;
};

TEST(NecDecodeOnAPipe, ShowsEachPressBeforeTheNextIsSent) {
    // A dead child must fail the test, not kill it.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    {
        // The inner scope runs the destructor's close and kill before SIGPIPE handling is
        // restored. Each press must produce two lines: the frame line, then FormatFrameLine's text
        // for the same address and command with false.
        PipedDecoder decoder({"--frames", "-"});
        struct Press {
            std::uint8_t address;
            std::uint8_t command;
            std::string frame;
        };
        // Each frame line shows address, complement, command, complement: 0x04 gives FB and 0x08
        // gives F7.
        const std::vector<Press> presses = {
            {0x04, 0x08, "frame 04 FB 08 F7 nec A=04 C=08"},
            {0x45, 0x1A, "frame 45 BA 1A E5 nec A=45 C=1A"},
            {0x00, 0x16, "frame 00 FF 16 E9 nec A=00 C=16"},
        };
        for (const Press& press : presses) {
            ASSERT_TRUE(decoder.Write(NecPressMode2(press.address, press.command, true)));
            // The next press is written only after these two lines arrive. If the output were held
            // back, ReadLines would wait out the hang guard and return fewer.
            const auto lines = decoder.ReadLines(2);
            ASSERT_EQ(lines.size(), 2U) << "nothing more came while the writer waited";
            EXPECT_EQ(lines[0], press.frame);
            EXPECT_EQ(lines[1], FormatFrameLine(press.address, press.command, false).view());
        }
        // After end of input, the child must print nothing more and exit with status 0.
        decoder.CloseInput();
        EXPECT_EQ(decoder.ReadToEnd(), "");
        EXPECT_EQ(decoder.Wait(), 0);
    }
    // Puts back the SIGPIPE handling in force before the test.
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace nec::tool
