#include "tools/nec_decode/png_export.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

// Only the in-memory encoder is needed: the file itself is written here, so that every
// failure can be seen and the temporary file removed.
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace nec::tool {
namespace {

struct FileSink {
    std::FILE* file;
    bool ok;
    int err;  // errno of the first failed write
};

void WriteChunk(void* context, void* data, int size) {
    auto* sink = static_cast<FileSink*>(context);
    if (sink->ok && size > 0 &&
        std::fwrite(data, 1, static_cast<std::size_t>(size), sink->file) !=
            static_cast<std::size_t>(size)) {
        sink->ok = false;
        sink->err = errno;
    }
}

std::string Describe(const std::string& path, const char* what, int err) {
    std::string text = "cannot ";
    text += what;
    text += ' ';
    text += path;
    if (err != 0) {
        text += ": ";
        text += std::strerror(err);
    }
    return text;
}

}  // namespace

bool WritePng(const Canvas& canvas, const std::string& path, std::string& error) {
    const std::string temp = path + ".tmp";
    errno = 0;
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        error = Describe(temp, "create", errno);
        return false;
    }

    FileSink sink{file, true, 0};
    const int encoded = stbi_write_png_to_func(WriteChunk, &sink, Canvas::kWidth, Canvas::kHeight,
                                               3, canvas.Data(), static_cast<int>(Canvas::kStride));
    const bool written = encoded != 0 && sink.ok;
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int err = !written ? sink.err : errno;
        std::remove(temp.c_str());
        error = Describe(temp, "write", err);
        return false;
    }

    // Rename within one folder replaces the target at once: a reader sees the old picture or
    // the new one, never a part of it.
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        error = "cannot rename " + temp + " to " + path + ": " + ec.message();
        return false;
    }
    return true;
}

std::string FramePngPath(const std::string& dir, unsigned index) {
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "frame-%04u.png", index);
    std::string path = dir;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path += '/';
    }
    path += name.data();
    return path;
}

}  // namespace nec::tool
