// Tests of the Qt backend's picture loader. Every picture is made here, at
// run time, into a temporary folder: raster kinds by QImage or by hand
// (GIF, icon, cursor), metafiles record by record.
#include "forms/RuntimeError.h"
#include "forms/qt/QtPictureLoader.h"
#include "forms/qt/WmfRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using forms::RuntimeError;
using forms::qt::LoadedPicture;
using forms::qt::loadPictureFile;

namespace {

// Error numbers that errorOf reads back from a thrown RuntimeError. None of them is 0, which
// errorOf keeps for a load that threw nothing.
constexpr int kFileNotFound = 53;
constexpr int kOutOfMemory = 7;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccess = 75;
constexpr int kInvalidPicture = 481;

// --- byte helpers ----------------------------------------------------------

void put16(QByteArray& b, int v) {
    // Low byte first, as all the formats built here want it. A negative value goes out in two's
    // complement: -500 becomes the bytes 0C FE, which the off-origin metafile frame relies on.
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& b, std::uint32_t v) {
    // Byte i is taken from bits 8*i upwards, so the lowest byte is written first here too.
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// A failed save is recorded but does not stop the test; the caller then gets whatever bytes were
// written. A quality of -1 leaves the setting to Qt.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return bytes;
}

QImage solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A GIF of one colour: LZW codes of 3 bits, a clear code before every two
// pixels so that the code size never grows.
QByteArray gif(int w, int h, QRgb colour) {
    QByteArray b("GIF89a");
    put16(b, w);
    put16(b, h);
    // The top bit announces a global colour table and the low three bits give its size: 1 means
    // 2^(1+1) = 4 entries, so 12 bytes of table must follow the 13 bytes of header.
    b.append(char(0xF1)); // global table of 4 entries
    b.append(char(0));
    b.append(char(0));
    // Every pixel uses index 0, so only the first entry matters; the other three fill the table to
    // its declared size.
    const QRgb table[4] = {colour, 0, 0, 0};
    for (QRgb c : table) {
        b.append(char(qRed(c)));
        b.append(char(qGreen(c)));
        b.append(char(qBlue(c)));
    }
    // The image block starts here. Its frame sits at 0,0 and covers the whole canvas, and the flag
    // byte of 0 means it has no colour table of its own.
    b.append(char(0x2C));
    put16(b, 0);
    put16(b, 0);
    put16(b, w);
    put16(b, h);
    b.append(char(0));
    b.append(char(2)); // LZW minimum code size

    QByteArray lzw;
    // Codes are packed from the low bit up. The codes 4, 0, 0 make 9 bits with the value 4: the
    // byte 04 is written out and one bit waits in acc for the next code.
    std::uint32_t acc = 0;
    int bits = 0;
    auto code = [&](int c) {
        acc |= std::uint32_t(c) << bits;
        bits += 3;
        while (bits >= 8) {
            lzw.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    // With a minimum code size of 2, code 4 is clear and 5 is the end. After a clear, the second
    // pixel adds table entry 6 at most, so the codes never reach 8 and stay 3 bits wide.
    for (int i = 0; i < w * h; i += 2) {
        code(4);
        code(0);
        // With an odd number of pixels the last group holds just one: a 3 x 3 picture would end in
        // a clear and a single 0.
        if (i + 1 < w * h) code(0);
    }
    code(5);
    // The last bits rarely fill a byte; what is left goes out with zeros above it, or the end code
    // could be lost.
    if (bits > 0) lzw.append(char(acc & 0xFF));
    // A data block states its length in one byte, so longer data has to be split into pieces of at
    // most 255 bytes.
    for (qsizetype at = 0; at < lzw.size(); at += 255) {
        const QByteArray block = lzw.mid(at, 255);
        b.append(char(block.size()));
        b.append(block);
    }
    // A block of length 0 ends the pixel data. The trailer after it is the last byte of the file,
    // which the animation test relies on when it chops one byte off.
    b.append(char(0));
    b.append(char(0x3B));
    return b;
}

struct IconImage {
    int w, h;
    QRgb colour;
    int bpp = 32;     // 32, or 8 with a palette
    bool png = false; // a PNG stream in place of the bitmap
};

// An icon (type 1) or cursor (type 2) file of 32-bit images.
QByteArray iconFile(int type, const std::vector<IconImage>& images) {
    QByteArray dir, body;
    put16(dir, 0);
    put16(dir, type);
    put16(dir, int(images.size()));
    std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
    for (const IconImage& im : images) {
        QByteArray bmp;
        if (im.png) {
            bmp = encoded(solid(im.w, im.h, im.colour), "PNG");
        } else {
            put32(bmp, 40);
            put32(bmp, std::uint32_t(im.w));
            put32(bmp, std::uint32_t(im.h * 2));
            put16(bmp, 1);
            put16(bmp, im.bpp);
            for (int i = 0; i < 6; ++i) put32(bmp, 0);
            if (im.bpp == 32) {
                for (int i = 0; i < im.w * im.h; ++i) put32(bmp, 0xFF000000u | im.colour);
            } else { // 8 bits: every pixel colour 0 of the palette
                put32(bmp, im.colour & 0xFFFFFF);
                for (int i = 1; i < 256; ++i) put32(bmp, 0);
                bmp.append(QByteArray(((im.w + 3) / 4) * 4 * im.h, '\0'));
            }
            bmp.append(QByteArray(((im.w + 31) / 32) * 4 * im.h, '\0')); // AND mask: all opaque
        }
        dir.append(char(im.w & 0xFF));
        dir.append(char(im.h & 0xFF));
        dir.append(char(0));
        dir.append(char(0));
        put16(dir, type == 1 ? 1 : im.w / 2);  // planes, or the hot spot's x
        put16(dir, type == 1 ? im.bpp : im.h / 2); // bit count, or the hot spot's y
        put32(dir, std::uint32_t(bmp.size()));
        put32(dir, offset);
        offset += std::uint32_t(bmp.size());
        body.append(bmp);
    }
    return dir + body;
}

// --- metafiles -------------------------------------------------------------

QByteArray rec(int function, std::initializer_list<int> params) {
    QByteArray r;
    // The size counts 16-bit words and includes the record's own 3 words of size and function: a
    // RECTANGLE with 4 parameters says 7.
    put32(r, std::uint32_t(3 + params.size()));
    put16(r, function);
    for (int p : params) put16(r, p);
    return r;
}

// The frame of a placeable metafile in logical units, with the number of units to an inch. Right
// and bottom may be any 16-bit values, since the frame need not start at 0,0.
struct Placeable {
    int left, top, right, bottom, inch;
};

// Lays out an optional 22-byte placeable header, the 18-byte standard header, the records and the
// closing record. Without a frame the file is a plain metafile, whose size the loader has to find
// from its records.
QByteArray metafile(const std::vector<QByteArray>& records, const Placeable* placeable = nullptr) {
    QByteArray body;
    // Starts at 3 words, the size of the closing record, which is added after the loop and so is
    // not measured by it.
    std::uint32_t maxWords = 3;
    for (const QByteArray& r : records) {
        body.append(r);
        maxWords = std::max<std::uint32_t>(maxWords, std::uint32_t(r.size() / 2));
    }
    // A record with function 0 and no parameters ends the metafile.
    body.append(rec(0, {}));
    QByteArray out;
    if (placeable) {
        QByteArray p;
        put32(p, 0x9AC6CDD7u);
        put16(p, 0);
        put16(p, placeable->left);
        put16(p, placeable->top);
        put16(p, placeable->right);
        put16(p, placeable->bottom);
        put16(p, placeable->inch);
        put32(p, 0);
        int sum = 0;
        // The checksum is the exclusive or of the ten 16-bit words before it. The casts to uchar
        // keep bytes above 7F from being sign-extended into the upper half.
        for (int i = 0; i < 20; i += 2) sum ^= (uchar(p[i]) | (uchar(p[i + 1]) << 8));
        put16(p, sum);
        out.append(p);
    }
    put16(out, 1);
    // The header's own size in words: 9 words are the 18 bytes added to the total below.
    put16(out, 9);
    put16(out, 0x0300);
    // The total is in words too, and covers the standard header and the records but not the
    // placeable header.
    put32(out, std::uint32_t((18 + body.size()) / 2));
    // Two slots are enough, for the brush and the pen that filledRect creates; the drawings in
    // these tests add no other objects.
    put16(out, 2); // objects
    put32(out, maxWords);
    put16(out, 0);
    return out + body;
}

// QRgb keeps red in its high byte and the metafile wants it in the low one, so the order is turned
// round: 220, 30, 40 becomes 0x281EDC.
std::uint32_t colorref(QRgb c) { return std::uint32_t(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)); }

// Solid brush and null pen, then a filled rectangle, all in logical units.
std::vector<QByteArray> filledRect(QRgb colour, int l, int t, int r, int b) {
    const std::uint32_t cr = colorref(colour);
    // Created objects take the lowest free slot, so the brush is 0 and the pen is 1, the numbers
    // SELECTOBJECT is given. The null pen leaves no outline in another colour at the edges the
    // tests sample. RECTANGLE takes its parameters in reverse: bottom, right, top, left.
    return {
        rec(0x02FC, {0, int(cr & 0xFFFF), int(cr >> 16), 0}), // CREATEBRUSHINDIRECT solid
        rec(0x012D, {0}),                                     // SELECTOBJECT
        rec(0x02FA, {5, 0, 0, 0, 0}),                         // CREATEPENINDIRECT null
        rec(0x012D, {1}),
        rec(0x041B, {b, r, t, l}), // RECTANGLE
    };
}

// Puts the three mapping records before a drawing. SETMAPMODE has to stay first, because the
// placeable size test erases the first record to get a window in the default map mode. The window
// records take y before x.
std::vector<QByteArray> windowed(int orgX, int orgY, int extX, int extY, const std::vector<QByteArray>& drawing) {
    std::vector<QByteArray> r{
        rec(0x0103, {8}),          // SETMAPMODE anisotropic
        rec(0x020B, {orgY, orgX}), // SETWINDOWORG
        rec(0x020C, {extY, extX}), // SETWINDOWEXT
    };
    r.insert(r.end(), drawing.begin(), drawing.end());
    return r;
}

const QRgb kRed = qRgb(220, 30, 40);
const QRgb kBlue = qRgb(20, 40, 230);
const QRgb kGreen = qRgb(10, 160, 60);
const QRgb kWhite = qRgb(255, 255, 255);

QByteArray placeableRect(QRgb colour) {
    // A frame of 200 x 100 units at 96 to the inch, so a unit comes out as a pixel.
    const Placeable p{0, 0, 200, 100, 96};
    return metafile(windowed(0, 0, 200, 100, filledRect(colour, 0, 0, 200, 100)), &p);
}

// --- fixture ---------------------------------------------------------------

class PictureLoaderTest : public ::testing::Test {
protected:
    // An existing file of the same name is overwritten, which lets loops reuse one name. The
    // stream closes on return, so the loader finds the bytes complete.
    std::string write(const std::string& name, const QByteArray& bytes) {
        const std::string path = dir_.path().toStdString() + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.constData(), bytes.size());
        return path;
    }
    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

    // Turns a load into a number the tests can compare: the RuntimeError's number, or 0 if the
    // load succeeds. An exception of another type passes through and fails the test. It makes no
    // test assertion, so the forked child can call it as well.
    static int errorOf(const std::string& path) {
        try {
            loadPictureFile(path);
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0;
    }

    // GoogleTest builds a new fixture for each test, so every test has its own folder, removed
    // with the fixture.
    QTemporaryDir dir_;
};

// Compares channel by channel and ignores alpha. The tolerance is for JPEG, whose compression
// shifts colours a little; lossless kinds are held to an exact match.
void expectColour(const QImage& image, int x, int y, QRgb want, int tolerance = 0) {
    const QRgb got = image.pixel(x, y);
    EXPECT_LE(std::abs(qRed(got) - qRed(want)), tolerance) << x << "," << y << " " << std::hex << got;
    EXPECT_LE(std::abs(qGreen(got) - qGreen(want)), tolerance) << x << "," << y << " " << std::hex << got;
    EXPECT_LE(std::abs(qBlue(got) - qBlue(want)), tolerance) << x << "," << y << " " << std::hex << got;
}

// --- raster kinds ----------------------------------------------------------

TEST_F(PictureLoaderTest, RasterKindsLoadByContentAtFifteenTwipsAPixel) {
    struct Case {
        std::string name;
        QByteArray bytes;
        int w, h;
        QRgb colour;
        int tolerance;
    };
    // The same bytes are written under four names, one with a false extension and one with none,
    // so the result can depend on the content only.
    const QByteArray bmp = encoded(solid(40, 30, kRed), "BMP");
    const Case cases[] = {
        {"a.bmp", bmp, 40, 30, kRed, 0},
        {"a.dib", bmp, 40, 30, kRed, 0},
        {"bmp-named.jpg", bmp, 40, 30, kRed, 0},
        {"no-extension", bmp, 40, 30, kRed, 0},
        {"a.bmp", encoded(solid(7, 5, kBlue).convertToFormat(QImage::Format_Indexed8), "BMP"), 7, 5, kBlue, 0},
        {"a.jpg", encoded(solid(33, 17, kGreen), "JPEG", 95), 33, 17, kGreen, 6},
        {"jpeg-named.gif", encoded(solid(33, 17, kGreen), "JPEG", 95), 33, 17, kGreen, 6},
        {"a.gif", gif(9, 6, kBlue), 9, 6, kBlue, 0},
        {"a.ico", iconFile(1, {{32, 32, kRed}}), 32, 32, kRed, 0},
        {"a.cur", iconFile(2, {{32, 16, kGreen}}), 32, 16, kGreen, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedPicture p = loadPictureFile(write(c.name, c.bytes));
        ASSERT_FALSE(p.image.isNull());
        EXPECT_FALSE(p.metafile);
        EXPECT_EQ(p.image.width(), c.w);
        EXPECT_EQ(p.image.height(), c.h);
        // An exact comparison is sound here, as 15 times a small whole number has an exact double:
        // 40 pixels give 600.
        EXPECT_EQ(p.widthTwips, 15.0 * c.w);
        EXPECT_EQ(p.heightTwips, 15.0 * c.h);
        expectColour(p.image, c.w / 2, c.h / 2, c.colour, c.tolerance);
    }
}

// The image the Windows build's picture loader shows for the same file:
// the first one 32 pixels wide whatever its height or depth, or else the
// first one (seen with that build under Wine).
TEST_F(PictureLoaderTest, IconsAndCursorsGiveTheImageOfTheStandardWidth) {
    struct Case {
        const char* what;
        std::vector<IconImage> images;
        QSize size;
        QRgb colour;
    };
    const Case cases[] = {
        {"sizes around a PNG of 256",
         {{16, 16, kRed}, {48, 48, kBlue}, {32, 32, kGreen}, {256, 256, kWhite, 32, true}}, {32, 32}, kGreen},
        {"the first of two depths", {{32, 32, kRed, 8}, {32, 32, kGreen}}, {32, 32}, kRed},
        {"32 wide but not high comes first", {{32, 16, kGreen}, {32, 32, kRed}}, {32, 16}, kGreen},
        {"a PNG of 32 after others", {{64, 64, kRed}, {32, 32, kBlue, 32, true}}, {32, 32}, kBlue},
        {"a bitmap of 32 after a PNG", {{256, 256, kRed, 32, true}, {32, 32, kBlue, 8}}, {32, 32}, kBlue},
        {"none 32 wide: the first, not the nearest", {{64, 64, kBlue}, {20, 20, kRed}}, {64, 64}, kBlue},
        {"only a PNG of 256", {{256, 256, kGreen, 32, true}}, {256, 256}, kGreen},
    };
    for (int type : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (type == 1 ? " (icon)" : " (cursor)"));
            const QByteArray file = iconFile(type, c.images);
            const LoadedPicture p = loadPictureFile(write("multi", file));
            EXPECT_EQ(p.image.size(), c.size);
            EXPECT_EQ(p.widthTwips, 15.0 * c.size.width());
            expectColour(p.image, c.size.width() / 2, c.size.height() / 2, c.colour);
        }
}

TEST_F(PictureLoaderTest, OnlyTheFirstFrameOfAnAnimatedGifCounts) {
    // The two files are spliced into one, the first giving the header and the colour table.
    QByteArray twoFrames = gif(4, 4, kRed);
    twoFrames.chop(1); // drop the trailer
    QByteArray second = gif(4, 4, kBlue);
    // 13 bytes of signature and screen header and 12 bytes of colour table are skipped, since a
    // file may have them only once, at its start.
    twoFrames.append(second.mid(13 + 12)); // the second's image block and trailer
    const LoadedPicture p = loadPictureFile(write("anim.gif", twoFrames));
    expectColour(p.image, 1, 1, kRed);
}

// --- metafiles -------------------------------------------------------------

TEST_F(PictureLoaderTest, PlaceableMetafileTakesItsPhysicalSize) {
    struct Case {
        Placeable frame;
        double twipsW, twipsH;
        int pixelsW, pixelsH;
    };
    // Twips are units * 1440 / inch, and pixels are twips / 15. The first frame gives 200 * 1440 /
    // 96 = 3000 twips and 200 pixels. The last gives 144 x 72 twips, or 9.6 x 4.8 pixels, which
    // are rounded to 10 x 5 while the twips stay exact.
    const Case cases[] = {
        {{0, 0, 200, 100, 96}, 3000, 1500, 200, 100},
        {{0, 0, 1440, 720, 1440}, 1440, 720, 96, 48},
        {{-500, 300, 500, 1300, 1000}, 1440, 1440, 96, 96}, // off-origin frame
        {{0, 0, 254, 127, 2540}, 144, 72, 10, 5},           // 1/10 mm units
    };
    for (const Case& c : cases) {
        const Placeable& f = c.frame;
        const std::vector<QByteArray> rect = filledRect(kBlue, f.left, f.top, f.right, f.bottom);
        std::vector<QByteArray> windowOnly = windowed(f.left, f.top, f.right - f.left, f.bottom - f.top, rect);
        windowOnly.erase(windowOnly.begin()); // no SETMAPMODE
        // Anisotropic window, a window in the default map mode, no window at all.
        for (const auto& records :
             {windowed(f.left, f.top, f.right - f.left, f.bottom - f.top, rect), windowOnly, rect}) {
            // The record count tells the three variants apart in a failure message: 8 with map
            // mode and window, 7 with the window only, 5 with neither.
            SCOPED_TRACE(testing::Message() << c.twipsW << " with " << records.size() << " records");
            const LoadedPicture p = loadPictureFile(write("a.wmf", metafile(records, &f)));
            EXPECT_TRUE(p.metafile);
            EXPECT_DOUBLE_EQ(p.widthTwips, c.twipsW);
            EXPECT_DOUBLE_EQ(p.heightTwips, c.twipsH);
            // Fatal, because the points sampled below would lie outside a smaller image.
            ASSERT_EQ(p.image.size(), QSize(c.pixelsW, c.pixelsH));
            // The rectangle fills the frame: corners and centre alike.
            for (QPoint at : {QPoint(1, 1), QPoint(c.pixelsW - 2, c.pixelsH - 2), QPoint(c.pixelsW / 2, c.pixelsH / 2)})
                expectColour(p.image, at.x(), at.y(), kBlue);
        }
    }
}

TEST_F(PictureLoaderTest, MetafileDrawingIsPlacedInItsFrameNotStretched) {
    // The drawing covers the left half of a 200 x 100 frame only: the right
    // half stays the white ground.
    const Placeable frame{0, 0, 200, 100, 96};
    const QByteArray placeable = metafile(windowed(0, 0, 200, 100, filledRect(kRed, 0, 0, 100, 100)), &frame);
    const QByteArray plain = metafile(windowed(0, 0, 200, 100, filledRect(kRed, 0, 0, 100, 100)));
    for (const QByteArray& wmf : {placeable, plain}) {
        const LoadedPicture p = loadPictureFile(write("half.wmf", wmf));
        ASSERT_EQ(p.image.size(), QSize(200, 100));
        expectColour(p.image, 50, 50, kRed);
        // The edge lies at x = 100. Sampling 3 pixels to either side leaves room for a softened
        // edge, yet shows a drawing that was stretched or moved.
        expectColour(p.image, 97, 50, kRed);
        expectColour(p.image, 103, 50, kWhite);
        expectColour(p.image, 190, 50, kWhite);
    }
}

TEST_F(PictureLoaderTest, PlainMetafileSizes) {
    // With a window: the window, a logical unit to a pixel.
    LoadedPicture p =
        loadPictureFile(write("w.wmf", metafile(windowed(10, 20, 300, 150, filledRect(kGreen, 10, 20, 310, 170)))));
    EXPECT_TRUE(p.metafile);
    // The window's extent sets the size, and its origin of 10,20 must be subtracted: the rectangle
    // then starts at 0,0, so the point 2,2 is already green.
    EXPECT_EQ(p.image.size(), QSize(300, 150));
    EXPECT_EQ(p.widthTwips, 4500.0);
    EXPECT_EQ(p.heightTwips, 2250.0);
    expectColour(p.image, 150, 75, kGreen);
    expectColour(p.image, 2, 2, kGreen);

    // Without one: the box of what it draws (the pen margin libwmf adds
    // makes it a little larger).
    p = loadPictureFile(write("nw.wmf", metafile(filledRect(kGreen, 10, 20, 110, 70))));
    EXPECT_NEAR(p.image.width(), 100, 4);
    EXPECT_NEAR(p.image.height(), 50, 4);
    // Compared with the image's real width and not with 1500, because the margin counts in both.
    EXPECT_EQ(p.widthTwips, 15.0 * p.image.width());
    expectColour(p.image, p.image.width() / 2, p.image.height() / 2, kGreen);
}

TEST_F(PictureLoaderTest, SlowMetafileIsGivenUpAtTheTimeLimit) {
    // 8000 x 8000 pixels, filled 40 times over: seconds of work.
    const Placeable frame{0, 0, 8000, 8000, 96};
    std::vector<QByteArray> records = windowed(0, 0, 8000, 8000, filledRect(kRed, 0, 0, 8000, 8000));
    // The brush and pen chosen by filledRect stay selected, so each extra fill needs nothing but
    // the RECTANGLE record.
    for (int i = 0; i < 40; ++i) records.push_back(rec(0x041B, {8000, 8000, 0, 0}));
    const QByteArray wmf = metafile(records, &frame);
    // Calls the renderer directly, since loadPictureFile takes no time limit. Running out of time
    // is reported like a damaged file: Invalid, with a null image.
    const auto r = forms::qt::renderWmf(wmf, std::chrono::milliseconds(100));
    EXPECT_EQ(r.status, forms::qt::WmfRendering::Status::Invalid);
    EXPECT_TRUE(r.image.isNull());
}

// --- damaged files and bad paths ---------------------------------------------

TEST_F(PictureLoaderTest, DamagedFilesAreInvalidPictures) {
    const QByteArray bmp = encoded(solid(40, 30, kRed), "BMP");
    const QByteArray rle = [] {
        // 4 x 2 RLE8: one run per row, then the end-of-bitmap mark.
        QByteArray b("BM");
        QByteArray body;
        // Pairs of count and colour index: 4 pixels of colour 1, then 0 0 to end the row, 4 more
        // pixels, then 0 1 to end the bitmap. Cutting the last two bytes therefore removes just
        // the end mark.
        const char pixels[] = {4, 1, 0, 0, 4, 1, 0, 1};
        put32(body, 40);
        put32(body, 4);
        put32(body, 2);
        put16(body, 1);
        put16(body, 8);
        // Compression 1 is RLE8. The compressed size comes next and has to be given, because it
        // does not follow from width and height.
        put32(body, 1);
        put32(body, sizeof pixels);
        // The third of these is the number of colours used; 0 stands for all 256 at 8 bits, so the
        // table below must be written in full.
        for (int i = 0; i < 4; ++i) put32(body, 0);
        put32(body, 0);               // colour 0: black
        put32(body, kRed & 0xFFFFFF); // colour 1: red (blue, green, red, 0)
        for (int i = 2; i < 256; ++i) put32(body, 0);
        // The file header takes 14 bytes, the info header and the table 1064 and the pixels 8: the
        // file is 1086 bytes long and its pixels start at 1078.
        put32(b, std::uint32_t(14 + body.size() + sizeof pixels));
        put32(b, 0);
        put32(b, std::uint32_t(14 + body.size()));
        return b + body + QByteArray(pixels, sizeof pixels);
    }();
    // Without this check the cut copy below could be refused simply because RLE was not supported
    // at all.
    ASSERT_NO_THROW(loadPictureFile(write("rle.bmp", rle))); // the sound one loads

    const QByteArray jpeg = encoded(solid(64, 48, kGreen), "JPEG", 90);
    const QByteArray gifBytes = gif(20, 20, kBlue);
    const QByteArray wmfPlaceable = placeableRect(kBlue);
    const QByteArray wmfPlain = metafile(windowed(0, 0, 50, 50, filledRect(kBlue, 0, 0, 50, 50)));
    QByteArray wmfBadRecord = wmfPlain;
    // A plain metafile has no placeable header, so its first record starts at byte 18, right after
    // the standard header.
    wmfBadRecord[18] = 1; // first record claims 1 word, less than its own header
    wmfBadRecord[19] = wmfBadRecord[20] = wmfBadRecord[21] = 0;
    QByteArray bmpBadHeader = bmp;
    // Byte 14 is the low byte of the info header's size, which directly follows the 14-byte file
    // header.
    bmpBadHeader[14] = 7; // no known info header size

    // The cuts fall in different places on purpose: inside headers, inside pixel data, and just
    // before the end, where a decoder might still deliver a picture that looks complete.
    const std::pair<std::string, QByteArray> cases[] = {
        {"empty", {}},
        {"text", "This is a text file, not a picture.\n"},
        {"random",
         [] {
             std::mt19937 rng(7);
             QByteArray b;
             for (int i = 0; i < 4096; ++i) b.append(char(rng()));
             return b;
         }()},
        {"png", encoded(solid(8, 8, kRed), "PNG")}, // not a kind this loader reads
        {"bmp cut in the pixels", bmp.left(bmp.size() * 2 / 3)},
        {"bmp missing its last byte", bmp.left(bmp.size() - 1)},
        {"bmp header only", bmp.left(20)},
        {"bmp bad header", bmpBadHeader},
        {"bmp just BM", "BM"},
        {"rle bmp cut", rle.left(rle.size() - 2)},
        {"jpeg cut in the scan", jpeg.left(jpeg.size() / 2)},
        {"jpeg missing its end marker", jpeg.left(jpeg.size() - 2)},
        {"jpeg header only", jpeg.left(3)},
        {"gif cut in the image", gifBytes.left(gifBytes.size() - 6)},
        {"gif cut in the header", gifBytes.left(10)},
        {"gif without image", QByteArray(gifBytes.left(13 + 12)).append(char(0x3B))},
        {"icon cut", iconFile(1, {{32, 32, kRed}}).left(200)},
        {"icon with no images", QByteArray("\0\0\1\0\0\0", 6)},
        {"placeable wmf cut", wmfPlaceable.left(wmfPlaceable.size() - 6)},
        {"placeable wmf header only", wmfPlaceable.left(22)},
        {"plain wmf cut", wmfPlain.left(wmfPlain.size() - 1)},
        {"wmf bad record size", wmfBadRecord},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The file name has no extension, so it gives the loader no hint about the kind.
        EXPECT_EQ(errorOf(write("damaged", bytes)), kInvalidPicture);
    }
}

TEST_F(PictureLoaderTest, CorruptedMetafilesNeverBringTheLoaderDown) {
    // Random damage to sound metafiles: each renders or is refused, and
    // whatever libwmf does with it stays in its child process.
    const Placeable frame{0, 0, 120, 80, 96};
    std::vector<QByteArray> drawing = windowed(0, 0, 120, 80, filledRect(kRed, 0, 0, 120, 80));
    drawing.push_back(rec(0x0324, {4, 10, 10, 110, 10, 110, 70, 10, 70}));                  // POLYGON
    drawing.push_back(rec(0x0418, {70, 100, 10, 20}));                                      // ELLIPSE
    // Two polygons of 3 points each: first the number of polygons, then the points in each, then
    // the six x, y pairs in one run.
    drawing.push_back(rec(0x0538, {2, 3, 3, 5, 5, 30, 5, 30, 30, 60, 60, 90, 60, 75, 75})); // POLYPOLYGON
    // The length comes first, then the letters two to a word with the first in the low byte, the
    // odd last one alone in its word, then y and x.
    drawing.push_back(rec(0x0521, {5, 'H' | 'e' << 8, 'l' | 'l' << 8, 'o', 40, 20}));       // TEXTOUT
    // One seed with the placeable header and one without, so the damage reaches both ways of
    // finding the size.
    const QByteArray seeds[] = {metafile(drawing, &frame), metafile(drawing)};
    // Both seeds have to load undamaged, or a refusal later would say nothing about the damage.
    ASSERT_NO_THROW(loadPictureFile(write("seed.wmf", seeds[0])));
    ASSERT_NO_THROW(loadPictureFile(write("seed.wmf", seeds[1])));

    // Some damage makes libwmf slow (a glyph thousands of pixels high, say):
    // the time limit is cut here to keep the test short.
    using forms::qt::WmfRendering;
    // The fixed seed makes every run damage the same bytes, so a case number in a failure message
    // can be reproduced.
    std::mt19937 rng(20240601);
    int loaded = 0, refused = 0;
    for (int i = 0; i < 100; ++i) {
        QByteArray bytes = seeds[i % 2];
        // 1 to 6 bytes are overwritten. A byte may be hit twice or get its old value again, so a
        // case may be damaged less than its number says.
        const int damage = 1 + int(rng() % 6);
        for (int k = 0; k < damage; ++k) bytes[int(rng() % bytes.size())] = char(rng());
        const WmfRendering r = forms::qt::renderWmf(bytes, std::chrono::milliseconds(300));
        if (r.status == WmfRendering::Status::Ok) {
            ++loaded;
            ASSERT_FALSE(r.image.isNull()) << "case " << i;
            // Widened before multiplying, as the product of two int sides could overflow. Damage
            // to the frame or window can ask for huge sizes, and the limit must hold for them too.
            EXPECT_LE(qint64(r.image.width()) * r.image.height(), forms::qt::kMaxWmfPixels);
            EXPECT_GT(r.widthTwips, 0);
            EXPECT_GT(r.heightTwips, 0);
        } else {
            ++refused;
            EXPECT_TRUE(r.image.isNull()) << "case " << i;
        }
    }
    // Both outcomes must occur, or one branch of the loop would have checked nothing.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(PictureLoaderTest, PathsThatNameNoReadableFile) {
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    // Nothing ever opens this fifo for writing, so a plain blocking open for reading would hang
    // the test.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    // A missing folder counts as a missing file, and so does an empty path. Things that exist but
    // are not regular files give the path error; /dev/zero would otherwise deliver bytes without
    // end.
    const std::pair<std::string, int> cases[] = {
        {path("missing.bmp"), kFileNotFound},
        {path("no-such-folder/a.bmp"), kFileNotFound},
        {"", kFileNotFound},
        {path("folder"), kPathFileAccess},
        {path("fifo"), kPathFileAccess}, // refused, not waited on
        {"/dev/zero", kPathFileAccess},
    };
    for (const auto& [p, error] : cases) {
        SCOPED_TRACE(p);
        EXPECT_EQ(errorOf(p), error);
    }
}

TEST_F(PictureLoaderTest, UnreadableFileIsPermissionDenied) {
    const std::string p = write("locked.bmp", encoded(solid(4, 4, kRed), "BMP"));
    ASSERT_EQ(::chmod(p.c_str(), 0), 0);
    // File modes bind an ordinary user, so the direct check is enough there. Root is not stopped
    // by mode 0 and needs the detour below.
    if (::geteuid() != 0) {
        EXPECT_EQ(errorOf(p), kPermissionDenied);
        return;
    }
    // Root reads any file: try as an unprivileged user, in a child process.
    ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
    // A process that gives up root cannot take it back, so only a child does it. The folder was
    // opened to 0755 above because the child must be able to pass through it to reach the file.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, since after setuid the process would no longer have the right to
        // change it. Exit code 2 tells a failed switch from a wrong error number, which gives 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(errorOf(p) == kPermissionDenied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PictureLoaderTest, Utf8PathLoads) {
    // The name holds a two-byte and a three-byte UTF-8 character, so a path read in a one-byte
    // encoding would not find the file.
    const LoadedPicture p = loadPictureFile(write("Bild \xC3\xBC\xE2\x82\xAC.gif", gif(3, 2, kRed)));
    EXPECT_EQ(p.image.size(), QSize(3, 2));
}

TEST_F(PictureLoaderTest, HeaderBeyondAnyMemoryIsOutOfMemory) {
    QByteArray bmp = encoded(solid(4, 4, kRed), "BMP");
    // Bytes 18 to 25 are the width and the height. The 7F in the top byte of each keeps them
    // positive, as a negative height would mean a top-down picture. The file still holds just 16
    // pixels, yet the size must be reported as out of memory and not as an invalid picture.
    for (int i = 18; i < 26; ++i) bmp[i] = char(i == 21 || i == 25 ? 0x7F : 0xFF); // 2^31-1 x 2^31-1
    EXPECT_EQ(errorOf(write("huge.bmp", bmp)), kOutOfMemory);
}

// A 10000 x 10000 picture is 400 MB decoded, above Qt's default limit.
TEST_F(PictureLoaderTest, LargeBmpOfOneHundredMegapixelsLoads) {
    constexpr int side = 10000;
    const std::string p = path("large.bmp");
    {
        QByteArray header("BM");
        // A row takes 30000 bytes, already a multiple of 4, so it needs no padding. The
        // 300,000,000 bytes of pixels fit in 32 bits.
        const std::uint32_t row = side * 3, pixels = row * side;
        put32(header, 54 + pixels);
        put32(header, 0);
        put32(header, 54);
        put32(header, 40);
        put32(header, side);
        put32(header, side);
        put16(header, 1);
        put16(header, 24);
        for (int i = 0; i < 6; ++i) put32(header, 0);
        // Written row by row from one line, so the test itself never holds the pixels. The stream
        // closes at the end of this block, before the loader opens the file.
        std::ofstream out(p, std::ios::binary);
        out.write(header.constData(), header.size());
        std::string line(row, '\0');
        for (int x = 0; x < side; ++x) {
            line[3 * x] = char(qBlue(kGreen));
            line[3 * x + 1] = char(qGreen(kGreen));
            line[3 * x + 2] = char(qRed(kGreen));
        }
        for (int y = 0; y < side; ++y) out.write(line.data(), row);
    }
    const LoadedPicture pic = loadPictureFile(p);
    EXPECT_EQ(pic.image.size(), QSize(side, side));
    EXPECT_EQ(pic.widthTwips, 150000.0);
    // The last pixel of the last row shows that the picture was filled right to its far corner.
    expectColour(pic.image, side - 1, side - 1, kGreen);
    // Frees 300 MB of disk at once instead of when the fixture ends.
    std::remove(p.c_str());
}

// Large plain BMPs are read row by row from the file: every row in its
// place, bottom-up or top-down, 24 or 32 bits, and a cut file refused.
TEST_F(PictureLoaderTest, LargePlainBmpsAreReadRowByRow) {
    constexpr int w = 2400, h = 1800; // over 16 MB at 32 bits, about 13 MB at 24
    // The colour changes with both x and y, and the blue part breaks the repeat every 256 pixels,
    // so a row in the wrong place shows up as a wrong colour.
    auto colour = [](int x, int y) { return qRgb(x % 256, y % 256, (x / 7 + y / 3) % 256); };
    struct Case { const char* name; int bpp; bool topDown; };
    for (const Case c : {Case{"up24.bmp", 24, false}, Case{"down24.bmp", 24, true}, Case{"up32.bmp", 32, false},
                         Case{"down32.bmp", 32, true}}) {
        // Rows are padded to 4 bytes: 7200 bytes at 24 bits and 9600 at 32.
        const int row = ((w * c.bpp + 31) / 32) * 4;
        // At 24 bits the pixels take 12,960,000 bytes; 900 spare rows add 6,480,000 and lift the
        // file over 16 MB. At 32 bits the pixels alone take 17,280,000.
        const int extra = c.bpp == 24 ? 900 * row : 0; // room after the pixels makes the 24-bit files large too
        QByteArray file("BM");
        put32(file, std::uint32_t(54 + row * h + extra));
        put32(file, 0);
        put32(file, 54);
        put32(file, 40);
        put32(file, w);
        // A negative height marks a file whose first row is the top one.
        put32(file, c.topDown ? std::uint32_t(-h) : std::uint32_t(h));
        put16(file, 1);
        put16(file, c.bpp);
        for (int i = 0; i < 6; ++i) put32(file, 0);
        QByteArray pixels(row * h + extra, '\0');
        for (int y = 0; y < h; ++y) {
            // In a bottom-up file the top row of the picture comes last: y = 0 goes to row 1799.
            const int fileRow = c.topDown ? y : h - 1 - y;
            for (int x = 0; x < w; ++x) {
                char* px = pixels.data() + fileRow * row + x * (c.bpp / 8);
                // Blue, green, red is the order in the file. At 32 bits the fourth byte stays 0.
                px[0] = char(qBlue(colour(x, y)));
                px[1] = char(qGreen(colour(x, y)));
                px[2] = char(qRed(colour(x, y)));
            }
        }
        file += pixels;
        const LoadedPicture pic = loadPictureFile(write(c.name, file));
        ASSERT_EQ(pic.image.size(), QSize(w, h)) << c.name;
        // The four corners catch flipped or shifted rows, and the inner point catches an error
        // that builds up from row to row.
        for (QPoint at : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(1234, 567)})
            expectColour(pic.image, at.x(), at.y(), colour(at.x(), at.y()));
        // Cut inside the last row.
        EXPECT_EQ(errorOf(write(std::string("cut-") + c.name, file.left(54 + row * h - 100 - extra))), kInvalidPicture)
            << c.name;
    }
}

} // namespace

