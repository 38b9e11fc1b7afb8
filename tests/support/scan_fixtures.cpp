/*
 * Produces PDFs and grey images that look like scanned paper, for OCR tests. writeTypesetPdf draws
 * lines of text with a standard font; renderPages rasterises a PDF through poppler into ScanImage
 * buffers; writeScanImagesPdf wraps such buffers as image-only pages, raw or JPEG-encoded through
 * leptonica. writeScannedPdf and typesetScan chain these by typesetting to a temporary file,
 * rendering it and deleting it. turnScan, skewScan and noiseImage transform or create ScanImage
 * buffers in memory, which hold one byte per pixel, row after row.
 */
#include "scan_fixtures.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

// Writes numbered objects and the cross-reference table with correct offsets.
class PdfWriter {
public:
    // Ids count up from 1; reserving them first lets a parent name its children before they are
    // written, as the page tree does, and objects may then be written in any order.
    int reserve() { return ++_count; }
    void object(int id, const std::string& body) {
        // Grows the offset table to cover this id; slot 0 belongs to the free entry.
        if (_offsets.size() < static_cast<std::size_t>(id + 1)) _offsets.resize(id + 1, 0);
        _offsets[id] = _out.size();
        _out += std::to_string(id) + " 0 obj\n" + body + "\nendobj\n";
    }
    void stream(int id, const std::string& dict, const std::string& data) {
        object(id, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
    // Every reserved id must have been written before save; an id past the highest one written
    // makes _offsets.at throw.
    void save(const std::string& path, int rootId) {
        const auto xref = _out.size();
        std::string tail = "xref\n0 " + std::to_string(_count + 1) + "\n0000000000 65535 f \n";
        for (int i = 1; i <= _count; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", _offsets.at(i));
            tail += line;
        }
        tail += "trailer\n<< /Size " + std::to_string(_count + 1) + " /Root " + std::to_string(rootId) +
                " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        std::ofstream f(path, std::ios::binary);
        f << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n" << _out << tail;
        // Checked after the whole file is streamed out; any failure throws with the path.
        if (!f) throw std::runtime_error("cannot write " + path);
    }

private:
    int _count = 0;
    std::vector<std::size_t> _offsets{0};
    std::string _out;
};

std::string escapePdfText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

// Ids are reserved in a fixed order (catalog 1, pages 2, font 3, then a page/content pair per
// page: 4 and 5, 6 and 7, …), and the catalog becomes the root; an empty `pages` gives a tree with
// /Count 0.
void writeTypesetPdf(const std::string& path, const std::vector<std::vector<std::string>>& pages, int fontSize) {
    PdfWriter w;
    const int catalog = w.reserve();
    const int pagesId = w.reserve();
    const int font = w.reserve();
    std::string kids;
    std::vector<std::pair<int, int>> ids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ids.push_back({w.reserve(), w.reserve()});
        kids += std::to_string(ids.back().first) + " 0 R ";
    }
    w.object(catalog, "<< /Type /Catalog /Pages " + std::to_string(pagesId) + " 0 R >>");
    w.object(pagesId, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    w.object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string content =
            "BT /F1 " + std::to_string(fontSize) + " Tf 72 720 Td " + std::to_string(fontSize * 13 / 10) + " TL\n";
        for (const auto& line : pages[i]) content += "(" + escapePdfText(line) + ") Tj T*\n";
        content += "ET";
        w.object(ids[i].first, "<< /Type /Page /Parent " + std::to_string(pagesId) +
                                   " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                                   " 0 R >> >> /Contents " + std::to_string(ids[i].second) + " 0 R >>");
        w.stream(ids[i].second, "", content);
    }
    w.save(path, catalog);
}

void writeScanImagesPdf(const std::string& path, const std::vector<ScanImage>& pages) {
    PdfWriter w;
    const int catalog = w.reserve();
    const int pagesId = w.reserve();
    std::string kids;
    std::vector<std::array<int, 3>> ids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Three ids per page, in order: page, content stream, image.
        ids.push_back({w.reserve(), w.reserve(), w.reserve()});
        kids += std::to_string(ids.back()[0]) + " 0 R ";
    }
    w.object(catalog, "<< /Type /Catalog /Pages " + std::to_string(pagesId) + " 0 R >>");
    w.object(pagesId, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& img = pages[i];
        const std::string pw = std::to_string(img.pageWidth), ph = std::to_string(img.pageHeight);
        w.object(ids[i][0], "<< /Type /Page /Parent " + std::to_string(pagesId) + " 0 R /MediaBox [0 0 " + pw + " " +
                                ph + "] /Resources << /XObject << /Im1 " + std::to_string(ids[i][2]) +
                                " 0 R >> >> /Contents " + std::to_string(ids[i][1]) + " 0 R >>");
        // The content scales the image to fill the whole MediaBox, which takes the image's
        // pageWidth and pageHeight, from the origin.
        w.stream(ids[i][1], "", "q " + pw + " 0 0 " + ph + " 0 0 cm /Im1 Do Q");
        // By default the pixels go in raw, width times height bytes with no filter.
        std::string data(img.pixels.begin(), img.pixels.end());
        std::string filter;
        if (img.jpeg) {
            // Copies the pixels one by one into an 8-bit leptonica image, encodes it at quality 90
            // and frees leptonica's buffer; DCTDecode tells readers the stream is JPEG.
            Pix* pix = pixCreate(img.width, img.height, 8);
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    pixSetPixel(pix, x, y, img.pixels[static_cast<std::size_t>(y) * img.width + x]);
            l_uint8* bytes = nullptr;
            size_t size = 0;
            if (pixWriteMemJpeg(&bytes, &size, pix, 90, 0) != 0) throw std::runtime_error("cannot encode a JPEG");
            data.assign(reinterpret_cast<const char*>(bytes), size);
            lept_free(bytes);
            pixDestroy(&pix);
            filter = " /Filter /DCTDecode";
        }
        w.stream(ids[i][2],
                 "/Type /XObject /Subtype /Image /Width " + std::to_string(img.width) + " /Height " +
                     std::to_string(img.height) + " /ColorSpace /DeviceGray /BitsPerComponent 8" + filter,
                 data);
    }
    w.save(path, catalog);
}

namespace {

std::vector<ScanImage> renderPages(const std::string& pdf, int dpi) {
    // A file poppler cannot open throws; each page is rendered at `dpi` on both axes, asking for
    // 8-bit grey with antialiasing.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf));
    if (!doc) throw std::runtime_error("cannot reopen " + pdf);
    std::vector<ScanImage> images;
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_gray8);
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        const auto img = renderer.render_page(page.get(), dpi, dpi);
        ScanImage s;
        s.width = img.width();
        s.height = img.height();
        s.pixels.resize(static_cast<std::size_t>(s.width) * s.height);
        for (int y = 0; y < s.height; ++y) {
            // Rows are addressed by bytes_per_row because a row may be longer than its pixels.
            const auto* row = reinterpret_cast<const unsigned char*>(img.const_data() + y * img.bytes_per_row());
            // The renderer may hand back another format, so bytes per pixel follow the actual one
            // (grey 1, argb32 4, otherwise 3), and multi-byte pixels are reduced to the mean of
            // their first three bytes.
            const int bpp = img.format() == poppler::image::format_gray8    ? 1
                            : img.format() == poppler::image::format_argb32 ? 4
                                                                            : 3;
            for (int x = 0; x < s.width; ++x) {
                const auto* px = row + x * bpp;
                s.pixels[static_cast<std::size_t>(y) * s.width + x] =
                    bpp == 1 ? px[0] : static_cast<unsigned char>((px[0] + px[1] + px[2]) / 3);
            }
        }
        images.push_back(std::move(s));
    }
    return images;
}

} // namespace

