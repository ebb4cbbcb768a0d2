#include "tools/nec_decode/learn.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/nec_decode/input.h"
#include "ui/code_export.h"

namespace nec::tool {
namespace {

std::string_view Trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool HasControl(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Appends one name, refusing what no format can hold and what would make two keys one.
std::string AddName(std::string_view name, std::string_view where,
                    std::vector<std::string>& names) {
    if (name.empty()) {
        return std::string(where) + "an empty name";
    }
    if (HasControl(name)) {
        return std::string(where) + "the name '" + std::string(name) +
               "' holds a control character";
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) {
        return std::string(where) + "the name '" + std::string(name) + "' is given twice";
    }
    names.emplace_back(name);
    return {};
}

std::string ReadWholeFile(const std::string& path, std::string& text) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return path + ": is a folder, not a list of names";
    }
    int error = 0;
    InputFile in = InputFile::Open(path, error);
    if (!in.Ok()) {
        return path + ": cannot open: " + std::strerror(error);
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        const ByteSource::Result got = in.Read(buffer.data(), buffer.size());
        if (got.error != 0) {
            return path + ": cannot read: " + std::strerror(got.error);
        }
        if (got.bytes == 0) {
            return {};
        }
        text.append(buffer.data(), got.bytes);
    }
}

std::string ProtocolSuffix(const analysis::Frame& frame) {
    return " (" + std::string(analysis::ProtocolName(frame.scancode.protocol)) + ")";
}

// Standard input, line by line, on a thread of its own. The state is shared with the thread,
// which may outlive the object while it waits for a line that never comes.
class StandardKeyInput final : public KeyInput {
  public:
    StandardKeyInput() : shared_(std::make_shared<Shared>()) {}
    ~StandardKeyInput() override {
        const std::lock_guard lock(shared_->mutex);
        shared_->waker = nullptr;
    }
    StandardKeyInput(const StandardKeyInput&) = delete;
    StandardKeyInput& operator=(const StandardKeyInput&) = delete;

    void Start(serial::Waker& waker) override {
        shared_->waker = &waker;
        std::thread([shared = shared_] { Read(*shared); }).detach();
    }

    std::size_t TakeLines(bool& ended) override {
        const std::lock_guard lock(shared_->mutex);
        ended = shared_->ended;
        return std::exchange(shared_->lines, 0);
    }

  private:
    struct Shared {
        std::mutex mutex;
        serial::Waker* waker = nullptr;
        std::size_t lines = 0;
        bool ended = false;
    };

    static void Read(Shared& shared) {
        InputFile in = InputFile::StandardInput();
        std::array<char, 256> buffer{};
        for (;;) {
            const ByteSource::Result got = in.Read(buffer.data(), buffer.size());
            const auto newlines = static_cast<std::size_t>(std::count(
                buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.bytes), '\n'));
            const bool end = got.bytes == 0;
            const std::lock_guard lock(shared.mutex);
            shared.lines += newlines;
            shared.ended = end;
            if ((newlines > 0 || end) && shared.waker != nullptr) {
                shared.waker->Wake();
            }
            if (end) {
                return;
            }
        }
    }

    std::shared_ptr<Shared> shared_;
};

// A file's name as a remote's name: "tv" for "remotes/tv.toml"; none for a device.
std::string NameFromPath(const std::string& path) {
    if (path.empty() || path.starts_with("/dev/") || path.starts_with("/proc/")) {
        return {};
    }
    return std::filesystem::path(path).stem().string();
}

}  // namespace

std::string ParseNameLines(std::string_view text, std::string_view file,
                           std::vector<std::string>& names) {
    std::uint64_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ++lineNumber;
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.remove_prefix(3);  // a byte-order mark, as editors on Windows write
        }
        line = Trim(line);
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const std::string where = std::string(file) + ":" + std::to_string(lineNumber) + ": ";
        if (std::string error = AddName(line, where, names); !error.empty()) {
            return error;
        }
    }
    if (names.empty()) {
        return std::string(file) + ": no key names in it";
    }
    return {};
}

