#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A 2-D affine map in the PDF convention: (x, y) -> (a x + c y + e, b x + d y + f).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    void apply(double x, double y, double& ox, double& oy) const {
        ox = a * x + c * y + e;
        oy = b * x + d * y + f;
    }
    // First this, then `then`.
    Affine then(const Affine& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d,       c * t.a + d * t.c,
                c * t.b + d * t.d, e * t.a + f * t.c + t.e, e * t.b + f * t.d + t.f};
    }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
};

// What a page is made of, as far as reading it goes: a page that is one picture (a scan) and
// where that picture stands, or anything else (text, drawings, several pictures), which has
// to be rendered whole.
struct PageImage {
    int width = 0, height = 0; // the picture's own pixels
    int bitsPerComponent = 8;
    int components = 1;    // 1 grey, 3 RGB, 4 CMYK; 0 when the colour space is not a plain one
    bool inverted = false; // a /Decode [1 0] array
    // The encoded samples after any Flate wrapping is undone, and how they are encoded:
    // "jpeg", "raw" (plain samples, PNG predictors already undone) or "" (not decoded here).
    std::string encoding;
    std::string data;
    // Picture pixel (u, v), v = 0 the top row, to the page as shown: points with the origin at
    // the top-left corner of the page's crop box after its /Rotate.
    Affine toPage;
};

struct PageLayout {
    double width = 0, height = 0; // the page as shown, in points
    // Set when the page draws exactly one picture and nothing else.
    std::optional<PageImage> image;
};

// Reads the structure of a PDF for its page pictures. Knows the common forms (cross-reference
// tables or streams, object streams, Flate content); anything it cannot follow gives no layout,
// and the caller renders the page instead. Const methods are safe from several threads.
class PdfImageReader {
public:
    static std::shared_ptr<const PdfImageReader> open(const std::string& path);
    ~PdfImageReader();

    int pageCount() const;
    // Nothing when the page cannot be followed.
    std::optional<PageLayout> layout(int pageIndex) const;

    struct Impl;

private:
    explicit PdfImageReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};