void writeScannedPdf(const std::string& path, const std::vector<std::vector<std::string>>& pages, int dpi) {
    const auto tmp = path + ".text.pdf";
    // Renders from a 28 pt typeset copy written beside the output path, which is removed before
    // the image-only PDF is written.
    writeTypesetPdf(tmp, pages, 28);
    auto images = renderPages(tmp, dpi);
    std::filesystem::remove(tmp);
    writeScanImagesPdf(path, images);
}

ScanImage typesetScan(const std::vector<std::string>& lines, int dpi, int fontSize) {
    // A random number in the temporary file name keeps concurrent tests from sharing one file; all
    // lines go on one page, so the first rendered page is the result.
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("vellumar-typeset-" + std::to_string(std::random_device{}()) + ".pdf");
    writeTypesetPdf(tmp.string(), {lines}, fontSize);
    auto images = renderPages(tmp.string(), dpi);
    std::filesystem::remove(tmp);
    return images.at(0);
}

ScanImage turnScan(const ScanImage& scan, int quarterTurns) {
    ScanImage out = scan;
    // Normalises the count into 0 to 3, so -1 gives 3 clockwise turns and 5 gives 1.
    for (int t = 0; t < ((quarterTurns % 4) + 4) % 4; ++t) {
        // Each turn reads from a copy, since writing into the buffer being read would overwrite
        // pixels still needed; width, height and page size swap. For a 2-wide, 3-high input,
        // output pixel (0,0) takes input row 2, column 0, the bottom-left corner.
        ScanImage in = out;
        out.width = in.height;
        out.height = in.width;
        out.pageWidth = in.pageHeight;
        out.pageHeight = in.pageWidth;
        // Clockwise: the new row y is the old column y, read from the bottom up.
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                    in.pixels[static_cast<std::size_t>(in.height - 1 - x) * in.width + y];
    }
    return out;
}

