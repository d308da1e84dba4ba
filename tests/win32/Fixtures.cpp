/*
 * Builds the bytes of picture files in strings, for tests that write them to a folder or decode
 * them from memory. The bitmap, icon and GIF builders go through put16 and put32, which write low
 * byte first, as these formats need. Bitmaps and icons take their headers from infoHeader, and
 * both GIF builders run through gifFile, so a change there reaches several picture kinds at once.
 * The metafiles are recorded by GDI and the photograph is encoded by the system; their bytes are
 * copied out before the handle or stream is let go. The pattern functions work from x and y alone,
 * so a test can tell in advance what stands at a given pixel.
 */
#include "Fixtures.h"

#include "forms/win32/Wide.h"

#include <wincodec.h>

#include <algorithm>

namespace fixtures {

namespace {

// Writes the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped without
// notice, so sizes beyond 65535 do not fit a field written this way.
void put16(std::string& b, unsigned v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
// Low byte first as well. Negative values arrive already cast to uint32_t and keep their two's
// complement form: a height of -23 is stored as 0xFFFFFFE9.
void put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
}

// Bottom-up 24-bit rows, each padded to four bytes.
std::string pixels24(int width, int height, uint32_t rgb) {
    // Rounds the row up to a multiple of four bytes: 7 pixels take 21 bytes and get 3 of padding,
    // 40 pixels take 120 and get none.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::string rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bitmap pixels stand as blue, green, red, so the low byte of 0xRRGGBB goes first.
            rows += char(rgb & 0xFF);
            rows += char((rgb >> 8) & 0xFF);
            rows += char((rgb >> 16) & 0xFF);
        }
        rows.append(size_t(stride - width * 3), '\0');
    }
    return rows;
}

// The 40-byte header shared by bitmaps and icon images. The height is stored as given, because
// callers use it for more than a plain height: patternBmp passes it negative for top-down rows and
// icon passes it doubled to count the mask.
std::string infoHeader(int width, int height, int bits, uint32_t imageSize) {
    std::string h;
    put32(h, 40);
    put32(h, uint32_t(width));
    put32(h, uint32_t(height));
    put16(h, 1);
    put16(h, unsigned(bits));
    put32(h, 0); // BI_RGB
    put32(h, imageSize);
    put32(h, 3780); // 96 dpi
    put32(h, 3780);
    put32(h, 0);
    put32(h, 0);
    return h;
}

// The bytes of a GDI metafile handle, behind a placeable header for
// `inch` logical units per inch.
std::string placeable(HMETAFILE mf, int width, int height, int inch) {
    // The first call, with no buffer, only asks for the size, and the second fills the string. The
    // handle belongs to this function from here on and is deleted once its bytes are copied.
    const UINT n = ::GetMetaFileBitsEx(mf, 0, nullptr);
    std::string bits(n, '\0');
    ::GetMetaFileBitsEx(mf, n, bits.data());
    ::DeleteMetaFile(mf);
    std::string h;
    put32(h, 0x9AC6CDD7u);
    put16(h, 0);       // handle
    put16(h, 0);       // bounds: left, top, right, bottom
    put16(h, 0);
    put16(h, unsigned(width));
    put16(h, unsigned(height));
    put16(h, unsigned(inch));
    put32(h, 0);       // reserved
    // The checksum is the XOR of the ten 16-bit words before it (4 + 2 + 8 + 2 + 4 = 20 bytes), so
    // it has to be worked out after all the other fields are in place.
    unsigned sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= unsigned(static_cast<unsigned char>(h[i])) | unsigned(static_cast<unsigned char>(h[i + 1])) << 8;
    put16(h, sum);
    return h + bits;
}

// A COLORREF holds red in its low byte, the reverse of the 0xRRGGBB used here: 0x2040C0 becomes
// 0x00C04020.
COLORREF colour(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

const unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
    0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06,
    0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0b, 0x08, 0x09, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x06, 0x08,
    0x0b, 0x0c, 0x0b, 0x0a, 0x0c, 0x09, 0x0a, 0x0a, 0x0a, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0a, 0x07, 0x06, 0x07, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0xff, 0xc0,
    0x00, 0x11, 0x08, 0x00, 0x24, 0x00, 0x30, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xff, 0xc4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4,
    0x00, 0x16, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x07, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x0c,
    0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x97, 0xd1, 0x36, 0xa0, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xff, 0xd9,
};

} // namespace