// --- decoding what is seen -------------------------------------------------

namespace {

// A picture with something different in every pixel, so that a row or a
// column out of place shows.
QImage busy(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * y / 3) % 256));
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

// A part of a picture decoded alone is pixel for pixel those rows and
// columns of the whole decode: inside, at each edge, off the picture.
TEST_F(PictureLoaderTest, APartDecodesAsTheSamePixelsOfTheWhole) {
    constexpr int w = 301, h = 203;
    const std::pair<const char*, QByteArray> files[] = {
        {"busy.jpg", encoded(busy(w, h), "JPEG", 85)},
        {"busy.bmp", encoded(busy(w, h), "BMP")},
        {"busy32.bmp", encoded(busy(w, h).convertToFormat(QImage::Format_ARGB32), "BMP")},
    };
    const QRect parts[] = {
        {0, 0, w, h},       {37, 21, 100, 50},   {0, 0, 17, 9},     {w - 40, 0, 40, 33},
        {0, h - 29, 61, 29}, {w - 50, h - 50, 50, 50}, {129, 0, 1, h}, {0, 100, w, 1},
        {-20, -30, 70, 60}, {w - 10, h - 10, 80, 80},
    };
    for (const auto& [name, bytes] : files) {
        const auto source = forms::qt::openPictureFile(write(name, bytes));
        ASSERT_EQ(source->rect(), QRect(0, 0, w, h));
        const QImage whole = source->decode(source->rect());
        ASSERT_EQ(whole.size(), QSize(w, h));
        for (const QRect& part : parts) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(part.x()) + "," + std::to_string(part.y()) + " " +
                         std::to_string(part.width()) + "x" + std::to_string(part.height()));
            const QRect inside = part & source->rect();
            const QImage piece = source->decode(part);
            ASSERT_EQ(piece.size(), inside.size());
            EXPECT_EQ(largestDifference(piece, whole.copy(inside)), 0);
        }
        EXPECT_TRUE(source->decode(QRect(w, 0, 10, 10)).isNull()); // nothing of it
    }
}

