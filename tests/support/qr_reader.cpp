/*
 * Decodes a picture through zbar functions resolved at run time into one table that all calls
 * share. Without a complete table the caller gets no value. Otherwise the picture is turned into
 * packed grey bytes and scanned with a scanner and image made for that call, and the texts are
 * copied out before both are destroyed.
 */
#include "tests/support/qr_reader.h"

#include <QLibrary>

namespace tavro::test {

namespace {

// The few entry points of libzbar's C interface that a scan needs.
struct Zbar {
    using ScannerCreate = void* (*)();
    using ScannerConfig = int (*)(void*, int, int, int);
    using ScannerDestroy = void (*)(void*);
    using ImageCreate = void* (*)();
    using ImageFormat = void (*)(void*, unsigned long);
    using ImageSize = void (*)(void*, unsigned, unsigned);
    using ImageData = void (*)(void*, const void*, unsigned long, void*);
    using ImageDestroy = void (*)(void*);
    using Scan = int (*)(void*, void*);
    using FirstSymbol = const void* (*)(const void*);
    using NextSymbol = const void* (*)(const void*);
    using SymbolData = const char* (*)(const void*);
    using SymbolLength = unsigned (*)(const void*);

    // Version 0 makes Qt look for libzbar.so.0 on Linux, which exists without the development
    // package's plain libzbar.so.
    QLibrary library{QStringLiteral("zbar"), 0};
    ScannerCreate scannerCreate = nullptr;
    ScannerConfig scannerConfig = nullptr;
    ScannerDestroy scannerDestroy = nullptr;
    ImageCreate imageCreate = nullptr;
    ImageFormat imageFormat = nullptr;
    ImageSize imageSize = nullptr;
    ImageData imageData = nullptr;
    ImageDestroy imageDestroy = nullptr;
    Scan scan = nullptr;
    FirstSymbol firstSymbol = nullptr;
    NextSymbol nextSymbol = nullptr;
    SymbolData symbolData = nullptr;
    SymbolLength symbolLength = nullptr;

    // Each pointer's own type gives the cast for its symbol. The chain stops at the first
    // unresolved name, so true means that every pointer can be called.
    bool load() {
        if (!library.load()) return false;
        auto get = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
            return fn != nullptr;
        };
        return get(scannerCreate, "zbar_image_scanner_create") &&
               get(scannerConfig, "zbar_image_scanner_set_config") &&
               get(scannerDestroy, "zbar_image_scanner_destroy") && get(imageCreate, "zbar_image_create") &&
               get(imageFormat, "zbar_image_set_format") && get(imageSize, "zbar_image_set_size") &&
               get(imageData, "zbar_image_set_data") && get(imageDestroy, "zbar_image_destroy") &&
               get(scan, "zbar_scan_image") && get(firstSymbol, "zbar_image_first_symbol") &&
               get(nextSymbol, "zbar_symbol_next") && get(symbolData, "zbar_symbol_get_data") &&
               get(symbolLength, "zbar_symbol_get_data_length");
    }
};

// The first call tries to load the library; later calls get the same pointer, or the same null,
// without another try.
Zbar* zbar() {
    static Zbar* loaded = [] {
        auto* z = new Zbar;
        return z->load() ? z : nullptr;
    }();
    return loaded;
}

}  // namespace

std::optional<QStringList> readQrCodes(const QImage& image) {
    Zbar* z = zbar();
    if (!z) return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(grey.width() * grey.height());
    // QImage pads scan lines to a multiple of four bytes, while zbar expects rows without gaps: at
    // width 5 a line takes 8 bytes, of which 5 are copied.
    for (int y = 0; y < grey.height(); ++y) {
        pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
    }
    void* scanner = z->scannerCreate();
    z->scannerConfig(scanner, 0, 0, 1);  // every symbol kind: enabled
    void* zimage = z->imageCreate();
    const unsigned long y800 = 'Y' | ('8' << 8) | ('0' << 16) | (static_cast<unsigned long>('0') << 24);
    z->imageFormat(zimage, y800);
    z->imageSize(zimage, static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()));
    // With no cleanup handler zbar does not free the buffer, so `pixels` has to outlive the image.
    z->imageData(zimage, pixels.constData(), static_cast<unsigned long>(pixels.size()), nullptr);
    QStringList texts;
    // A scan that finds nothing (0) or fails (-1) gives an empty list, unlike the missing value
    // for an absent library.
    if (z->scan(scanner, zimage) > 0) {
        for (const void* symbol = z->firstSymbol(zimage); symbol; symbol = z->nextSymbol(symbol)) {
            texts << QString::fromUtf8(z->symbolData(symbol), static_cast<int>(z->symbolLength(symbol)));
        }
    }
    z->imageDestroy(zimage);
    z->scannerDestroy(scanner);
    return texts;
}

}  // namespace tavro::test