// The pixel rows start right after both headers, at byte 54. A picture of 7 x 5 has five rows of
// 24 bytes, which makes a file of 54 + 120 = 174 bytes.
std::string bmp(int width, int height, uint32_t rgb) {
    const std::string rows = pixels24(width, height, rgb);
    std::string b = "BM";
    put32(b, uint32_t(14 + 40 + rows.size()));
    put32(b, 0);
    put32(b, 14 + 40);
    return b + infoHeader(width, height, 24, uint32_t(rows.size())) + rows;
}

namespace {

// Each channel mixes x and y and wraps at 256, so a shifted, mirrored or swapped row shows up in a
// pixel comparison. Pixel (1, 0) is red 37, green 1, blue 53.
uint32_t patternColour(int x, int y) {
    return uint32_t((x * 37 + y * 11) & 0xFF) << 16 | uint32_t((y * 29 + x) & 0xFF) << 8 | uint32_t((x * 53 ^ y * 7) & 0xFF);
}
// For i from 0 to 255. Red is the index itself, so no two entries are equal; entry 8 is red 8,
// green 247, blue 56.
uint32_t tableColour(unsigned i) { return uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t((i * 7) & 0xFF); }
// The colour index of pixel (x, y), wrapped into 0 to 255. Pixel (1, 1) has index 8 and (2, 1) has
// 13, which the transparency test relies on.
unsigned patternIndex(int x, int y) { return unsigned(x * 5 + y * 3) & 0xFF; }

} // namespace

// Depth 8 stores indices behind a colour table; any other value of `bits` writes three bytes a
// pixel, so only 8 and 24 give a header that fits the rows.
std::string patternBmp(int width, int height, int bits, bool topDown) {
    const int stride = (width * bits + 31) / 32 * 4;
    std::string rows;
    for (int r = 0; r < height; ++r) {
        // Row r of the file holds picture row r when top-down and counts from the last row
        // otherwise, so both orders show the same picture.
        const int y = topDown ? r : height - 1 - r;
        std::string row;
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                row += char(patternIndex(x, y));
            } else {
                const uint32_t c = patternColour(x, y);
                row += char(c & 0xFF);
                row += char((c >> 8) & 0xFF);
                row += char((c >> 16) & 0xFF);
            }
        }
        row.resize(size_t(stride), '\0');
        rows += row;
    }
    std::string table;
    // put32 leaves each entry as blue, green, red, zero, the order a bitmap's table has. The 1024
    // bytes move the pixel rows from offset 54 to 1078.
    if (bits == 8)
        for (unsigned i = 0; i < 256; ++i) put32(table, tableColour(i));
    std::string b = "BM";
    const uint32_t offset = uint32_t(14 + 40 + table.size());
    put32(b, uint32_t(offset + rows.size()));
    put32(b, 0);
    put32(b, offset);
    return b + infoHeader(width, topDown ? -height : height, bits, uint32_t(rows.size())) + table + rows;
}

// Claims rows that it does not supply; the caller adds as many bytes as its case needs. For 20000
// x 20000 the claim is 60000 * 20000 = 1,200,000,000 bytes, which still fits the 32-bit size
// fields.
std::string bmpHeader(int width, int height) {
    const uint32_t rows = uint32_t((width * 3 + 3) / 4 * 4) * uint32_t(height);
    std::string b = "BM";
    put32(b, 14 + 40 + rows);
    put32(b, 0);
    put32(b, 14 + 40);
    return b + infoHeader(width, height, 24, rows);
}