// The stretched preview comes from a reduced decode: close to the whole
// picture stretched to the same box.
TEST_F(PictureLoaderTest, AReducedDecodeStretchedMatchesTheWholeStretched) {
    constexpr int w = 960, h = 720;
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x / 40 + y / 40) % 2 ? 200 : 40));
    const QSize box(111, 101);
    for (const auto& [name, format] : {std::pair{"big.jpg", "JPEG"}, std::pair{"big.bmp", "BMP"}}) {
        SCOPED_TRACE(name);
        const auto source = forms::qt::openPictureFile(write(name, encoded(picture, format, 90)));
        const int reduction = 8;
        const QImage reduced = source->decode(source->rect(), reduction);
        ASSERT_EQ(reduced.size(), QSize(w / 8, h / 8));
        const QImage full = source->decode(source->rect());
        const QImage want = full.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage got = source->decodeStretched(box);
        ASSERT_EQ(got.size(), box);
        EXPECT_LT(meanDifference(got, want), 3.0);
        EXPECT_LE(largestDifference(got, want), 40);
    }
}

// What the header promises but the body cannot give: the file opens, the
// decode gives nothing; the whole-file load calls it no picture.
TEST_F(PictureLoaderTest, ADamagedBodyOpensButDecodesToNothing) {
    QByteArray jpeg = encoded(busy(64, 48), "JPEG", 90);
    // The first component's quantisation table becomes one never defined.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    jpeg[sof + 2 + 2 + 6 + 2] = 3;
    const std::string p = write("damaged.jpg", jpeg);
    const auto source = forms::qt::openPictureFile(p);
    EXPECT_EQ(source->rect(), QRect(0, 0, 64, 48));
    EXPECT_TRUE(source->decode(source->rect()).isNull());
    EXPECT_EQ(errorOf(p), kInvalidPicture);
}

