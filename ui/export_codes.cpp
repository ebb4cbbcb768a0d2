#include "ui/export_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace nec::ui {

std::string FileTypeLabel(const ExportFileType& type) {
    return std::string(type.name) + " (" + FileTypePattern(type) + ")";
}

std::string FileTypePattern(const ExportFileType& type) {
    // Appended rather than `"*" + std::string(...)`, which GCC 12's -Wrestrict misreads at -O2.
    std::string pattern = "*";
    pattern += type.suffix;
    return pattern;
}

std::string WithFormatSuffix(std::string path, remote::ExportFormat format) {
    const std::size_t nameStart = path.find_last_of("/\\") + 1;  // npos + 1 == 0
    if (nameStart >= path.size() || path.find('.', nameStart) != std::string::npos) {
        return path;
    }
    for (const ExportFileType& type : kExportFileTypes) {
        if (type.format == format) {
            path += type.suffix;
        }
    }
    return path;
}

void CodeCollector::Period(bool mark, double micros) {
    // Whole microseconds, as a kernel receiver reports them; a negative reading is no period.
    const auto us = static_cast<std::uint64_t>(std::llround(std::max(micros, 0.0)));
    if (mark) {
        analyser_->Mark(us);
    } else {
        analyser_->Space(us);
    }
}

void CodeCollector::Clear() {
    book_.Clear();
    analyser_.emplace(AsListener());
}

}  // namespace nec::ui