namespace {

// A GIF of one image over a global table of `colours` (a power of two, at
// least two), pixel (x, y) of colour index(x, y), one colour transparent
// unless it is -1. The LZW codes put a clear code before every pixel, so
// they keep their first width and the table never grows.
template <typename Index>
std::string gifFile(int width, int height, const std::vector<uint32_t>& colours, int transparent, Index index) {
    // The bits needed to number the colours: 1 for two colours, 8 for 256. The header stores this
    // less one.
    int tableBits = 1;
    while ((1u << tableBits) < colours.size()) ++tableBits;
    std::string g = "GIF89a";
    put16(g, unsigned(width));
    put16(g, unsigned(height));
    g += char(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)); // a global table
    g += char(0);
    g += char(0);
    for (const uint32_t c : colours) {
        g += char((c >> 16) & 0xFF);
        g += char((c >> 8) & 0xFF);
        g += char(c & 0xFF);
    }
    if (transparent >= 0) {
        // A graphic control extension: one colour is transparent.
        g += "\x21\xF9\x04\x01";
        // The zero bytes are added one by one because a zero inside the literal above would end
        // it, and += would drop what follows.
        put16(g, 0);
        g += char(transparent);
        g += char(0);
    }
    g += char(0x2C);
    put16(g, 0);
    put16(g, 0);
    put16(g, unsigned(width));
    put16(g, unsigned(height));
    g += char(0);
    // The format allows no LZW code size below two bits, so a two-colour table still uses 2. With
    // 256 colours the size is 8, clear is 256, end is 257, and each code is written 9 bits wide.
    const int minimumCodeBits = std::max(2, tableBits);
    const unsigned clear = 1u << minimumCodeBits, end = clear + 1;
    g += char(minimumCodeBits);
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    // Packs codes with the lowest bits first. Fewer than 8 bits stay in `acc` between calls: a
    // first 9-bit code gives one whole byte and leaves one bit for the next.
    auto code = [&](unsigned c) {
        acc |= uint32_t(c) << bits;
        bits += minimumCodeBits + 1;
        while (bits >= 8) {
            data += char(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            code(clear);
            code(index(x, y));
        }
    code(end);
    // The end code seldom finishes on a byte boundary; the bits left over go out as a last byte
    // filled up with zeros.
    if (bits > 0) data += char(acc & 0xFF);
    // GIF data comes in blocks of at most 255 bytes, each behind its length, and a zero length
    // closes them. A 29 x 19 pattern takes 1103 codes of 9 bits, so 1241 bytes: four full blocks
    // and one of 221.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        g += char(n);
        g += data.substr(at, n);
    }
    g += char(0);
    g += char(0x3B);
    return g;
}

} // namespace

std::string patternGif(int width, int height, int transparent) {
    std::vector<uint32_t> colours;
    for (unsigned i = 0; i < 256; ++i) colours.push_back(tableColour(i));
    return gifFile(width, height, colours, transparent, patternIndex);
}

std::string photoJpeg(int width, int height) {
    std::vector<unsigned char> pixels(size_t(width) * 3 * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
            const double fx = double(x) / width, fy = double(y) / height;
            // A repeatable grain between -11 and 11, so the same size always hands the encoder the
            // same pixels.
            const int grain = ((x * 131 + y * 71) ^ (x * y)) % 23 - 11;
            p[0] = static_cast<unsigned char>(std::clamp(40 + int(150 * fy) + grain, 0, 255));            // blue
            p[1] = static_cast<unsigned char>(std::clamp(60 + int(120 * fx * fy) + grain, 0, 255));       // green
            p[2] = static_cast<unsigned char>(std::clamp(220 - int(160 * fx) + ((x / 9 + y / 7) % 2) * 30, 0, 255)); // red
        }
    std::string out;
    ::OleInitialize(nullptr);
    IWICImagingFactory* factory = nullptr;
    // Without the imaging factory the result is an empty string; a failure further down also ends
    // in one.
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(&factory))))
        return out;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    ::CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    // The chain stops at the first failure, so no step runs on an object that was not made, and
    // the pointers not reached stay null for the releases below.
    bool ok = stream && SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder)) &&
              SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
              SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
              SUCCEEDED(frame->SetSize(UINT(width), UINT(height)));
    // SetPixelFormat may put another format here that the encoder prefers. The rows are written as
    // blue, green, red bytes, so anything else counts as failure.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    ok = ok && SUCCEEDED(frame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat24bppBGR &&
         SUCCEEDED(frame->WritePixels(UINT(height), UINT(width) * 3, UINT(pixels.size()), pixels.data())) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    if (ok) {
        HGLOBAL memory = nullptr;
        ::GetHGlobalFromStream(stream, &memory);
        // The length comes from the stream, because the memory block behind it can be larger than
        // what was written.
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        if (const void* p = ::GlobalLock(memory)) {
            out.assign(static_cast<const char*>(p), size_t(stat.cbSize.QuadPart));
            ::GlobalUnlock(memory);
        }
    }
    // The stream was created to free its memory with its last release, so this must follow the
    // copy into `out`.
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    factory->Release();
    return out;
}