namespace {

std::string ParseNames(std::string_view nameList, std::vector<std::string>& names) {
    if (nameList.starts_with('@')) {
        const std::string path(nameList.substr(1));
        if (path.empty()) {
            return "--learn @FILE needs a file name";
        }
        std::string text;
        if (std::string error = ReadWholeFile(path, text); !error.empty()) {
            return error;
        }
        return ParseNameLines(text, path, names);
    }
    for (std::size_t start = 0; start <= nameList.size();) {
        const std::size_t end = std::min(nameList.find(',', start), nameList.size());
        const std::string_view name = Trim(nameList.substr(start, end - start));
        if (std::string error = AddName(name, "--learn: ", names); !error.empty()) {
            return error;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string ParseNameList(std::string_view nameList, std::vector<std::string>& names) {
    names.clear();
    std::string error = ParseNames(nameList, names);
    if (!error.empty()) {
        names.clear();  // all or nothing
    }
    return error;
}

LearnSession::LearnSession(std::vector<std::string> names) : names_(std::move(names)) {}

const std::string* LearnSession::Asking() const {
    return next_ < names_.size() ? &names_[next_] : nullptr;
}

LearnSession::Result LearnSession::Offer(const analysis::Frame& frame) {
    // A held key resends its frame: that is the key just learned, not a new press.
    if (Asking() == nullptr || frame.repeated) {
        return {};
    }
    const auto owner =
        std::find_if(remote_.keys.begin(), remote_.keys.end(),
                     [&](const remote::Key& k) { return k.frame.scancode == frame.scancode; });
    if (owner != remote_.keys.end()) {
        return {Outcome::Refused, owner->name};
    }
    remote_.keys.push_back({names_[next_], frame});
    ++next_;
    return {Outcome::Learned, remote_.keys.back().name};
}

void LearnSession::OfferRepeat(const analysis::Repeat& repeat) {
    if (repeat.afterFrame && remote_.repeats.size() < remote::CodeBook::kMaxRepeats) {
        remote_.repeats.push_back(repeat);
    }
}

void LearnSession::Skip() {
    if (Asking() != nullptr) {
        ++next_;
    }
}

std::vector<std::string> LearnSession::NotLearned() const {
    std::vector<std::string> out;
    for (const std::string& name : names_) {
        if (std::none_of(remote_.keys.begin(), remote_.keys.end(),
                         [&](const remote::Key& k) { return k.name == name; })) {
            out.push_back(name);
        }
    }
    return out;
}

std::unique_ptr<KeyInput> MakeStandardKeyInput() {
    return std::make_unique<StandardKeyInput>();
}

Learner::Learner(std::vector<std::string> names, std::FILE* messages,
                 std::unique_ptr<KeyInput> keys)
    : analyser_(*this), messages_(messages), keys_(std::move(keys)) {
    if (!names.empty()) {
        session_.emplace(std::move(names));
    }
}

Learner::~Learner() = default;

void Learner::Say(const std::string& line) {
    std::fprintf(messages_, "%s\n", line.c_str());
    std::fflush(messages_);
}

void Learner::Prompt() {
    if (session_ && keys_ && !inputEnded_) {
        if (const std::string* name = session_->Asking()) {
            Say("Press " + *name + " (" + std::to_string(session_->Position() + 1) + " of " +
                std::to_string(session_->Count()) + "; Enter skips it, Ctrl+C ends)");
        }
    }
}

void Learner::Period(bool mark, std::uint64_t micros) {
    if (mark) {
        analyser_.Mark(micros);
    } else {
        analyser_.Space(micros);
    }
}

void Learner::CaptureStarted(serial::Waker& waker) {
    if (keys_ && session_) {
        keys_->Start(waker);
    }
    Prompt();
}

void Learner::Poll() {
    if (!keys_ || !session_ || inputEnded_) {
        return;
    }
    bool ended = false;
    for (std::size_t lines = keys_->TakeLines(ended); lines > 0 && session_->Asking(); --lines) {
        Say(*session_->Asking() + " skipped");
        session_->Skip();
        Prompt();
    }
    inputEnded_ = ended;
}

bool Learner::Finished() const {
    return session_ && (session_->Asking() == nullptr || inputEnded_);
}

void Learner::OnFrame(const analysis::Frame& frame) {
    if (!session_) {
        book_.Add(frame);
        return;
    }
    const std::string* asked = session_->Asking();
    const std::string askedName = asked != nullptr ? *asked : std::string();
    const LearnSession::Result result = session_->Offer(frame);
    switch (result.outcome) {
        case LearnSession::Outcome::Learned:
            Say(result.key + ": " + remote::ScancodeText(frame.scancode) + ProtocolSuffix(frame));
            Prompt();
            break;
        case LearnSession::Outcome::Refused:
            Say(remote::ScancodeText(frame.scancode) + " is " + result.key +
                " already: not taken for " + askedName);
            Prompt();
            break;
        case LearnSession::Outcome::Ignored:
            break;
    }
}

void Learner::OnRepeat(const analysis::Repeat& repeat) {
    if (session_) {
        session_->OfferRepeat(repeat);
    } else {
        book_.AddRepeat(repeat);
    }
}

void Learner::Finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    analyser_.Finish();
    if (!session_) {
        const std::size_t n = book_.remote().keys.size();
        Say(std::to_string(n) + (n == 1 ? " distinct code seen" : " distinct codes seen"));
        return;
    }
    std::string line = "Learned " + std::to_string(session_->Learned().keys.size()) + " of " +
                       std::to_string(session_->Count()) + " keys";
    const std::vector<std::string> missing = session_->NotLearned();
    for (std::size_t i = 0; i < missing.size(); ++i) {
        line += (i == 0 ? "; not learned: " : ", ") + missing[i];
    }
    Say(line);
}

const remote::Remote& Learner::Result() const {
    return session_ ? session_->Learned() : book_.remote();
}

std::string CheckTargets(const ExportTargets& targets) {
    const std::array<const std::string*, 3> paths = {&targets.keymap, &targets.lircd,
                                                     &targets.flipper};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i]->empty()) {
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            std::error_code ec;
            if (!paths[j]->empty() &&
                (*paths[i] == *paths[j] || std::filesystem::equivalent(*paths[i], *paths[j], ec))) {
                return *paths[i] + ": given for two formats; each needs its own file";
            }
        }
        if (std::string error = ui::CheckWritable(*paths[i]); !error.empty()) {
            return error;
        }
    }
    return {};
}

