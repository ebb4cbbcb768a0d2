// «Экспорт кодов…» of the window's log, apart from any toolkit: the codes the capture's measured
// periods carried, the file types the save dialog offers and the lines the export writes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "decoder/nec_analysis.h"
#include "decoder/remote_export.h"

namespace nec::ui {

inline constexpr std::string_view kExportCodesItem = "Экспорт кодов…";  // the log's menu item
inline constexpr std::string_view kNoCodes = "Нет кодов для экспорта";
// "Коды сохранены (3):/home/u/remote.toml"
inline constexpr std::string_view kCodesSaved = "Коды сохранены (";
// Followed by the writer's message, which names the path and the system's reason.
inline constexpr std::string_view kCodesNotSaved = "Не удалось сохранить коды:";

// The file types of the save dialog, in the order it lists them.
struct ExportFileType {
    std::string_view name;
    std::string_view suffix;
    remote::ExportFormat format;
};
inline constexpr std::array<ExportFileType, 3> kExportFileTypes{{
    {"Раскладка ir-keytable", ".toml", remote::ExportFormat::Keymap},
    {"Пульт LIRC", ".lircd.conf", remote::ExportFormat::Lircd},
    {"Flipper Zero", ".ir", remote::ExportFormat::Flipper},
}};
// "Раскладка ir-keytable (*.toml)": what a save dialog shows for the type.
[[nodiscard]] std::string FileTypeLabel(const ExportFileType& type);
// "*.toml"
[[nodiscard]] std::string FileTypePattern(const ExportFileType& type);

// What the save dialog answered: where to write and the format of the file type chosen.
struct ExportTarget {
    std::string path;
    remote::ExportFormat format = remote::ExportFormat::Keymap;
};

// The path as it is written: a file name without any extension gets the format's, as the
// dialogs of both toolkits may hand it over bare.
[[nodiscard]] std::string WithFormatSuffix(std::string path, remote::ExportFormat format);

// The distinct NEC codes the capture's periods carried since the last Clear, read by the
// tolerant microsecond analyser rather than the window's whole-millisecond decoder. Fed on the
// window's thread as the capture's output is applied.
class CodeCollector final : private analysis::Listener {
  public:
    CodeCollector() { Clear(); }
    CodeCollector(const CodeCollector&) = delete;
    CodeCollector& operator=(const CodeCollector&) = delete;
    ~CodeCollector() = default;

    void Period(bool mark, double micros);
    // A new capture: no codes, and no half-read frame carried over.
    void Clear();
    [[nodiscard]] const remote::CodeBook& Codes() const { return book_; }

  private:
    [[nodiscard]] analysis::Listener& AsListener() { return *this; }
    void OnFrame(const analysis::Frame& frame) override { book_.Add(frame); }
    void OnRepeat(const analysis::Repeat& repeat) override { book_.AddRepeat(repeat); }

    remote::CodeBook book_;
    std::optional<analysis::Analyser> analyser_;  // holds this listener; rebuilt to restart
};

}  // namespace nec::ui
