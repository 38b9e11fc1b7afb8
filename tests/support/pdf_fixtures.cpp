/*
 * Builds small PDF files as byte strings and writes them to disk. textPdfBytes and imagePdfBytes
 * lay out their objects in a fixed numbering (catalog first, page tree second, then the rest) and
 * hand the list to assemble. assemble numbers each object by its position, records its byte offset
 * and appends the cross-reference table and trailer that point back at those offsets. writeTextPdf
 * and writeImagePdf only pass those bytes to writeBytes.
 */
#include "pdf_fixtures.h"

#include <fstream>
#include <sstream>

namespace {

// Backslash-escapes the three characters that would end or break a PDF literal string, so "a(b)"
// becomes "a\(b\)".
std::string escapePdfText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Assembles numbered objects (1-based) and a correct cross-reference table.
std::string assemble(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at its "N 0 obj" line;
        // vector index i becomes object i+1, so callers must order objects by the numbers their
        // references use.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // The table starts at object 0, the free head, so it lists one more entry than there are
    // objects; each entry, like the fixed free line, is exactly 20 bytes (10-digit offset, space,
    // 5-digit generation, space, flag, space, newline).
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    // startxref carries the offset of the "xref" keyword, captured before the table was appended.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string stream(const std::string& dict, const std::string& data) {
    // /Length counts only the data; the newline before "endstream" is not part of it.
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

} // namespace

std::string textPdfBytes(const std::vector<std::string>& pages) {
    // 1 catalog, 2 pages, 3 font, then per page: page object and content stream.
    std::vector<std::string> objects(3);
    std::string kids;
    // An empty list still yields one blank page, so the page tree is never empty.
    const size_t n = pages.empty() ? 1 : pages.size();
    for (size_t i = 0; i < n; ++i) {
        // Page i gets objects 4+2i and 5+2i after the three fixed ones; the second page (i=1) uses
        // 6 and 7, matching the order of the two pushes below.
        size_t pageObj = 4 + 2 * i, contentObj = pageObj + 1;
        kids += std::to_string(pageObj) + " 0 R ";
        // Helvetica at 12 pt with 14 pt leading, starting near the top left; each line is shown by
        // Tj and T* then moves down one leading.
        std::string content = "BT /F1 12 Tf 14 TL 72 740 Td\n";
        std::istringstream lines(pages.empty() ? std::string() : pages[i]);
        std::string line;
        while (std::getline(lines, line)) content += "(" + escapePdfText(line) + ") Tj T*\n";
        content += "ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " +
                          std::to_string(contentObj) + " 0 R >>");
        objects.push_back(stream("", content));
    }
    // The three fixed slots are filled last because `kids` is only complete after the loop.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    return assemble(objects);
}

std::string imagePdfBytes(int pixels) {
    std::string data;
    for (int y = 0; y < pixels; ++y)
        for (int x = 0; x < pixels; ++x) data.push_back(static_cast<char>(((x / 8) % 2) ? 0x20 : 0xE0));
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 4 0 R >> >> "
                      "/Contents 5 0 R >>");
    objects.push_back(stream("/Type /XObject /Subtype /Image /Width " + std::to_string(pixels) + " /Height " +
                                 std::to_string(pixels) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                             data));
    // Scales the unit image square to 400 by 400 points at (100, 200), inside q/Q so the graphics
    // state is restored.
    objects.push_back(stream("", "q 400 0 0 400 100 200 cm /Im1 Do Q"));
    return assemble(objects);
}

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // False when opening or writing the stream failed.
    return static_cast<bool>(out);
}

bool writeTextPdf(const std::string& path, const std::vector<std::string>& pages) {
    return writeBytes(path, textPdfBytes(pages));
}

bool writeImagePdf(const std::string& path, int pixels) { return writeBytes(path, imagePdfBytes(pixels)); }
