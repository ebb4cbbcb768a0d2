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

// What both callers do before any temporary file: look at the path, refuse a folder, and
// write a special file (a pipe, a device) in place. True when that settled the call.
bool SettledInPlace(const std::string& path, std::string_view contents, export_io::Probe& probe,
                    std::string& result) {
    if (std::string why = export_io::Inspect(path, probe); !why.empty()) {
        result = Failed(path, "cannot write", why);
        return true;
    }
    switch (probe.kind) {
        case export_io::Kind::Folder:
            result = path + ": is a folder, not a file";
            return true;
        case export_io::Kind::Special:
            if (std::string why = export_io::WriteInPlace(path, contents); !why.empty()) {
                result = Failed(path, "cannot write", why);
            }
            return true;
        case export_io::Kind::Missing:
        case export_io::Kind::Regular:
            break;
    }
    return false;
}

}  // namespace

std::string WriteWholeFile(const std::string& path, std::string_view contents) {
    export_io::Probe probe;
    if (std::string result; SettledInPlace(path, contents, probe, result)) {
        return result;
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
    if (std::string result; SettledInPlace(path, {}, probe, result)) {
        return result;
    }
    std::string temp;
    const std::string why = export_io::WriteTemporary(probe.target, {}, temp);
    if (!temp.empty()) {
        export_io::Remove(temp);
    }
    return why.empty() ? std::string() : Failed(path, "cannot create a file beside it", why);
}

}  // namespace nec::ui