int WriteTargets(const remote::Remote& learned, const ExportTargets& targets, std::FILE* messages) {
    const std::array<std::pair<const std::string*, remote::ExportFormat>, 3> rows = {{
        {&targets.keymap, remote::ExportFormat::Keymap},
        {&targets.lircd, remote::ExportFormat::Lircd},
        {&targets.flipper, remote::ExportFormat::Flipper},
    }};
    int status = 0;
    for (const auto& [path, format] : rows) {
        if (path->empty()) {
            continue;
        }
        if (learned.keys.empty()) {
            std::fprintf(messages, "nec-decode: %s: not written: no code was learned\n",
                         path->c_str());
            continue;
        }
        remote::Remote remote = learned;
        remote.name = NameFromPath(*path);
        for (const std::string& warning : remote::ExportWarnings(remote, format)) {
            std::fprintf(messages, "nec-decode: %s: %s\n", path->c_str(), warning.c_str());
        }
        // Standard output may be where the file goes: what was printed comes first.
        std::fflush(stdout);
        if (std::string error = ui::WriteWholeFile(*path, remote::Render(remote, format));
            !error.empty()) {
            std::fprintf(messages, "nec-decode: %s\n", error.c_str());
            status = 2;
        }
    }
    std::fflush(messages);
    return status;
}

}  // namespace nec::tool
