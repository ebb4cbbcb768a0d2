#include "tools/nec_decode/line_reader.h"

#include <algorithm>
#include <cstring>

#include "tools/nec_decode/text.h"

namespace nec::tool {

ByteSource::Result MemorySource::Read(char* buffer, std::size_t size) {
    const std::size_t n = std::min({size, chunk_, text_.size()});
    std::copy_n(text_.data(), n, buffer);
    text_.remove_prefix(n);
    return {n, 0};
}

LineReader::Status LineReader::Fail(std::string_view what) {
    error_ = what;
    eof_ = true;
    begin_ = end_ = scanned_ = 0;
    return Status::Error;
}

LineReader::Status LineReader::Next(std::string_view& line) {
    if (!error_.empty()) {
        return Status::Error;
    }
    for (;;) {
        const char* const base = buffer_.data();
        if (const void* nl = std::memchr(base + scanned_, '\n', end_ - scanned_); nl != nullptr) {
            const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
            line = std::string_view(base + begin_, at - begin_);
            begin_ = scanned_ = at + 1;
            ++lineNumber_;
            if (line.size() > kMaxLine) {
                return Fail(
                    WithQuote("line longer than " + std::to_string(kMaxLine) + " bytes", line));
            }
            return Status::Line;
        }
        scanned_ = end_;
        if (end_ - begin_ > kMaxLine) {
            ++lineNumber_;
            return Fail(WithQuote("line longer than " + std::to_string(kMaxLine) + " bytes",
                                  std::string_view(base + begin_, end_ - begin_)));
        }
        if (eof_) {
            if (begin_ == end_) {
                return Status::End;
            }
            // A last line without its LF.
            line = std::string_view(base + begin_, end_ - begin_);
            begin_ = scanned_ = end_;
            ++lineNumber_;
            return Status::Line;
        }
        // Keep only the unfinished line, at the front, and read behind it.
        std::memmove(buffer_.data(), base + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ = end_;
        begin_ = 0;
        if (waitHook_ && !waitHook_()) {
            return Status::Stopped;
        }
        // Whole blocks: the unfinished line never takes more than kMaxLine of the buffer.
        const ByteSource::Result got = source_.Read(buffer_.data() + end_, kBlock);
        if (got.error != 0) {
            ++lineNumber_;
            return Fail(std::string("cannot read the input: ") + std::strerror(got.error));
        }
        eof_ = got.bytes == 0;
        end_ += got.bytes;
    }
}

}  // namespace nec::tool