ScanImage skewScan(const ScanImage& scan, double degrees) {
    ScanImage out = scan;
    // Maps every output pixel back into the source, so the size stays the same and corners turned
    // out of view are clipped; 0 degrees gives cos 1, sin 0 and an exact copy.
    const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const double cx = scan.width / 2.0, cy = scan.height / 2.0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The source of each output pixel: the opposite turn (y grows down, so a positive
            // angle turns clockwise on screen).
            const double sx = cx + (x - cx) * c + (y - cy) * s;
            const double sy = cy - (x - cx) * s + (y - cy) * c;
            // Nearest neighbour by rounding; a source point off the image becomes white (255).
            const int ix = static_cast<int>(std::lround(sx)), iy = static_cast<int>(std::lround(sy));
            out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                ix >= 0 && iy >= 0 && ix < scan.width && iy < scan.height
                    ? scan.pixels[static_cast<std::size_t>(iy) * scan.width + ix]
                    : 255;
        }
    }
    return out;
}

ScanImage noiseImage(int width, int height) {
    ScanImage s;
    s.width = width;
    s.height = height;
    s.pixels.resize(static_cast<std::size_t>(width) * height);
    // White paper with a few grey smudges, like an empty page through a scanner.
    std::fill(s.pixels.begin(), s.pixels.end(), static_cast<unsigned char>(250));
    // A fixed seed gives the same page on every run.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1);
    for (int i = 0; i < 12; ++i) {
        const int cx = px(rng), cy = py(rng);
        // Each of the 12 smudges covers up to 6 by 6 pixels (cx-3 to cx+2), clipped at the edges,
        // at grey 120 on paper of 250.
        for (int y = std::max(0, cy - 3); y < std::min(height, cy + 3); ++y) {
            for (int x = std::max(0, cx - 3); x < std::min(width, cx + 3); ++x) {
                s.pixels[static_cast<std::size_t>(y) * width + x] = 120;
            }
        }
    }
    return s;
}
