// PNG output of a DC's bitmap with libpng: always 8-bit RGB, an 8-bpp bitmap
// through its device palette.
#include "gdi_internal.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace zlv::platform::gdi::detail;

namespace zlv::platform::gdi {

namespace {

struct PngError {
    std::string message;
};

void onError(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    if (e != nullptr)
        e->message = message != nullptr ? message : "libpng error";
    longjmp(png_jmpbuf(png), 1);
}

void onWarning(png_structp, png_const_charp) {}

// The libpng part, without C++ objects that need destruction in the frame that
// longjmp may leave.
bool writeRows(FILE* file, int width, int height, std::vector<png_bytep>& rows, PngError& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
    if (png == nullptr) {
        error.message = "cannot start libpng";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error.message = "cannot start libpng";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng(HDC hdc, const std::string& path, std::string& error) {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    {
        Lock lock(state().mutex);
        DcObject* dc = findDc(hdc);
        if (dc == nullptr) {
            error = "not a device context";
            return false;
        }
        if (!dc->surface) {
            error = "the device context has no bitmap";
            return false;
        }
        const Surface& s = *dc->surface;
        width = s.width;
        height = s.height;
        rgb.resize(static_cast<size_t>(width) * height * 3);
        size_t n = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < n; ++i) {
            COLORREF c = pixelColour(s, s.isPalette() ? s.indices[i] : s.rgb[i]);
            rgb[i * 3] = GetRValue(c);
            rgb[i * 3 + 1] = GetGValue(c);
            rgb[i * 3 + 2] = GetBValue(c);
        }
    }
    // The picture goes to a temporary file beside the target and replaces it
    // only once it is whole, so a failed write leaves an earlier file as it was.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        std::remove(temp.c_str());
        return false;
    }
    ::fchmod(fd, 0644);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[y] = rgb.data() + static_cast<size_t>(y) * width * 3;
    PngError pngError;
    bool ok = writeRows(file, width, height, rows, pngError);
    bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        error = path + ": " + (ok ? std::string(std::strerror(errno)) : pngError.message);
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace zlv::platform::gdi
