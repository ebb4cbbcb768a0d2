#include "ui/code_export.h"

#include "ui/code_export_io.h"

namespace nec::ui {
namespace {

std::string Failed(const std::string& path, std::string_view what, const std::string& why) {
    std::string text = path + ": " + std::string(what);
    if (!why.empty()) {
        text += ": " + why;
    }
    return text;
}

}  // namespace

std::string WriteWholeFile(const std::string& path, std::string_view contents) {
    export_io::Probe probe;
    if (std::string why = export_io::Inspect(path, probe); !why.empty()) {
        return Failed(path, "cannot write", why);
    }
    switch (probe.kind) {
        case export_io::Kind::Folder:
            return path + ": is a folder, not a file";
        case export_io::Kind::Special:
            if (std::string why = export_io::WriteInPlace(path, contents); !why.empty()) {
                return Failed(path, "cannot write", why);
            }
            return {};
        case export_io::Kind::Missing:
        case export_io::Kind::Regular:
            break;
    }
    std::string temp;
    if (std::string why = export_io::WriteTemporary(probe.target, contents, temp); !why.empty()) {
        if (!temp.empty()) {
            export_io::Remove(temp);
            return Failed(path, "cannot write", why);
        }
        return Failed(path, "cannot create a file beside it", why);
    }
    if (std::string why = export_io::Replace(temp, probe.target); !why.empty()) {
        export_io::Remove(temp);
        return Failed(path, "cannot replace it", why);
    }
    return {};
}

std::string CheckWritable(const std::string& path) {
    export_io::Probe probe;
    if (std::string why = export_io::Inspect(path, probe); !why.empty()) {
        return Failed(path, "cannot write", why);
    }
    switch (probe.kind) {
        case export_io::Kind::Folder:
            return path + ": is a folder, not a file";
        case export_io::Kind::Special:
            if (std::string why = export_io::WriteInPlace(path, {}); !why.empty()) {
                return Failed(path, "cannot write", why);
            }
            return {};
        case export_io::Kind::Missing:
        case export_io::Kind::Regular:
            break;
    }
    std::string temp;
    const std::string why = export_io::WriteTemporary(probe.target, {}, temp);
    if (!temp.empty()) {
        export_io::Remove(temp);
    }
    return why.empty() ? std::string() : Failed(path, "cannot create a file beside it", why);
}

}  // namespace nec::ui