// A header claiming more than the file holds is refused from the header
// alone, however much it claims.
TEST_F(PictureLoaderTest, AClaimBeyondTheFileIsRefusedFromTheHeader) {
    QByteArray bmp = encoded(solid(4, 4, kRed), "BMP");
    for (const auto& [w, h] : {std::pair{40000, 40000}, std::pair{4, 1 << 30}, std::pair{(1 << 30), 1}}) {
        QByteArray claim = bmp;
        for (int i = 0; i < 4; ++i) {
            claim[18 + i] = char((std::uint32_t(w) >> (8 * i)) & 0xFF);
            claim[22 + i] = char((std::uint32_t(h) >> (8 * i)) & 0xFF);
        }
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_EQ(errorOf(write("claim.bmp", claim)), kInvalidPicture);
    }
}

// A 32-bit BMP draws as stored: its alpha is ignored, so a transparent
// pixel shows its own colour (black where it holds none), never what
// lies behind it.
TEST_F(PictureLoaderTest, AnAlphaChannelInABmpIsIgnored) {
    const std::uint32_t pixels[4] = {0x00000000u, 0x00FF0000u, 0x8000FF00u, 0xFF0000FFu}; // ARGB as stored
    auto file = [&](bool bitfields) {
        QByteArray info;
        put32(info, bitfields ? 108 : 40); // BITMAPV4HEADER with an alpha mask, or a plain one
        put32(info, 4);
        put32(info, std::uint32_t(-1)); // top-down
        put16(info, 1);
        put16(info, 32);
        put32(info, bitfields ? 3 : 0);
        put32(info, 16);
        for (int i = 0; i < 4; ++i) put32(info, 0);
        if (bitfields) {
            put32(info, 0x00FF0000u);
            put32(info, 0x0000FF00u);
            put32(info, 0x000000FFu);
            put32(info, 0xFF000000u);
            put32(info, 0x73524742u); // sRGB
            for (int i = 0; i < 12; ++i) put32(info, 0);
        }
        QByteArray b("BM");
        put32(b, std::uint32_t(14 + info.size() + 16));
        put32(b, 0);
        put32(b, std::uint32_t(14 + info.size()));
        b += info;
        for (std::uint32_t p : pixels) put32(b, p);
        return b;
    };
    for (bool bitfields : {false, true}) {
        SCOPED_TRACE(bitfields ? "alpha bit field" : "plain");
        const LoadedPicture p = loadPictureFile(write("alpha.bmp", file(bitfields)));
        ASSERT_EQ(p.image.size(), QSize(4, 1));
        EXPECT_FALSE(p.image.hasAlphaChannel());
        for (int x = 0; x < 4; ++x) EXPECT_EQ(p.image.pixel(x, 0), 0xFF000000u | pixels[x]) << x;
    }
}

// A JPEG too large to read through when it is opened must end with its
// end-of-image marker (in its last 64 KiB): without it, it is a cut file.
TEST_F(PictureLoaderTest, AVeryLargeJpegIsCheckedForItsEndAtItsTail) {
    QByteArray jpeg = encoded(busy(64, 48), "JPEG", 90);
    ASSERT_TRUE(jpeg.endsWith("\xFF\xD9"));
    jpeg.chop(2);
    constexpr off_t kSize = off_t(80) << 20; // beyond what is scanned whole
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "with its end marker" : "without");
        const std::string p = write(ended ? "ended.jpg" : "cut.jpg", jpeg);
        ASSERT_EQ(::truncate(p.c_str(), kSize - 2), 0); // zeros, as a hole in the file
        if (ended) std::ofstream(p, std::ios::binary | std::ios::app).write("\xFF\xD9", 2);
        if (ended) {
            const auto source = forms::qt::openPictureFile(p);
            EXPECT_EQ(source->rect(), QRect(0, 0, 64, 48));
        } else {
            EXPECT_EQ(errorOf(p), kInvalidPicture);
        }
    }
}