std::string gif(int width, int height, uint32_t rgb) {
    // The table needs at least two colours, so an unused black stands second; each pixel has index
    // 0.
    return gifFile(width, height, {rgb, 0}, -1, [](int, int) { return 0u; });
}

std::string jpeg() { return std::string(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg); }

std::string icon(int type, const std::vector<int>& sizes, uint32_t rgb) {
    std::string dir;
    put16(dir, 0);
    put16(dir, unsigned(type));
    put16(dir, unsigned(sizes.size()));
    std::string images;
    // Images start after the 6-byte header and one 16-byte entry for each size: at byte 22 for one
    // image, 38 for two.
    const size_t first = 6 + 16 * sizes.size();
    for (int s : sizes) {
        const std::string colours = pixels24(s, s, rgb);
        // The mask has one bit a pixel in rows of whole four-byte units: 4 bytes for 16 or 32
        // pixels, 8 for 48. All zeros make the image opaque.
        const int maskStride = (s + 31) / 32 * 4;
        const std::string mask(size_t(maskStride * s), '\0');
        // The header's height counts the colour rows and the mask rows together, hence 2 * s for
        // an image of s x s.
        const std::string image = infoHeader(s, 2 * s, 24, uint32_t(colours.size() + mask.size())) + colours + mask;
        // The directory has one byte for each side, and 0 stands for 256.
        dir += char(s >= 256 ? 0 : s);
        dir += char(s >= 256 ? 0 : s);
        dir += char(0);
        dir += char(0);
        if (type == 2) {
            put16(dir, 5); // hot spot
            put16(dir, 7);
        } else {
            put16(dir, 1);
            put16(dir, 24);
        }
        put32(dir, uint32_t(image.size()));
        // `images` does not hold this image yet, so its present size is the distance from the
        // first image to this one.
        put32(dir, uint32_t(first + images.size()));
        images += image;
    }
    return dir + images;
}

std::string wmf(uint32_t rgb) {
    HDC dc = ::CreateMetaFileW(nullptr);
    ::SetWindowOrgEx(dc, 0, 0, nullptr);
    ::SetWindowExtEx(dc, 1440, 720, nullptr);
    HBRUSH brush = ::CreateSolidBrush(colour(rgb));
    HGDIOBJ old = ::SelectObject(dc, brush);
    ::SelectObject(dc, ::GetStockObject(NULL_PEN));
    ::Rectangle(dc, 0, 0, 1441, 721);
    ::SelectObject(dc, old);
    ::DeleteObject(brush);
    // 1440 units wide at 1440 to the inch makes one inch by half an inch. The rectangle is drawn
    // one unit larger each way, so that its right and lower edges, which GDI leaves out, fall
    // outside the picture.
    return placeable(::CloseMetaFile(dc), 1440, 720, 1440);
}

std::string emf(uint32_t rgb) {
    const RECT frame{0, 0, 2540, 1270}; // hundredths of a millimetre
    HDC dc = ::CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    HBRUSH brush = ::CreateSolidBrush(colour(rgb));
    // The frame in the reference device's pixels.
    const int w = ::MulDiv(2540, ::GetDeviceCaps(dc, HORZRES), ::GetDeviceCaps(dc, HORZSIZE) * 100);
    // The frame is given in hundredths of a millimetre but FillRect takes pixels, so both sides
    // are converted with the reference device's own size. 2540 hundredths are one inch.
    const int h = ::MulDiv(1270, ::GetDeviceCaps(dc, VERTRES), ::GetDeviceCaps(dc, VERTSIZE) * 100);
    const RECT all{0, 0, w, h};
    ::FillRect(dc, &all, brush);
    ::DeleteObject(brush);
    HENHMETAFILE emf = ::CloseEnhMetaFile(dc);
    const UINT n = ::GetEnhMetaFileBits(emf, 0, nullptr);
    std::string bytes(n, '\0');
    ::GetEnhMetaFileBits(emf, n, reinterpret_cast<BYTE*>(bytes.data()));
    ::DeleteEnhMetaFile(emf);
    return bytes;
}

} // namespace fixtures
